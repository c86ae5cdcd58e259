// Import. The input is read by a scanner that turns each line into a record buffer and its
// note, or into problems; the scanner feeds either the folder builder (a new set in a
// temporary folder) or, after a first pass that only checks, the engine (--append).
//
// The new set is made by the engine's CREATE, then the slots and note blocks are written
// straight into the files at their record numbers, record numbers never given become
// deleted slots (on the free chain), the header takes the counts, and the engine's BUILD
// writes each key file once, packed. The folder then is renamed over the target folder
// (when that is missing or empty: one atomic step) or its files are moved into it one by
// one, key and note files before data files, none replacing a file already there, under a
// marker that lets the next start or import finish a move a kill cut off
// (storage/set_move.h). CSV text cells lose the apostrophe the export puts in front of a
// text a spreadsheet would take for a formula (text_formats.h).
#include "tools/records-io/import.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "base/bytes.h"
#include "base/errors.h"
#include "base/text.h"
#include "storage/data_file.h"
#include "storage/engine.h"
#include "storage/memo_file.h"
#include "storage/pg_store.h"
#include "storage/set_builder.h"
#include "storage/set_move.h"
#include "tools/records-io/fields.h"
#include "tools/records-io/folder.h"
#include "tools/records-io/progress.h"
#include "tools/records-io/text_formats.h"

namespace corvane::records_io {
namespace {

namespace fsys = std::filesystem;
using storage::FileId;

// Record numbers may leave at most this many slots unused (kept as deleted slots): a guard
// against a mistyped number making a file of gigabytes.
constexpr uint64_t kMaxGaps = 1000000;

std::string upper(std::string_view s) { return ascii_upper(std::string(s)); }

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

// The column a header or member name stands for: the full name ("CON:DATE"), the name
// without the prefix ("DATE") or RECNO, in any letter case; -1 when none.
int column_index(FileId f, std::string_view name) {
  const std::string n = upper(trim(name));
  const auto& cols = columns(f);
  for (size_t i = 0; i < cols.size(); ++i) {
    const std::string& full = cols[i].name;
    size_t colon = full.find(':');
    if (n == full || (colon != std::string::npos && n == full.substr(colon + 1))) return int(i);
  }
  return -1;
}

// A name from the input as a problem shows it: a NUL as \0 and the other control characters
// as \xNN, so that the message is whole and shows what the name holds.
std::string shown(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0) out += "\\0";
    else if (c < 0x20 || c == 0x7F) out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    else out += ch;
  }
  return out;
}

std::optional<FileId> file_of_label(std::string_view label) {
  const std::string l = upper(label);
  for (int i = 0; i < storage::kFileCount; ++i)
    if (l == storage::decl_of(FileId(i)).label) return FileId(i);
  return std::nullopt;
}

// ---- Problems ----

class Problems {
 public:
  explicit Problems(size_t max) : max_(max) {}
  void add(std::string where, std::string field, std::string reason) {
    if (list_.size() < max_)
      list_.push_back({std::move(where), std::move(field), std::move(reason)});
    ++count_;
  }
  // Problems counted but not kept for the list.
  void count_unlisted(uint64_t n) { count_ += n; }
  uint64_t count() const { return count_; }
  std::vector<Problem> take() { return std::move(list_); }

 private:
  size_t max_;
  std::vector<Problem> list_;
  uint64_t count_ = 0;
};

// ---- Scanning the input ----

// One record as read: its file, its record number (0 when the line gave none), its place.
struct Line {
  FileId file;
  uint32_t recno;
  const std::string* where_file;
  uint64_t line;
};
using Emit = std::function<std::string(const Line&, const storage::RecordBuffer&,
                                       const storage::MemoBuffer*)>;

