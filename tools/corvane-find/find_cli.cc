#include "tools/corvane-find/find_cli.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "base/errors.h"
#include "base/text.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "search/index.h"
#include "storage/engine.h"
#include "storage/set_move.h"

namespace corvane::find_cli {
namespace {

// The next character of a UTF-8 text from i; a byte that starts no valid sequence stands
// for itself (and so becomes a blank).
char32_t next_char(const std::string& s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  if (b >= 0x80 && more == 0) return 0xFFFD;
  char32_t u = more == 0 ? b : more == 1 ? (b & 0x1F) : more == 2 ? (b & 0x0F) : (b & 0x07);
  while (more-- > 0) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    u = (u << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return u;
}

// Opens every file read-only and without the sharing lock: the files of a folder another
// program (the running program itself) holds are read beside it. Nothing is ever written,
// created, renamed or removed through it.
class SharedReads : public platform::PosixFileSystem {
 public:
  SharedReads() : PosixFileSystem(false) {}
  int open(const std::string& path, platform::Access, bool,
           std::unique_ptr<platform::File>* out) override {
    return PosixFileSystem::open(path, platform::Access::ReadOnly, false, out);
  }
  int open_no_link(const std::string& path, platform::Access, bool,
                   std::unique_ptr<platform::File>* out) override {
    return PosixFileSystem::open_no_link(path, platform::Access::ReadOnly, false, out);
  }
  int create(const std::string&, bool, std::unique_ptr<platform::File>*) override { return EACCES; }
  int create_no_link(const std::string&, bool, std::unique_ptr<platform::File>*) override {
    return EACCES;
  }
  int remove(const std::string&) override { return EACCES; }
  int rename(const std::string&, const std::string&) override { return EACCES; }
  bool read_only(const std::string&) override { return true; }
};

// Opens the six files of dir on fs; true when one of them is held by another program.
bool open_files(storage::Engine& db, std::ostream& err) {
  bool held = false;
  for (int i = 0; i < storage::kFileCount; ++i) {
    const storage::FileId f = storage::FileId(i);
    db.OPEN(f);
    const int code = db.ERRORCODE();
    if (code == err::kAccessDenied) held = true;
    else if (code != 0 && code != err::kFileNotFound && code != err::kOpenedReadOnly)
      err << "corvane-find: " << storage::decl_of(f).data_name << ": " << db.ERROR() << "\n";
  }
  return held;
}

std::string file_name(std::string_view n) { return std::string(trim_right(n)); }

// The UTF-8 form of each code page 437 character, made once for the lines of a run.
class Utf8Table {
 public:
  Utf8Table() {
    for (int c = 0; c < 256; ++c) {
      std::string u;
      platform::append_utf8(u, platform::cp437_to_unicode(uint8_t(c)));
      len_[c] = uint8_t(std::min<size_t>(u.size(), sizeof of_[c]));
      std::memcpy(of_[c], u.data(), len_[c]);
    }
  }
  // Appends the UTF-8 form of cp437 to out.
  void append(std::string& out, std::string_view cp437) const {
    size_t at = out.size();
    out.resize(at + cp437.size() * sizeof of_[0]);
    for (unsigned char c : cp437) {
      std::memcpy(&out[at], of_[c], sizeof of_[c]);
      at += len_[c];
    }
    out.resize(at);
  }

 private:
  char of_[256][4] = {};  // a code page 437 character is at most 3 bytes of UTF-8
  uint8_t len_[256] = {};
};

}  // namespace

std::string to_cp437(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    // A letter the code page lacks is its plain letter, as the program's keyboard takes it.
    const char32_t u = next_char(utf8, i);
    if (platform::is_combining_mark(u)) continue;
    const std::optional<uint8_t> c = platform::unicode_to_cp437_folded(u);
    out += c ? char(*c) : ' ';
  }
  return out;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 2) {
    err << "usage: corvane-find DIR WORDS...\n";
    return kFailed;
  }
  std::string query;
  for (size_t i = 1; i < args.size(); ++i) query += (i > 1 ? " " : "") + to_cp437(args[i]);
  if (const size_t terms = search::parse_query(query).terms.size(); terms > kMostTerms) {
    err << "corvane-find: " << terms << " words and numbers to look for: at most " << kMostTerms
        << " at once\n";
    return kFailed;
  }
  if (const std::string marker = args[0] + "/" + std::string(storage::kMoveMarkerName);
      std::filesystem::exists(marker)) {
    err << "corvane-find: " << marker
        << ": an import was cut off while moving its files in; start the program or run "
           "corvane-check --rebuild on the folder first\n";
    return kFailed;
  }
  try {
    platform::PosixFileSystem own(false);
    SharedReads shared;
    // A reader only: the files are opened read-only and a log is never replayed or removed
    // (it may be the running program's, or hold what a crashed run has yet to finish).
    storage::EngineOptions reading;
    reading.reader = true;
    auto db = std::make_unique<storage::Engine>(own, args[0], nullptr, reading);
    // Files the running program holds are read beside it; its index is then used only when
    // it is current, and never rebuilt or made from here. The same goes for files whose
    // log a crashed run left: they may lack its last changes until the program starts.
    const bool held = open_files(*db, err);
    const storage::LogNotice notice = db->log_notice();
    if (held) {
      db = std::make_unique<storage::Engine>(shared, args[0], nullptr, reading);
      open_files(*db, err);
      err << "corvane-find: " << args[0]
          << ": in use by the running program; the answers come from the files as they are "
             "now, and the index only where it is current\n";
    }
    const bool log_left = !held && notice.kind != storage::LogNotice::Kind::None;
    if (log_left)
      err << "corvane-find: " << args[0] << "/" << storage::describe(notice)
          << "; nothing was replayed or changed: the answers come from the files as they are\n";
    // A folder without the subject file holds none of the program's files (a mistyped
    // folder, say): that is an error, not "nothing found", and no index is made there.
    if (!db->is_open(storage::FileId::Subject)) {
      err << "corvane-find: " << args[0] << ": no "
          << file_name(storage::decl_of(storage::FileId::Subject).data_name) << " there\n";
      return kFailed;
    }
    const std::string index_path = args[0] + "/" + std::string(search::kIndexName);
    search::Index index(*db, !(held || log_left) || own.exists(index_path));
    if (!held && !log_left && !index.current()) {
      int told = -1;  // an empty file's end is reported twice
      index.bring_up_to_date([&](storage::FileId f, uint64_t done, uint64_t total) {
        if (done == total && int(f) != told)
          err << "corvane-find: index of " << storage::decl_of(f).data_name << " rebuilt\n";
        if (done == total) told = int(f);
      });
    }
    auto results = index.search(query);
    const Utf8Table utf8;
    std::string line;
    size_t n = 0;
    // The whole answer: the candidates of each file read back in record order.
    results->each([&](const search::Match& match) {
      const search::Match* m = &match;
      ++n;
      line.clear();
      utf8.append(line, m->subject);
      line += '\t';
      line += storage::decl_of(m->file).data_name;
      line += '\t';
      line += std::to_string(m->recno);
      line += '\t';
      line += m->label;
      line += '\t';
      utf8.append(line, m->text);
      line += '\n';
      out << line;
    });
    return n > 0 ? kFound : kNothingFound;
  } catch (const FatalError& e) {
    err << "corvane-find: " << e.file << ": " << error_text(e.code) << "\n";
    return kFailed;
  }
}

}  // namespace corvane::find_cli
