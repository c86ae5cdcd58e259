// Start-up: the main procedure CORVANE and the opening of the six data files.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// The cause of a failed file operation in the words of the start-up messages.
std::string reason_of(int e) {
  switch (e) {
    case EACCES:
    case EPERM: return "NO PERMISSION";
    case EROFS: return "READ-ONLY DISK";
    case ENOSPC:
    case EDQUOT: return "DISK FULL";
    case ENOENT: return "NOT FOUND";
    default: break;
  }
  std::string text = std::strerror(e);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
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
  for (;;) rt.STOP("Data Folder Cannot Be Written - " + reason_of(e));
}

// Why the file at path cannot be opened for reading and writing, denying write to others as
// the program opens its files; empty when it can. The open error the engine posts does not
// say which file of a set it was, nor why.
std::string why_not_open(platform::FileSystem& fs, const std::string& path) {
  if (fs.read_only(path)) return "MARKED READ-ONLY";
  std::unique_ptr<platform::File> file;
  int e = fs.open(path, platform::Access::ReadWrite, false, &file);
  if (e != 0) return reason_of(e);
  file.reset();
  // The permissions allow it: a refusal now is another program's hold on the file.
  e = fs.open(path, platform::Access::ReadWrite, true, &file);
  if (e == EACCES) return "IN USE BY ANOTHER PROGRAM";
  return e == 0 ? std::string() : reason_of(e);
}

// Row 25 under a start-up stop box: which file of the set could not be opened, and why,
// in the order the set is opened (data file, memo file, key file). Left as it is when every
// file opens (the trouble is then in a file's contents, which the error text names).
void name_the_file(Runtime& rt, storage::FileId file) {
  platform::FileSystem& fs = rt.seams().files;
  const storage::FileDecl& d = storage::decl_of(file);
  std::vector<std::string> names{storage::data_name(d)};
  if (d.memo_length != 0) names.push_back(storage::with_extension(names[0], ".MEM"));
  names.emplace_back(d.key_name);
  for (const std::string& name : names) {
    const std::string why = why_not_open(fs, rt.seams().dir + "/" + name);
    if (why.empty()) continue;
    progress_line(rt, "CANNOT OPEN " + name + " - " + why);
    return;
  }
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

// A damaged or cut audit trail stops start-up before any file is opened: the box names the
// file and the entry, and nothing is written until it is put right.
void open_audit_trail(Runtime& rt) {
  const storage::AuditCheck c = rt.open_audit();
  if (c.whole) return;
  std::string line =
      std::string(storage::kAuditName) + " ENTRY " + std::to_string(c.bad_seq) + ": " + c.reason;
  for (char& ch : line) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  progress_line(rt, line);
  // A trail that reads whole but cannot be written (held by a tool, no permission) is not
  // damaged: the box says so.
  const std::string text =
      c.reason.rfind("cannot", 0) == 0
          ? "Cannot Open " + std::string(storage::kAuditName)
          : std::string(storage::kAuditName) + " Damaged At Entry " + std::to_string(c.bad_seq);
  for (;;) rt.STOP(text);
}

// The log a run before this one left (CORVANE.LOG), when the first open found it kept aside:
// the stop box names it and row 25 says why; start-up goes on (with Enter) over the files
// as they are, which the log never touched.
void tell_about_log(Runtime& rt) {
  const storage::LogNotice& n = rt.db.log_notice();
  const std::string log(storage::kLogName);
  if (n.kept.empty()) return;
  if (n.kind == storage::LogNotice::Kind::Unfit) {
    progress_line(rt, "THE LOG WAS WRITTEN FOR OTHER FILES (A BACKUP PUT BACK?): NOT REPLAYED");
    rt.STOP(log + " does not fit - kept as " + n.kept);
  } else if (n.kind == storage::LogNotice::Kind::Damaged) {
    progress_line(rt, n.after_damage == 0
                          ? "ITS HEADER IS DAMAGED: NOTHING REPLAYED - RUN CORVANE-CHECK"
                          : std::to_string(n.after_damage) +
                                " TRANSACTIONS AFTER THE DAMAGE NOT REPLAYED - RUN CORVANE-CHECK");
    rt.STOP(log + " damaged - kept as " + n.kept);
  }
}

// The log stops start-up (it cannot be opened, or kept aside): the stop box names it, row 25
// says what to do, and the only way out is to quit.
[[noreturn]] void stop_for_log(Runtime& rt, const std::string& label) {
  const storage::LogNotice& n = rt.db.log_notice();
  const std::string log(storage::kLogName);
  using Kind = storage::LogNotice::Kind;
  std::string box, what;
  if (n.kind == Kind::Held) {
    box = "Cannot Open " + label + " - Error: " + rt.db.ERROR();
    what = "CANNOT OPEN " + log + " - IN USE BY ANOTHER PROGRAM";
  } else if (n.kind == Kind::Unfit || n.kind == Kind::Damaged) {
    box = log + " cannot be kept aside";
    what = n.error != 0
               ? "CANNOT RENAME " + log + " - " + reason_of(n.error)
               : "CORVANE.L00 TO CORVANE.L99 ARE ALL TAKEN: MOVE THEM AWAY, THEN START AGAIN";
  } else if (n.error == ELOOP) {
    box = "Cannot Open " + log + " - A LINK";
    what = log + " MUST BE A FILE OF THIS FOLDER: REMOVE THE LINK, THEN START AGAIN";
  } else if (n.error == EISDIR) {
    box = "Cannot Open " + log + " - A FOLDER";
    what = "MOVE THE FOLDER " + log + " OUT OF THE DATA FOLDER, THEN START AGAIN";
  } else {
    box = "Cannot Open " + log + " - " + reason_of(n.error);
    what = "LET THE PROGRAM READ AND WRITE " + log + ", THEN START AGAIN";
  }
  progress_line(rt, what);
  for (;;) rt.STOP(box);
}

}  // namespace

void CORVANE(Runtime& rt) {
  rt.SETHUE(kLightGrey, kBlack);
  rt.BLANK();
  rt.HELP(kHelpFile);
  check_folder_writable(rt);
  open_audit_trail(rt);
  G_OPENFILES(rt);
  rt.audit_start();
  rt.SETHUE();
  ORDER_MENU(rt);
}

void G_OPENFILES(Runtime& rt) {
  for (int i = 0; i < storage::kFileCount; ++i) {
    const auto file = static_cast<storage::FileId>(i);
    const std::string label(storage::decl_of(file).label);
    progress_line(rt, "OPENING FILE: " + label);
    rt.db.OPEN(file);
    if (i == 0) tell_about_log(rt);
    if (rt.db.ERROR().empty()) continue;
    if (rt.db.fault_file() == storage::kLogName) stop_for_log(rt, label);
    switch (rt.db.ERRORCODE()) {
      case err::kKeyFileMustBeRebuilt:
        rt.SETHUE(kBlack, kLightGrey);
        progress_line(rt, "REBUILDING KEY FILES FOR " + label);
        rt.db.BUILD(file);
        rt.audit_event("REBUILD", "", "file=" + storage::data_name(storage::decl_of(file)));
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
        name_the_file(rt, file);
        for (;;) rt.STOP(fault_in_file(rt.db.missing_file(), rt.db.ERROR()));
      default: {
        // Start-up cannot go on without every file: the only way out is to quit. Row 25
        // names the file concerned; a key file of another data file is named in the box too,
        // and left as it is for corvane-check --rebuild.
        name_the_file(rt, file);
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