struct Buffers {
  std::unique_ptr<storage::RecordBuffer> rec[storage::kFileCount];
  std::unique_ptr<storage::MemoBuffer> memo[storage::kFileCount];
  // Each file's record as cleared: copied in before each line instead of clearing field by
  // field (which formats every decimal field's zero anew).
  std::vector<uint8_t> blank[storage::kFileCount];
  Buffers() {
    for (int i = 0; i < storage::kFileCount; ++i) {
      const storage::FileDecl& d = storage::decl_of(FileId(i));
      rec[i] = std::make_unique<storage::RecordBuffer>(d);
      blank[i].assign(rec[i]->data(), rec[i]->data() + rec[i]->size());
      memo[i] = d.memo_length ? std::make_unique<storage::MemoBuffer>(d.memo_length) : nullptr;
    }
  }
  void clear(FileId f) {
    std::memcpy(rec[int(f)]->data(), blank[int(f)].data(), blank[int(f)].size());
    if (memo[int(f)]) memo[int(f)]->clear();
  }
};

struct Input {
  std::string path;
  std::string name;            // as shown in problems
  std::optional<FileId> file;  // csv: the file it holds
};

// The inputs named by o.in.
std::vector<Input> find_inputs(const ImportOptions& o) {
  std::vector<Input> inputs;
  std::error_code ec;
  if (o.format == Format::Jsonl) {
    if (!fsys::is_regular_file(o.in, ec)) throw ToolError(o.in + ": no such file");
    inputs.push_back({o.in, fsys::path(o.in).filename().string(), std::nullopt});
    return inputs;
  }
  auto csv_file = [](const fsys::path& p) -> std::optional<FileId> {
    if (upper(p.extension().string()) != ".CSV") return std::nullopt;
    return file_of_label(p.stem().string());
  };
  if (fsys::is_directory(o.in, ec)) {
    std::vector<Input> found;
    for (const auto& e : fsys::directory_iterator(o.in, ec)) {
      if (!e.is_regular_file(ec)) continue;
      if (auto f = csv_file(e.path())) {
        for (const Input& other : found)
          if (other.file == f)
            throw ToolError(o.in + ": both " + other.name + " and " + e.path().filename().string() +
                            " hold " + std::string(storage::decl_of(*f).label));
        found.push_back({e.path().string(), e.path().filename().string(), f});
      }
    }
    if (found.empty())
      throw ToolError(
          o.in + ": holds no CSV file named after a data file (SUBJECT.csv, CONTACTS.csv, ...)");
    std::sort(found.begin(), found.end(),
              [](const Input& a, const Input& b) { return *a.file < *b.file; });
    return found;
  }
  if (!fsys::is_regular_file(o.in, ec)) throw ToolError(o.in + ": no such file or folder");
  auto f = csv_file(o.in);
  if (!f)
    throw ToolError(o.in +
                    ": the file's name must name a data file (SUBJECT.csv, CONTACTS.csv, ...)");
  inputs.push_back({o.in, fsys::path(o.in).filename().string(), f});
  return inputs;
}

// The subjects' names, and the records filed under (or naming as associate) a name that is
// no subject's. A record may come before its subject (in JSON Lines, or in a folder whose
// subjects are already on file), so the names are resolved when every line has been read.
class Subjects {
 public:
  void add(std::string_view name) { names_.insert(hash(name)); }

  // The hashes in one array, looked up by linear probing (0 marks a free place): a lookup
  // is one or two reads of memory, where a set of nodes took a miss per node.
  class HashSet {
   public:
    void insert(uint64_t h) {
      if ((count_ + 1) * 2 > slots_.size()) grow();
      if (place(slots_, h)) ++count_;
    }
    size_t count(uint64_t h) const {
      if (slots_.empty()) return 0;
      for (size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
        if (slots_[i] == h) return 1;
        if (slots_[i] == 0) return 0;
      }
    }

