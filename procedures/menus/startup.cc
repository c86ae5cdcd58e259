// Start-up: the main procedure CORVANE and the opening of the six data files.
#include <cerrno>
#include <memory>
#include <string>

#include "procedures/procedures.h"
#include "runtime/runtime.h"
#include "storage/declarations.h"
#include "storage/file_names.h"

namespace corvane {
namespace {

constexpr int kLightGrey = 7, kBlack = 0;
constexpr int kMessageRow = 25;
constexpr int kScreenWidth = 80;
constexpr std::string_view kHelpFile = "CORVANE.HLP";

// Shows text centred on row 25 in the override colours, and at once on the terminal,
// since an open or a rebuild may take a while.
void progress_line(Runtime& rt, const std::string& text) {
  rt.SHOW(kMessageRow, 1, Runtime::CENTER(text, kScreenWidth));
  rt.present();
}

// Start-up cannot go on in a folder where the files cannot be created or written: it says
// so in the stop box, whose only way out is to quit. A file is created and removed again to
// find out, since only the attempt tells (permissions, a read-only disk, a full one).
void check_folder_writable(Runtime& rt) {
  constexpr std::string_view kProbe = "CORVANE.$$$";
  platform::FileSystem& fs = rt.seams().files;
  const std::string probe = rt.seams().dir + "/" + std::string(kProbe);
  std::unique_ptr<platform::File> file;
  const int e = fs.create(probe, false, &file);
  file.reset();
  if (e == 0) {
    fs.remove(probe);
    return;
  }
  std::string reason;
  switch (e) {
    case EACCES: case EPERM: reason = "NO PERMISSION"; break;
    case EROFS: reason = "READ-ONLY DISK"; break;
    case ENOSPC: case EDQUOT: reason = "DISK FULL"; break;
    default: reason = "ERROR " + std::to_string(e); break;
  }
  for (;;) rt.STOP("Data Folder Cannot Be Written - " + reason);
}

// The stop box's text for a fault in another file of the set than the data file (its memo
// file missing, a key file of another data file): the file's own name and the fault, with
// "Cannot Open " before them when that fits the box's 46 characters, so that neither is
// cut off.
std::string fault_in_file(const std::string& file, const std::string& fault) {
  constexpr size_t kStopBoxWidth = 46;
  constexpr std::string_view kLead = "Cannot Open ";
  const std::string text = file + ": " + fault;
  return text.size() + kLead.size() <= kStopBoxWidth ? std::string(kLead) + text : text;
}

}  // namespace

void CORVANE(Runtime& rt) {
  rt.SETHUE(kLightGrey, kBlack);
  rt.BLANK();
  rt.HELP(kHelpFile);
  check_folder_writable(rt);
  G_OPENFILES(rt);
  rt.SETHUE();
  ORDER_MENU(rt);
}

void G_OPENFILES(Runtime& rt) {
  for (int i = 0; i < storage::kFileCount; ++i) {
    const auto file = static_cast<storage::FileId>(i);
    const std::string label(storage::decl_of(file).label);
    progress_line(rt, "OPENING FILE: " + label);
    rt.db.OPEN(file);
    if (rt.db.ERROR().empty()) continue;
    switch (rt.db.ERRORCODE()) {
      case err::kKeyFileMustBeRebuilt:
        rt.SETHUE(kBlack, kLightGrey);
        progress_line(rt, "REBUILDING KEY FILES FOR " + label);
        rt.db.BUILD(file);
        rt.SETHUE(kLightGrey, kBlack);
        rt.BLANK(kMessageRow, 1, 1, kScreenWidth);
        break;
      case err::kFileNotFound:
        // Only a missing data file is answered by creating the set. A data file whose memo
        // file is gone still holds records: it is left untouched, and corvane-check
        // --rebuild offers the repair.
        if (rt.db.missing_file() == storage::data_name(storage::decl_of(file))) {
          rt.db.CREATE(file);
          break;
        }
        for (;;) rt.STOP(fault_in_file(rt.db.missing_file(), rt.db.ERROR()));
      default: {
        // Start-up cannot go on without every file: the only way out is to quit. A key file
        // of another data file is named, and left as it is for corvane-check --rebuild.
        const std::string message = rt.db.fault_file().empty()
                                        ? "Cannot Open " + label + " - Error: " + rt.db.ERROR()
                                        : fault_in_file(rt.db.fault_file(), rt.db.ERROR());
        for (;;) rt.STOP(message);
      }
    }
  }
  rt.BLANK();
}

}  // namespace corvane