   private:
    static bool place(std::vector<uint64_t>& slots, uint64_t h) {
      for (size_t i = h & (slots.size() - 1);; i = (i + 1) & (slots.size() - 1)) {
        if (slots[i] == h) return false;
        if (slots[i] == 0) {
          slots[i] = h;
          return true;
        }
      }
    }
    void grow() {
      std::vector<uint64_t> bigger(std::max<size_t>(1024, slots_.size() * 2), 0);
      for (uint64_t h : slots_)
        if (h != 0) place(bigger, h);
      slots_.swap(bigger);
    }
    std::vector<uint64_t> slots_;
    size_t count_ = 0;
  };
  // A dependent record's name (or its associate) on a line, in `field`; `order` places the
  // line among the input's lines.
  template <class Where>
  void refer(std::string_view name, const Where& where, const char* field, uint64_t order) {
    if (names_.count(hash(name))) return;
    Pending& p = pending_[key(name)];
    if (p.places.size() < kPlacesKept) p.places.push_back({order, where(), field});
    ++p.count;
  }
  // The references to no subject's name: each told as a problem, in the order of the lines,
  // or counted when allowed.
  uint64_t resolve(Problems& problems, bool allow) {
    uint64_t unknown = 0;
    std::vector<std::pair<const Place*, const std::string*>> told;
    for (auto& [name, p] : pending_) {
      if (names_.count(hash(name))) continue;
      unknown += p.count;
      for (const Place& at : p.places) told.emplace_back(&at, &name);
      if (!allow) problems.count_unlisted(p.count - p.places.size());
    }
    std::sort(told.begin(), told.end(),
              [](const auto& a, const auto& b) { return a.first->order < b.first->order; });
    if (!allow)
      for (const auto& [at, name] : told)
        problems.add(at->where, at->field,
                     (name->empty() ? std::string("a blank name") : "\"" + *name + "\"") +
                         " is no subject's name (import the subject too, or give "
                         "--allow-unknown-subjects)");
    pending_.clear();
    return unknown;
  }

 private:
  // A name as the keys compare it: a-z as A-Z, without trailing blanks.
  static std::string key(std::string_view name) {
    std::string k = upper(name);
    k.erase(k.find_last_not_of(' ') + 1);
    return k;
  }
  // The 64-bit FNV-1a hash of a name's key, made without the key: the subjects' names are
  // kept as these, looked up without a string made for each record (which took half the
  // import's time). With a million subjects, a name of none is taken for a subject's by a
  // shared hash about once in 10^13 names.
  static uint64_t hash(std::string_view name) {
    size_t end = name.find_last_not_of(' ');
    end = end == std::string_view::npos ? 0 : end + 1;
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < end; ++i) {
      const uint8_t c = uint8_t(name[i]);
      h = (h ^ (c >= 'a' && c <= 'z' ? c - 32 : c)) * 1099511628211ull;
    }
    return h == 0 ? 1 : h;  // (0 marks a free place of the set)
  }

  static constexpr size_t kPlacesKept = 20;
  struct Place {
    uint64_t order;
    std::string where;
    const char* field;
  };
  struct Pending {
    std::vector<Place> places;
    uint64_t count = 0;
  };
  HashSet names_;
  std::map<std::string, Pending> pending_;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

class Scanner {
 public:
  Scanner(const std::vector<Input>& inputs, const ImportOptions& o, Problems& problems,
          Progress& progress, Subjects& subjects, FormCounts* counts)
      : inputs_(inputs), format_(o.format), raw_cells_(o.raw_cells), problems_(problems),
        progress_(progress), subjects_(subjects), counts_(counts) {}

  // Reads every input, calling emit for each sound line (emit may refuse it with a reason).
  void run(const Emit& emit) {
    done_before_ = 0;
    for (const Input& in : inputs_) {
      std::unique_ptr<std::FILE, FileCloser> f(std::fopen(in.path.c_str(), "rb"));
      if (!f) throw ToolError(in.path + ": cannot be read: " + std::strerror(errno));
      if (format_ == Format::Csv) csv(in, f.get(), emit);
      else jsonl(in, f.get(), emit);
      struct stat st {};
      if (::stat(in.path.c_str(), &st) == 0) done_before_ += uint64_t(st.st_size);
    }
  }

 private:
  std::string where(const Input& in, uint64_t line) const {
    return in.name + ":" + std::to_string(line);
  }

  // The record number a line without one gets: the next after the highest so far.
  uint32_t assign(FileId f, uint32_t recno) {
    uint32_t& high = highest_[int(f)];
    if (recno == 0) recno = high + 1;
    high = std::max(high, recno);
    return recno;
  }

  void csv(const Input& in, std::FILE* f, const Emit& emit) {
    const FileId file = *in.file;
    const auto& cols = columns(file);
    CsvReader reader(f);
    std::vector<std::string_view> fields;
    std::string error;
    if (!reader.next(&fields, &error)) {
      problems_.add(where(in, 1), "", "empty file: a header line naming the fields is needed");
      return;
    }
    if (!error.empty()) {
      problems_.add(where(in, reader.line()), "", error);
      return;
    }
    // The header: which column each field of a line goes to.
    std::vector<int> map;
    std::vector<bool> seen(cols.size(), false);
    bool header_ok = true;
    for (std::string_view h : fields) {
      int c = column_index(file, h);
      if (c < 0) {
        problems_.add(where(in, 1), shown(h),
                      "not a field of " + std::string(storage::decl_of(file).label));
        header_ok = false;
      } else if (seen[size_t(c)]) {
        problems_.add(where(in, 1), shown(h), "named twice in the header");
        header_ok = false;
      } else {
        seen[size_t(c)] = true;
      }
      map.push_back(c);
    }
    if (!header_ok) return;
    const bool has_recno = seen[0];
    storage::RecordBuffer& rec = *buffers_.rec[int(file)];
    storage::MemoBuffer* memo = buffers_.memo[int(file)].get();
    while (reader.next(&fields, &error)) {
      progress_.at(done_before_ + reader.bytes_read());
      const uint64_t line = reader.line();
      if (!error.empty()) {
        problems_.add(where(in, line), "", error);
        continue;
      }
      if (fields.size() == 1 && fields[0].empty() && map.size() != 1) continue;  // an empty line
      if (fields.size() != map.size()) {
        problems_.add(where(in, line), "",
                      "expected " + std::to_string(map.size()) + " fields, found " +
                          std::to_string(fields.size()));
        continue;
      }
      buffers_.clear(file);
      uint32_t recno = 0;
      bool ok = true;
      for (size_t i = 0; i < fields.size(); ++i) {
        const Column& c = cols[size_t(map[i])];
        const bool text = c.kind == Kind::Text || c.kind == Kind::Note;
        const std::string_view cell = text && !raw_cells_ ? unguard_cell(fields[i]) : fields[i];
        std::string why = store_text(c, cell, false, rec, memo, &recno, counts_);
        if (why.empty() && c.kind == Kind::RecordNumber && has_recno && recno == 0)
          why = "no record number";
        if (!why.empty()) {
          problems_.add(where(in, line), c.name, why);
          ok = false;
        }
      }
      if (ok) deliver(in, file, recno, line, emit);
    }
  }

  void jsonl(const Input& in, std::FILE* f, const Emit& emit) {
    LineReader reader(f);
    std::string text;
    bool too_long = false;
    std::vector<JsonMember> members;
    while (reader.next(&text, &too_long)) {
      progress_.at(done_before_ + reader.bytes_read());
      const uint64_t line = reader.line();
      if (too_long) {
        problems_.add(where(in, line), "", "line longer than 1 MB");
        continue;
      }
      if (trim(text).empty()) continue;
      if (std::string why = parse_json_object(text, &members); !why.empty()) {
        problems_.add(where(in, line), "", why);
        continue;
      }
      int file_index = -1;
      for (const JsonMember& m : members)
        if (m.name == "file" && m.type == JsonMember::String)
          if (std::optional<FileId> f = file_of_label(m.text)) file_index = int(*f);
      if (file_index < 0) {
        problems_.add(where(in, line), "file",
                      "a member \"file\" naming a data file (\"SUBJECT\" ...) is needed");
        continue;
      }
      const FileId file = FileId(file_index);
      const auto& cols = columns(file);
      storage::RecordBuffer& rec = *buffers_.rec[file_index];
      storage::MemoBuffer* memo = buffers_.memo[file_index].get();
      buffers_.clear(file);
      std::vector<bool> seen(cols.size() + 1, false);
      uint32_t recno = 0;
      bool ok = true, file_seen = false;
      for (const JsonMember& m : members) {
        if (m.name == "file") {
          if (file_seen) problems_.add(where(in, line), shown(m.name), "named twice"), ok = false;
          file_seen = true;
          continue;
        }
        int c = column_index(file, m.name);
        std::string why;
        if (c < 0) why = "not a field of " + std::string(storage::decl_of(file).label);
        else if (seen[size_t(c)]) why = "named twice";
        else if (m.type == JsonMember::Bool) why = "true or false is no value of this field";
        if (c >= 0) seen[size_t(c)] = true;
        if (why.empty()) {
          uint32_t r = 0;
          why = store_text(cols[size_t(c)], m.text, m.type == JsonMember::Null, rec, memo, &r,
                           counts_);
          if (cols[size_t(c)].kind == Kind::RecordNumber) recno = r;
        }
        if (!why.empty()) {
          problems_.add(where(in, line), shown(m.name), why);
          ok = false;
        }
      }
      if (ok) deliver(in, file, recno, line, emit);
    }
  }

  void deliver(const Input& in, FileId file, uint32_t recno, uint64_t line, const Emit& emit) {
    const storage::RecordBuffer& rec = *buffers_.rec[int(file)];
    const auto field_text = [&rec](storage::FieldId f) {
      const storage::FieldDecl& d = rec.decl().fields[f.index];
      return std::string_view(reinterpret_cast<const char*>(rec.data()) + d.offset, d.width);
    };
    const auto at = [&] { return where(in, line); };
    const uint64_t order = uint64_t(&in - inputs_.data()) << 40 | line;
    if (file == FileId::Subject) {
      subjects_.add(field_text(storage::SUB.NAME));
    } else {
      subjects_.refer(field_text({file, 0}), at, columns(file)[1].name.c_str(), order);
      if (file == FileId::Associat)
        subjects_.refer(field_text(storage::ASS.ASSOCIATE), at, "ASS:ASSOCIATE", order);
    }
    recno = assign(file, recno);
    Line l{file, recno, &in.name, line};
    std::string why = emit(l, *buffers_.rec[int(file)], buffers_.memo[int(file)].get());
    if (!why.empty()) problems_.add(where(in, line), "RECNO", why);
  }

  const std::vector<Input>& inputs_;
  Format format_;
  bool raw_cells_;
  Problems& problems_;
  Progress& progress_;
  Subjects& subjects_;
  FormCounts* counts_;
  Buffers buffers_;
  uint32_t highest_[storage::kFileCount] = {};
  uint64_t done_before_ = 0;
};

// ---- Building a new set ----

std::string join(const std::string& dir, std::string_view name) {
  return dir + "/" + std::string(name);
}

std::vector<std::string> set_names() { return storage::set_file_names(); }

// Hands the records to the set builder of storage/; returns the reason when a record's
// number cannot be taken. From the first problem on (write false), the numbers are only
// checked.
std::string add(storage::SetBuilder& builder, FileId f, uint32_t recno,
                const storage::RecordBuffer& rec, const storage::MemoBuffer* memo,
                uint64_t lines_so_far, bool write) {
  if (recno > lines_so_far + kMaxGaps)
    return "record number " + std::to_string(recno) + " leaves more than " +
           std::to_string(kMaxGaps) + " record numbers unused";
  if (!builder.take(f, recno)) return "record number " + std::to_string(recno) + " given twice";
  if (write) builder.write(f, recno, rec, memo);
  return {};
}

bool holds_set_files(const std::string& dir) {
  std::error_code ec;
  for (const std::string& n : set_names())
    if (fsys::exists(join(dir, n), ec)) return true;
  return false;
}

// Moves the built set from tmp into dir: with `whole`, tmp replaces dir (missing or empty)
// in one rename; else each file moves on its own, none replacing a file already there, under
// the folder's move marker (storage/set_move.h), so that a kill part way through is finished
// or undone by the next start or import. False when stop_after (tests) left the move off.
bool move_into_place(const std::string& tmp, const std::string& dir, bool whole, int stop_after) {
  if (whole) {
    if (::rename(tmp.c_str(), dir.c_str()) != 0)
      throw ToolError(dir + ": the new files cannot be moved there (" + std::strerror(errno) +
                      "): something was written into the folder meanwhile");
    std::string parent = fsys::path(dir).parent_path().string();
    if (parent.empty()) parent = ".";
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) ::fsync(fd), ::close(fd);
    return true;
  }
  const std::string tmp_name = fsys::path(tmp).filename().string();
  if (std::string e = storage::move_set_into(dir, tmp_name, set_names(), stop_after); !e.empty())
    throw ToolError(e);
  return stop_after < 0;
}

uint64_t input_bytes(const std::vector<Input>& inputs) {
  uint64_t n = 0;
  for (const Input& in : inputs) {
    struct stat st {};
    if (::stat(in.path.c_str(), &st) == 0) n += uint64_t(st.st_size);
  }
  return n;
}

// True when path names the folder this process works in (the user's current folder).
bool is_current_folder(const std::string& path) {
  struct stat a {
  }, b{};
  return ::stat(path.c_str(), &a) == 0 && ::stat(".", &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

ImportResult into_new_set(platform::FileSystem& fs, const ImportOptions& o,
                          const std::vector<Input>& inputs) {
  std::error_code ec;
  std::string dir = o.dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const bool exists = fsys::exists(dir, ec);
  if (exists && !fsys::is_directory(dir, ec)) throw ToolError(dir + ": not a folder");
  // A missing folder, or an empty one that is not the user's current folder (which would
  // be left as a removed folder under the user's feet), is replaced by the new one in one
  // rename; otherwise the files move in one by one.
  const bool whole = !exists || (fsys::is_empty(dir, ec) && !is_current_folder(dir));
  storage::HeldFolder tmp;
  std::string tmp_path;
  if (whole) {
    fsys::path abs = fsys::absolute(dir, ec).lexically_normal();
    if (abs.filename().empty()) abs = abs.parent_path();
    tmp_path = (abs.parent_path() /
                ("." + abs.filename().string() + std::string(storage::kImportBesideInfix) +
                 std::to_string(::getpid())))
                   .string();
  } else {
    tmp_path = join(dir, std::string(storage::kImportFolderPrefix) + std::to_string(::getpid()));
  }
  if (std::string e = tmp.make(tmp_path); !e.empty()) throw ToolError(e);
  if (exists && whole) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) ::chmod(tmp.path().c_str(), st.st_mode & 07777);
  }

  Problems problems(o.max_problems);
  Progress progress(o.progress, input_bytes(inputs));
  ImportResult result;
  {
    storage::SetBuilder builder(fs, tmp.path());
    Subjects subjects;
    Scanner scanner(inputs, o, problems, progress, subjects, &result.conformed);
    uint64_t lines = 0;
    scanner.run(
        [&](const Line& l, const storage::RecordBuffer& rec, const storage::MemoBuffer* memo) {
          ++lines;
          // From the first problem on, the lines are only checked.
          return add(builder, l.file, l.recno, rec, memo, lines, problems.count() == 0);
        });
    result.unknown_subjects = subjects.resolve(problems, o.allow_unknown_subjects);
    if (problems.count() == 0) {
      builder.finish();
      for (int i = 0; i < storage::kFileCount; ++i) result.records[i] = builder.live(FileId(i));
    }
  }
  progress.done();
  result.problem_count = problems.count();
  result.problems = problems.take();
  if (!result.ok()) return result;
  // A move that fails throws with the files back in tmp, which then goes.
  result.left_off = !move_into_place(tmp.path(), dir, whole, o.stop_after_renames);
  tmp.keep();  // in place, or (tests) left as a kill leaves it
  return result;
}

// Thrown by append when its commit failed; told once the engine has closed the files.
struct CommitFailed {
  std::string what;
};

// Undoes the open transaction. When that fails too (the disk has gone), the failure that
// led here is the one told: what the log holds is replayed or forgotten whole by the next
// open, so the files never keep a part of the transaction.
void forget(storage::Store& engine) noexcept {
  try {
    engine.rollback();
  } catch (...) {}
}

ImportResult add_records(storage::Store& engine, const ImportOptions& o,
                         const std::vector<Input>& inputs, const std::function<void()>& began);

ImportResult append(platform::FileSystem& fs, const ImportOptions& o,
                    const std::vector<Input>& inputs) {
  // The audit trail's IMPORT entry, with the counts, goes in the records' own transaction.
  storage::AuditTrail trail(storage::effective_login(), nullptr);
  // The files are opened (and locked) first, so the program cannot start until the end.
  storage::Engine engine(fs, o.dir, nullptr);
  try {
    for (int i = 0; i < storage::kFileCount; ++i) {
      const FileId f = FileId(i);
      const std::string name = join(o.dir, storage::decl_of(f).data_name);
      engine.OPEN(f);
      int code = engine.ERRORCODE();
      // A log that stops the open, or that the open kept aside, is told as the program tells
      // it, before anything is added.
      if (engine.fault_file() == storage::kLogName || !engine.log_notice().kept.empty())
        throw ToolError(storage::describe(engine.log_notice()) +
                        ": nothing was added; start the program on the folder, which says what "
                        "to do, then try again");
      if (code == err::kFileNotFound) engine.CREATE(f), code = engine.ERRORCODE();
      else if (code == err::kKeyFileMustBeRebuilt) engine.BUILD(f), code = engine.ERRORCODE();
      if (code == err::kAccessDenied)
        throw ToolError(name +
                        ": in use (ACCESS DENIED): the program or another tool has the files "
                        "open; try again when it has ended");
      if (code == err::kOpenedReadOnly)
        throw ToolError(name + ": read-only (FILE OPENED READ-ONLY)");
      if (code != 0) throw ToolError(name + ": cannot be opened: " + engine.ERROR());
    }
    const storage::AuditCheck c = trail.open(fs, o.dir);
    if (!c.whole)
      throw ToolError(std::string(storage::kAuditName) + ": entry " + std::to_string(c.bad_seq) +
                      " does not match (" + c.reason + "); nothing was added");
    engine.set_audit(&trail);
  } catch (const FatalError& e) { throw ToolError(describe(e)); }
  return add_records(engine, o, inputs, [&] {
    trail.label({"IMPORT", "",
                 std::string("format=") + (o.format == Format::Csv ? "csv" : "jsonl") +
                     " from=" + storage::audit_value(o.in) + " append=yes"});
  });
}

// Adds the records of the input to those of the store, checked first, all in one
// transaction (`began` runs once it is open); a bad line adds nothing.
ImportResult add_records(storage::Store& engine, const ImportOptions& o,
                         const std::vector<Input>& inputs, const std::function<void()>& began) {
  Problems problems(o.max_problems);
  ImportResult result;
  // The subjects on file, and those the input brings.
  Subjects subjects;
  {
    const FileId f = FileId::Subject;
    for (uint32_t n = 1; n <= engine.slot_count(f); ++n) {
      engine.GET(f, int32_t(n));
      if (engine.ERRORCODE() == 0) subjects.add(engine.str(storage::SUB.NAME));
    }
  }
  {
    Progress check(o.progress, input_bytes(inputs));
    Scanner scanner(inputs, o, problems, check, subjects, &result.conformed);
    scanner.run([](const Line&, const storage::RecordBuffer&, const storage::MemoBuffer*) {
      return std::string();
    });
    result.unknown_subjects = subjects.resolve(problems, o.allow_unknown_subjects);
    check.done();
  }
  result.problem_count = problems.count();
  result.problems = problems.take();
  if (!result.ok()) return result;

  // The records again, now added (every name was resolved by the check above).
  Progress progress(o.progress, input_bytes(inputs));
  Scanner scanner(inputs, o, problems, progress, subjects, nullptr);
  engine.begin();
  began();
  try {
    scanner.run(
        [&](const Line& l, const storage::RecordBuffer& rec, const storage::MemoBuffer* memo) {
          storage::RecordBuffer& buf = engine.record(l.file);
          std::memcpy(buf.data(), rec.data(), rec.size());
          if (memo) engine.memo(storage::MemoId{l.file}).set_text(memo->text());
          engine.ADD(l.file);
          if (engine.ERRORCODE() != 0)
            throw ToolError(*l.where_file + ":" + std::to_string(l.line) +
                            ": cannot be added: " + engine.ERROR());
          ++result.records[int(l.file)];
          return std::string();
        });
    if (problems.count() != 0) {
      // The input changed since it was checked: a line that is bad now adds nothing either.
      forget(engine);
      progress.done();
      for (uint64_t& n : result.records) n = 0;
      result.problem_count = problems.count();
      result.problems = problems.take();
      return result;
    }
  } catch (const FatalError& e) {
    forget(engine);
    throw ToolError(describe(e));
  } catch (...) {
    forget(engine);
    throw;
  }
  // A commit that fails may have put the transaction into the log already, with the files
  // written only in part: it is not rolled back (that would start the log anew and keep the
  // part), the engine's close leaves the log, and the next open finishes it.
  try {
    engine.commit();
  } catch (const FatalError& e) { throw CommitFailed{describe(e)}; }
  progress.done();
  return result;
}

// --append into a shared database: its records stay, the input's are added in one
// transaction (others go on working meanwhile). The audit trail lies in a folder only, so
// none is written.
ImportResult append_to_database(const ImportOptions& o, const std::vector<Input>& inputs) {
  if (!o.append)
    throw ToolError(
        "a database is added to only (--append); corvane-export DIR --to URL loads a "
        "folder's records into an empty one");
  try {
    storage::PgStore db(o.database, nullptr);
    for (int i = 0; i < storage::kFileCount; ++i) {
      db.OPEN(FileId(i));
      if (db.ERRORCODE() != 0)
        throw ToolError(storage::PgStore::masked(o.database) + ": cannot be opened: " + db.ERROR());
    }
    try {
      return add_records(db, o, inputs, [] {});
    } catch (const CommitFailed& e) {
      // The server keeps a transaction whole or not at all; only whether it was kept is not
      // known when the connection went at the commit.
      throw ToolError(e.what +
                      ": the records were added whole or not at all; look before importing them "
                      "again");
    }
  } catch (const FatalError& e) { throw ToolError(describe(e)); }
}

}  // namespace

std::vector<std::string> summary_lines(const ImportResult& r) {
  std::vector<std::string> lines;
  auto line = [&](uint64_t n, const char* one, const char* many, const char* what) {
    if (n) lines.push_back(std::to_string(n) + (n == 1 ? one : many) + what);
  };
  line(r.conformed.upper_cased, " value", " values", " upper-cased, as the forms store them");
  line(r.conformed.folded, " value", " values",
       " with letters outside code page 437 given as their plain letter (Nguy\xE1\xBB\x85n as "
       "NGUYEN)");
  line(r.conformed.numbers, " number", " numbers",
       " read from their written form (714-555-0199, 5'10\")");
  line(r.unknown_subjects, " record", " records",
       " loaded under a name that is no subject's, or naming such an associate "
       "(--allow-unknown-subjects; corvane-check --orphans lists them)");
  return lines;
}

std::string to_text(const Problem& p) {
  return p.where + ": " + (p.field.empty() ? std::string() : p.field + ": ") + p.reason;
}

ImportResult import_folder(platform::FileSystem& fs, const ImportOptions& o) {
  if (o.format != Format::Csv && o.format != Format::Jsonl)
    throw ToolError("import reads csv or jsonl");
  const std::vector<Input> inputs = find_inputs(o);
  if (!o.database.empty()) return append_to_database(o, inputs);
  std::error_code ec;
  // A move of an earlier import that a kill cut off is finished or undone first, and the
  // temporary folders of killed imports go.
  const storage::Settled settled = storage::settle_set_move(o.dir);
  if (!settled.usable()) throw ToolError(settled.message);
  if (o.append) {
    if (!fsys::is_directory(o.dir, ec)) throw ToolError(o.dir + ": no such folder");
    try {
      ImportResult r = append(fs, o, inputs);
      r.settled = settled.message;
      return r;
    } catch (const FatalError& e) { throw ToolError(describe(e)); } catch (const CommitFailed& e) {
      // The engine's close removes the log only when nothing of the transaction is pending.
      if (fs.exists(join(o.dir, storage::kLogName)))
        throw ToolError(
            e.what + ": the records may be in the folder's log " + std::string(storage::kLogName) +
            ": the next start of the program adds every one of them or none; look before "
            "importing them again");
      throw ToolError(e.what + ": nothing was added");
    }
  }
  if (fsys::is_directory(o.dir, ec) && holds_set_files(o.dir))
    throw ToolError((settled.message.empty() ? "" : settled.message + "; ") + o.dir +
                    ": already holds the data files; use --append to add the records to them");
  try {
    ImportResult r = into_new_set(fs, o, inputs);
    r.settled = settled.message;
    return r;
  } catch (const FatalError& e) { throw ToolError(describe(e)); }
}

}  // namespace corvane::records_io
