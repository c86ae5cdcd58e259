// The keyed file operations over the data, memo and key files.
//
// Order of writes and commits. A disk may put the writes made between two commits on the
// platter in any order, so every step whose order matters ends with a commit (Io::sync;
// skipped only with EngineOptions::durable off):
//
//   ADD     1 memo blocks and memo header        commit memo
//           2 the slot                           commit data
//           3 the data header (count, chain)     commit data
//           4 the key entry                      commit key
//   PUT     1 memo blocks written over the chain (new blocks first, committed before the
//             chain links to them)               commit memo
//           2 the slot                           commit data
//           3 memo blocks no longer used freed   commit memo
//           4 header and key entries, when the key value changed: header, commit data,
//             remove + insert, commit key
//   DELETE  1 slot prefix and header             commit data
//           2 the memo's blocks freed            commit memo
//           3 the key entry removed              commit key
//
// Why: a completed operation is on disk when it returns, so a crash never loses it. A crash
// inside one leaves files that OPEN accepts and BUILD repairs: a slot is on disk before the
// header counts it (a counted slot is always readable), memo blocks are on disk before a
// slot names them and are freed only once no live slot names them (no block is ever shared),
// and key entries come last, so they never name a slot the header does not count. What a
// crash can leave behind is only slack: a slot or memo blocks that nothing uses, a free
// chain whose head is no longer deleted (ADD then appends), a key entry that is missing or
// names a deleted slot (reading skips it); BUILD rewrites the key file from the slots.
#include "storage/engine.h"

#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "storage/data_file.h"
#include "storage/key_file.h"
#include "storage/memo_file.h"
#include "storage/open_file.h"

namespace corvane::storage {
namespace {

constexpr size_t kBaseMax = 8, kExtMax = 3;
constexpr uint8_t kKeyFlagBits = 0x70;         // duplicates, case-insensitive, blanks entered
constexpr size_t kBuildReadBytes = 256 << 10;  // slots read at a time by BUILD

int idx(FileId f) { return static_cast<int>(f); }

// The data file's name: trailing spaces dropped, ".DAT" when it has no extension.
std::string data_name(const FileDecl& d) {
  std::string n(d.data_name);
  while (!n.empty() && n.back() == ' ') n.pop_back();
  if (n.find('.') == std::string::npos) n += ".DAT";
  return n;
}

std::string with_extension(const std::string& name, std::string_view ext) {
  size_t dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + std::string(ext);
}

std::string extension_of(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool dos_name_char(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// An 8.3 name of the allowed characters.
bool valid_dos_name(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > kBaseMax || ext.size() > kExtMax) return false;
  for (unsigned char c : base + ext)
    if (!dos_name_char(c)) return false;
  return true;
}

// Extensions the engine keeps for its own files: MEM, M00, LOG, T00, K?1-K?9, I?1-I?9.
bool reserved_extension(const std::string& name) {
  std::string e = extension_of(name);
  for (char& c : e) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (e == "MEM" || e == "M00" || e == "LOG" || e == "T00") return true;
  return e.size() == 3 && (e[0] == 'K' || e[0] == 'I') && e[1] >= '0' && e[1] <= '9' &&
         e[2] >= '1' && e[2] <= '9';
}

// Days from 1 January 1970 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

platform::LocalTime host_now() {
  struct timeval tv {};
  ::gettimeofday(&tv, nullptr);
  struct tm tm {};
  time_t secs = tv.tv_sec;
  ::localtime_r(&secs, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
          static_cast<int>(tv.tv_usec / 10000)};
}

[[noreturn]] void fatal(int code, const std::string& path, std::string detail = {}) {
  throw FatalError{code, 0, path, std::move(detail)};
}

}  // namespace

Engine::Engine(platform::FileSystem& fs, std::string dir, platform::DeviceErrorHandler* errors,
               EngineOptions options)
    : fs_(fs), dir_(std::move(dir)), errors_(errors), options_(options), io_(fs, errors) {
  for (int i = 0; i < kFileCount; ++i) {
    const FileDecl& d = kFiles[i];
    record_store_[i] = std::make_unique<RecordBuffer>(d);
    records_[i] = record_store_[i].get();
    memo_store_[i] = std::make_unique<MemoBuffer>(d.memo_length);
  }
}

Engine::~Engine() { close_all(); }

RecordBuffer& Engine::record(FileId f) { return *records_[idx(f)]; }
MemoBuffer& Engine::memo(MemoId m) { return *memo_store_[idx(m.file)]; }

std::string Engine::str(FieldId f) const { return records_[idx(f.file)]->get_string(f.index); }
double Engine::num(FieldId f) const { return records_[idx(f.file)]->get_number(f.index); }
void Engine::set(FieldId f, std::string_view v) { records_[idx(f.file)]->set_string(f.index, v); }
void Engine::set(FieldId f, double v) { records_[idx(f.file)]->set_number(f.index, v); }

void Engine::CLEAR(FileId f, int direction) {
  records_[idx(f)]->clear(direction);
  memo_store_[idx(f)]->clear();
}

std::string Engine::path_of(std::string_view name) const {
  if (dir_.empty()) return std::string(name);
  return dir_ + (dir_.back() == '/' ? "" : "/") + std::string(name);
}

bool Engine::is_open(FileId f) const { return files_[idx(f)] != nullptr; }
bool Engine::read_only(FileId f) const {
  return files_[idx(f)] != nullptr && files_[idx(f)]->read_only;
}

void Engine::close_all() noexcept {
  for (auto& f : files_) f.reset();
}

// ---- Commits ----

void Engine::commit_data(OpenFile& of) {
  if (options_.durable) of.data->sync();
}
void Engine::commit_memo(OpenFile& of) {
  if (options_.durable && of.memo) of.memo->sync();
}
void Engine::commit_key(OpenFile& of) {
  if (options_.durable && of.key) of.key->sync();
}

void Engine::stamp(OpenFile& of) {
  platform::LocalTime t = options_.clock ? options_.clock->now() : host_now();
  int64_t day = days_from_civil(t.year, unsigned(t.month), unsigned(t.day)) -
                days_from_civil(1800, 12, 28);
  uint32_t date = day > 0 ? uint32_t(day) : 0;
  uint32_t time = uint32_t(((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredth + 1);
  DataHeader& h = of.data->header();
  if (time == h.stamp_time() && (date & 0xFF) == (h.stamp_date() & 0xFF)) ++time;
  h.set_stamp(date, time);
}

// ---- OPEN, CREATE, BUILD ----

int Engine::open_file(FileId id, bool with_keys) {
  const int i = idx(id);
  if (files_[i]) return err::kFileAlreadyOpen;
  const FileDecl& d = decl_of(id);
  const std::string name = data_name(d);
  const std::string path = path_of(name);
  if (!valid_dos_name(name)) return err::kInvalidFilename;
  if (reserved_extension(name)) fatal(err::kInvalidFileExtension, path);

  // Read and write, denying write to others; else read-only; else the system's refusal.
  std::unique_ptr<platform::File> file;
  bool ro = fs_.read_only(path);
  int e = ro ? EACCES : fs_.open(path, platform::Access::ReadWrite, true, &file);
  if (e != 0) {
    e = fs_.open(path, platform::Access::ReadOnly, true, &file);
    if (e != 0) return dos_code(e);
    ro = true;
  }
  const platform::Access access = ro ? platform::Access::ReadOnly : platform::Access::ReadWrite;

  uint8_t hb[kHeaderSize];
  if (io_.read(*file, path, 0, hb, kHeaderSize, err::kInvalidDataFile) != kHeaderSize)
    fatal(err::kInvalidDataFile, path, "short header");
  DataHeader h = DataHeader::from_bytes(hb);
  if (h.signature() != kDataSignature) fatal(err::kInvalidDataFile, path, "signature");
  const uint16_t declared = declared_attributes(d);
  if ((h.attributes() ^ declared) & (attr::kOwnerPassword | attr::kEnciphered))
    fatal(err::kInvalidRecordDecl, path, "enciphered");

  // No transaction log is kept: an interrupted transaction's mark is simply cleared.
  bool mark = (h.attributes() & attr::kTransaction) != 0;
  h.set_attributes(uint16_t(h.attributes() & ~attr::kTransaction));
  h.set_transaction(0);  // written with the next header write
  const uint64_t size = io_.size(*file, path, err::kInvalidDataFile);
  auto data = std::make_unique<DataFile>(io_, path, std::move(file), h, size);
  if (mark && !ro) {
    data->write_header();
    if (options_.durable) data->sync();
  }

  if (h.attributes() & attr::kRefused) return err::kFileMismatch;
  const uint16_t compared = attr::kMemo | attr::kOwnerPassword | attr::kEnciphered | attr::kReuse;
  if (h.record_length() != d.data_length + kSlotPrefix || h.keys() != 1 ||
      ((h.attributes() ^ declared) & compared))
    fatal(err::kInvalidRecordDecl, path, "header");

  const uint64_t keys_at = kHeaderSize + uint64_t(kFieldDescSize) * h.fields();
  if (size < keys_at) fatal(err::kInvalidRecordDecl, path, "field descriptors");

  auto of = std::make_unique<OpenFile>(id, std::move(data), ro);
  if (h.memo_length() != d.memo_length) fatal(err::kInvalidRecordDecl, path, "memo length");
  if (d.memo_length != 0) {
    const std::string mpath = path_of(with_extension(name, ".MEM"));
    std::unique_ptr<platform::File> mf;
    e = fs_.open(mpath, access, true, &mf);
    if (e != 0) return dos_code(e);
    int rc = MemoFile::open(io_, mpath, std::move(mf), &of->memo);
    if (rc != 0) return rc;
  }

  uint8_t kd[kKeyDescSize];
  if (io_.read(of->data->file(), path, keys_at, kd, kKeyDescSize, err::kInvalidKeyFile) != kKeyDescSize)
    fatal(err::kInvalidKeyFile, path, "key descriptor");
  const uint64_t components_bytes = uint64_t(kd[0]) * kKeyComponentSize;
  if (size < keys_at + kKeyDescSize + components_bytes) fatal(err::kInvalidKeyFile, path, "key components");
  if (kd[18] != d.key.length || ((kd[17] ^ d.key.flags) & kKeyFlagBits))
    fatal(err::kInvalidKeyDecl, path, "key descriptor");

  if (with_keys) {
    int rc = KeyFile::open(io_, path_of(d.key_name), d.key, access, &of->key);
    if (rc != 0) return rc;
  }

  DataHeader& oh = of->data->header();
  if ((oh.attributes() ^ declared) & attr::kCreate && !ro) {
    oh.set_attributes(uint16_t((oh.attributes() & ~attr::kCreate) | (declared & attr::kCreate)));
    of->data->write_header();
    commit_data(*of);
  }
  files_[i] = std::move(of);
  return ro ? err::kOpenedReadOnly : 0;
}

void Engine::OPEN(FileId f) { error_ = open_file(f, true); }

void Engine::CREATE(FileId id) {
  const FileDecl& d = decl_of(id);
  const uint16_t attributes = declared_attributes(d);
  if (!(attributes & attr::kCreate)) {
    error_ = err::kNoCreateAttribute;
    return;
  }
  const std::string name = data_name(d);
  if (!valid_dos_name(name)) {
    error_ = err::kInvalidFilename;
    return;
  }
  if (reserved_extension(name)) {
    error_ = err::kInvalidFileExtension;
    return;
  }
  files_[idx(id)].reset();
  const std::string path = path_of(name);
  std::unique_ptr<platform::File> file;
  if (int e = fs_.create(path, true, &file); e != 0) {
    error_ = dos_code(e);
    return;
  }
  OpenFile of(id, std::make_unique<DataFile>(io_, path, std::move(file), DataHeader::for_new_file(d)),
              false);
  stamp(of);
  of.data->write_header();
  std::vector<uint8_t> desc = declared_descriptors(d);
  io_.write(of.data->file(), path, kHeaderSize, desc.data(), desc.size());
  {
    const std::string kpath = path_of(d.key_name);
    std::unique_ptr<KeyFile> kf;
    if (KeyFile::create(io_, kpath, d.key, &kf) != 0) fatal(err::kInvalidFilename, kpath, "create");
    kf->sync();
  }
  of.data->sync();
  of.data.reset();
  if (d.memo_length != 0) {
    const std::string mpath = path_of(with_extension(name, ".MEM"));
    std::unique_ptr<platform::File> mf;
    if (fs_.create(mpath, true, &mf) != 0) fatal(err::kInvalidFilename, mpath, "create");
    MemoFile::write_empty(io_, *mf, mpath);
    io_.sync(*mf, mpath);
  }
  fs_.sync_dir(path);
  error_ = open_file(id, true);
  if (observer_ && error_ == 0) observer_->reset(id);
}

void Engine::BUILD(FileId id) {
  const int i = idx(id);
  if (!files_[i]) {
    int rc = open_file(id, false);
    if (rc != 0 && rc != err::kOpenedReadOnly) {
      error_ = rc;
      return;
    }
  }
  OpenFile& of = *files_[i];
  const FileDecl& d = of.decl;
  of.key.reset();
  of.pos = Position::None;
  of.eof = of.bof = false;

  // The pairs of the live records in record order, read a run of slots at a time.
  const uint32_t slots = of.data->header().slots();
  const uint32_t len = of.data->record_length();
  const uint32_t per_read = std::max<uint32_t>(1, uint32_t(kBuildReadBytes / len));
  const uint64_t base = of.data->header().data_offset();
  std::vector<uint8_t> buf;
  uint32_t next = 1, buf_first = 1, buf_count = 0;
  const std::string& path = of.data->path();
  PairSource pairs = [&](uint32_t* recno, std::string* key) {
    while (next <= slots) {
      if (next >= buf_first + buf_count) {
        buf_first = next;
        buf_count = std::min(per_read, slots - next + 1);
        buf.resize(size_t(buf_count) * len);
        size_t got = io_.read(of.data->file(), path, base + uint64_t(next - 1) * len, buf.data(),
                              buf.size(), err::kInvalidDataFile);
        if (got != buf.size()) fatal(err::kInvalidDataFile, path, "short slot");
      }
      const uint8_t* s = buf.data() + size_t(next - buf_first) * len;
      uint32_t n = next++;
      if (s[0] & slot::kDeleted) continue;
      const uint8_t* rec = s + kSlotPrefix;
      if (blank_key(d, rec)) continue;
      *recno = n;
      *key = encode_key(d, rec);
      return true;
    }
    return false;
  };
  const std::string kpath = path_of(d.key_name);
  const std::string name = data_name(d);
  bool dups = build_key_file(io_, kpath, d.key, pairs, options_.build_memory_bytes,
                             path_of(with_extension(name, ".KTP")),
                             path_of(with_extension(name, ".BLD")));
  const platform::Access access =
      of.read_only ? platform::Access::ReadOnly : platform::Access::ReadWrite;
  if (int rc = KeyFile::open(io_, kpath, d.key, access, &of.key); rc != 0) fatal(rc, kpath, "reopen");
  error_ = dups ? err::kDuplicateKey : 0;
}

// ---- Positioning and reading ----

OpenFile& Engine::need_open(FileId f) {
  if (!files_[idx(f)]) {
    int rc = open_file(f, true);
    if (rc != 0 && rc != err::kOpenedReadOnly) fatal(rc, path_of(data_name(decl_of(f))), "open");
  }
  OpenFile& of = *files_[idx(f)];
  if (!of.key) fatal(err::kInvalidKeyFile, path_of(of.decl.key_name), "not open");
  return of;
}

OpenFile& Engine::writable(FileId f) {
  OpenFile& of = need_open(f);
  if (of.read_only) throw FatalError{err::kAccessDenied, EBADF, of.data->path(), "write"};
  return of;
}

void Engine::SET(KeyId k) {
  OpenFile& of = need_open(k.file);
  of.pos = Position::Start;
  of.eof = of.bof = of.key->entries() == 0;
  error_ = 0;
}

void Engine::seek(OpenFile& of, std::string key, uint32_t recno) {
  of.pos = Position::Seek;
  of.at = {std::move(key), recno};
  KeyEntry e;
  bool found = of.key->seek_ge(of.at.key, recno, &e);
  of.eof = !found;
  of.bof = of.key->entries() == 0 ||
           (found && e.recno == of.key->first_record() && e.key != of.at.key);
  error_ = 0;
}

void Engine::SET(KeyId k, KeyId) {
  OpenFile& of = need_open(k.file);
  seek(of, encode_key(of.decl, records_[idx(k.file)]->data()), 0);
}

void Engine::SET(KeyId k, KeyId, int32_t ptr) {
  OpenFile& of = need_open(k.file);
  seek(of, encode_key(of.decl, records_[idx(k.file)]->data()), ptr > 0 ? uint32_t(ptr) : 0);
}

bool Engine::step(OpenFile& of, bool forward, KeyEntry* out) {
  KeyFile& kf = *of.key;
  switch (of.pos) {
    case Position::None: return false;
    case Position::Start: return forward ? kf.first(out) : kf.last(out);
    case Position::On: return forward ? kf.next_after(of.at, out) : kf.prev_before(of.at, out);
    case Position::BeforeFirst: return forward && kf.first(out);
    case Position::AfterLast: return !forward && kf.last(out);
    case Position::Seek: {
      if (forward) return kf.seek_ge(of.at.key, of.at.recno, out);
      // Backward from a sought value: the entry found when its key value is the one
      // sought, else the entry before it.
      KeyEntry e;
      if (!kf.seek_ge(of.at.key, of.at.recno, &e)) return kf.last(out);
      if (e.key == of.at.key) {
        *out = std::move(e);
        return true;
      }
      return kf.prev_before(e, out);
    }
  }
  return false;
}

void Engine::take_record(OpenFile& of, uint32_t n, const uint8_t* data, uint32_t memo_first) {
  RecordBuffer& rec = *records_[idx(of.id)];
  std::memcpy(rec.data(), data, rec.size());
  MemoBuffer& m = *memo_store_[idx(of.id)];
  if (of.memo) {
    of.memo->read(memo_first, m);
    of.saved_crc = crc16_arc(m.text().data(), m.length());
  }
  of.saved_blank = blank_key(of.decl, data);
  encode_key(of.decl, data, &of.saved_key);
  of.current = n;
}

void Engine::move(FileId f, bool forward) {
  OpenFile* of = files_[idx(f)].get();
  if (!of || of->pos == Position::None || !of->key) {
    if (of) {
      (forward ? of->eof : of->bof) = true;
      of->current = 0;  // a failed NEXT or PREVIOUS leaves no current record
    }
    error_ = err::kRecordNotAvailable;
    return;
  }
  // Where the move started, put back when it fails; copied only when an entry naming a
  // deleted slot is passed over.
  const Position saved_pos = of->pos;
  KeyEntry saved_at;
  bool passed_over = false;
  std::vector<uint8_t>& data = of->slot_data;
  data.resize(of->decl.data_length);
  // Entries that name a deleted slot (left by a crash) are passed over; there are at most
  // as many as there are entries.
  const uint64_t limit = uint64_t(of->key->entries()) + 1;
  KeyEntry& e = of->step_entry;
  for (uint64_t tries = 0;; ++tries) {
    if (tries > limit || !step(*of, forward, &e)) {
      of->pos = saved_pos;
      if (passed_over) of->at = std::move(saved_at);
      (forward ? of->eof : of->bof) = true;
      of->current = 0;
      error_ = err::kRecordNotAvailable;
      return;
    }
    if (e.recno == 0 || e.recno > of->data->header().slots())
      fatal(err::kInvalidKeyFile, path_of(of->decl.key_name), "record number out of range");
    DataFile::Prefix p = of->data->read_slot(e.recno, data.data());
    if (p.deleted()) {
      if (!passed_over) saved_at = of->at;
      passed_over = true;
      of->pos = Position::On;
      of->at = e;
      continue;
    }
    of->pos = Position::On;
    std::swap(of->at, e);  // both keep their storage for the next move
    take_record(*of, of->at.recno, data.data(), p.pointer);
    break;
  }
  const uint32_t n = of->at.recno;
  if (forward) {
    of->eof = n == of->key->last_record();
    of->bof = false;
  } else {
    of->bof = n == of->key->first_record();
    of->eof = false;
  }
  error_ = 0;
}

void Engine::NEXT(FileId f) { move(f, true); }
void Engine::PREVIOUS(FileId f) { move(f, false); }

void Engine::SKIP(FileId f, int32_t n) {
  error_ = 0;
  OpenFile* of = files_[idx(f)].get();
  if (!of || of->pos == Position::None || !of->key || n == 0) return;
  const bool forward = n > 0;
  const uint64_t count = std::min<uint64_t>(forward ? uint64_t(n) : uint64_t(-int64_t(n)),
                                            uint64_t(of->key->entries()) + 1);
  KeyEntry e;
  for (uint64_t i = 0; i < count; ++i) {
    if (!step(*of, forward, &e)) {
      of->pos = forward ? Position::AfterLast : Position::BeforeFirst;
      of->eof = forward;
      of->bof = !forward;
      return;
    }
    of->pos = Position::On;
    of->at = e;
  }
  if (forward) {
    of->eof = of->at.recno == of->key->last_record();
    of->bof = false;
  } else {
    of->bof = of->at.recno == of->key->first_record();
    of->eof = false;
  }
}

void Engine::GET(FileId f, KeyId) {
  OpenFile& of = need_open(f);
  of.current = 0;
  const uint8_t* buf = records_[idx(f)]->data();
  error_ = err::kRecordNotFound;
  if (blank_key(of.decl, buf)) return;
  const std::string v = encode_key(of.decl, buf);
  std::vector<uint8_t>& data = of.slot_data;
  data.resize(of.decl.data_length);
  KeyEntry e;
  bool found = of.key->find_equal(v, &e);
  const uint64_t limit = uint64_t(of.key->entries()) + 1;
  for (uint64_t tries = 0; found && tries <= limit; ++tries) {
    if (e.recno == 0 || e.recno > of.data->header().slots())
      fatal(err::kInvalidKeyFile, path_of(of.decl.key_name), "record number out of range");
    DataFile::Prefix p = of.data->read_slot(e.recno, data.data());
    if (!p.deleted()) {
      take_record(of, e.recno, data.data(), p.pointer);
      error_ = 0;
      return;
    }
    KeyEntry after;
    found = of.key->next_after(e, &after) && after.key == v;
    e = std::move(after);
  }
}

void Engine::GET(FileId f, int32_t ptr) {
  OpenFile& of = need_open(f);
  of.current = 0;
  error_ = err::kRecordNotFound;
  if (ptr <= 0 || uint32_t(ptr) > of.data->header().slots()) return;
  std::vector<uint8_t>& data = of.slot_data;
  data.resize(of.decl.data_length);
  DataFile::Prefix p = of.data->read_slot(uint32_t(ptr), data.data());
  if (p.deleted()) return;
  take_record(of, uint32_t(ptr), data.data(), p.pointer);
  error_ = 0;
}

// ---- Changes ----

void Engine::begin() { in_transaction_ = true; }
void Engine::commit() {
  in_transaction_ = false;
  if (observer_) observer_->committed();
}
void Engine::rollback() { in_transaction_ = false; }

void Engine::ADD(FileId f) {
  OpenFile& of = writable(f);
  if (observer_) observer_->will_change(f);
  DataHeader& h = of.data->header();
  const RecordBuffer& rec = *records_[idx(f)];
  const MemoBuffer& memo = *memo_store_[idx(f)];

  // A deleted slot from the head of the free chain, when the chain is sound there.
  uint32_t n = 0, next_free = 0;
  if ((h.attributes() & attr::kReuse) && h.free_head() != 0 && h.free_head() <= h.slots()) {
    DataFile::Prefix p = of.data->read_prefix(h.free_head());
    if (p.deleted()) {
      n = h.free_head();
      next_free = p.pointer;
    }
  }
  // A new slot goes right after the last one; a header counting slots the file does not
  // hold is damaged (a write there would leave a hole of any size).
  if (n == 0 && (h.slots() == UINT32_MAX || of.data->slot_offset(h.slots() + 1) > of.data->size()))
    fatal(err::kInvalidDataFile, of.data->path(), "slot count beyond the file");

  uint32_t memo_first = 0;
  if (of.memo) {
    memo_first = of.memo->write_new(memo, false);
    commit_memo(of);
  }
  const uint32_t slot_no = n != 0 ? n : h.slots() + 1;
  of.data->write_slot(slot_no, {slot::kAdded, memo_first}, rec.data());
  commit_data(of);

  if (n != 0) {
    h.set_free_head(next_free);
    if (h.deleted() > 0) h.set_deleted(h.deleted() - 1);
  } else {
    h.set_slots(slot_no);
  }
  if (slot_no > h.highest()) h.set_highest(slot_no);
  if (h.lowest() == 0 || h.lowest() > slot_no) h.set_lowest(slot_no);
  stamp(of);
  of.data->write_header();
  commit_data(of);

  const bool blank = blank_key(of.decl, rec.data());
  std::string key = encode_key(of.decl, rec.data());
  if (!blank) {
    of.key->insert(key, slot_no);
    commit_key(of);
  }
  of.current = slot_no;
  of.saved_key = std::move(key);
  of.saved_blank = blank;
  if (of.memo) of.saved_crc = crc16_arc(memo.text().data(), memo.length());
  error_ = 0;
  if (observer_) {
    observer_->changed(f, slot_no, rec, of.memo ? &memo : nullptr);
    if (!in_transaction_) observer_->committed();
  }
}

void Engine::PUT(FileId f) {
  OpenFile* found = files_[idx(f)].get();
  if (!found || found->current == 0) {
    error_ = err::kRecordNotAvailable;
    return;
  }
  OpenFile& of = writable(f);
  const uint32_t n = of.current;
  DataFile::Prefix p = of.data->read_prefix(n);
  if (p.deleted()) {
    error_ = err::kRecordNotAvailable;
    return;
  }
  if (observer_) observer_->will_change(f);
  const RecordBuffer& rec = *records_[idx(f)];
  const MemoBuffer& memo = *memo_store_[idx(f)];
  const bool blank = blank_key(of.decl, rec.data());
  std::string key = encode_key(of.decl, rec.data());
  const bool key_changed = blank != of.saved_blank || (!blank && key != of.saved_key);

  uint32_t memo_first = p.pointer;
  std::vector<uint32_t> release;
  uint16_t crc = 0;
  if (of.memo) {
    crc = crc16_arc(memo.text().data(), memo.length());
    if (crc != of.saved_crc) {
      memo_first = memo_first == 0 ? of.memo->write_new(memo, false)
                                   : of.memo->rewrite(memo_first, memo, options_.durable, &release);
      commit_memo(of);
    }
  }
  of.data->write_slot(n, {uint8_t(p.status | slot::kChanged), memo_first}, rec.data());
  commit_data(of);
  if (!release.empty()) {
    of.memo->free_blocks(release);
    commit_memo(of);
  }
  if (key_changed) {
    stamp(of);
    of.data->write_header();
    commit_data(of);
    if (!of.saved_blank) of.key->remove(of.saved_key, n);
    if (!blank) of.key->insert(key, n);
    commit_key(of);
  }
  of.saved_key = std::move(key);
  of.saved_blank = blank;
  of.saved_crc = crc;
  error_ = 0;
  if (observer_) {
    observer_->changed(f, n, rec, of.memo ? &memo : nullptr);
    if (!in_transaction_) observer_->committed();
  }
}

void Engine::live_bounds_after_delete(OpenFile& of, uint32_t n) {
  DataHeader& h = of.data->header();
  if (h.highest() == n) {
    uint32_t m = n - 1;
    while (m > 0 && of.data->read_prefix(m).deleted()) --m;
    h.set_highest(m);
  }
  if (h.lowest() == n) {
    uint32_t m = n + 1;
    while (m <= h.slots() && of.data->read_prefix(m).deleted()) ++m;
    h.set_lowest(m <= h.slots() ? m : 0);
  }
}

void Engine::DELETE(FileId f) {
  OpenFile* found = files_[idx(f)].get();
  if (!found || found->current == 0) {
    error_ = err::kRecordNotAvailable;
    return;
  }
  OpenFile& of = writable(f);
  const uint32_t n = of.current;
  DataFile::Prefix p = of.data->read_prefix(n);
  if (p.deleted()) {
    of.current = 0;
    error_ = err::kRecordNotAvailable;
    return;
  }
  if (observer_) observer_->will_change(f);
  DataHeader& h = of.data->header();
  const uint32_t memo_first = p.pointer;
  of.data->write_prefix(n, {uint8_t((p.status | slot::kDeleted) & ~slot::kHeld), h.free_head()});
  h.set_free_head(n);
  h.set_deleted(h.deleted() + 1);
  live_bounds_after_delete(of, n);
  stamp(of);
  of.data->write_header();
  commit_data(of);
  if (of.memo && memo_first != 0) {
    of.memo->free_blocks(of.memo->chain(memo_first, of.decl.memo_length));
    commit_memo(of);
  }
  if (!of.saved_blank) {
    of.key->remove(of.saved_key, n);
    commit_key(of);
  }
  of.current = 0;
  error_ = 0;
  if (observer_) {
    observer_->deleted(f, n);
    if (!in_transaction_) observer_->committed();
  }
}

// ---- Queries ----

bool Engine::peek(FileId f, uint32_t n, RecordBuffer& rec, MemoBuffer* memo) {
  OpenFile* of = files_[idx(f)].get();
  if (!of || n == 0 || n > of->data->header().slots() || rec.size() != of->decl.data_length)
    return false;
  DataFile::Prefix p = of->data->read_slot(n, rec.data());
  if (p.deleted()) return false;
  if (memo) {
    if (of->memo) of->memo->read(p.pointer, *memo);
    else memo->clear();
  }
  return true;
}

uint32_t Engine::slot_count(FileId f) const {
  const OpenFile* of = files_[idx(f)].get();
  return of ? of->data->header().slots() : 0;
}

int32_t Engine::POINTER(FileId f) const {
  const OpenFile* of = files_[idx(f)].get();
  return of ? int32_t(of->current) : 0;
}

bool Engine::EOF_(FileId f) const {
  const OpenFile* of = files_[idx(f)].get();
  return !of || of->empty() || of->eof;
}

bool Engine::BOF(FileId f) const {
  const OpenFile* of = files_[idx(f)].get();
  return !of || of->empty() || of->bof;
}

void Engine::CACHE(KeyId k, double fraction) {
  error_ = 0;
  OpenFile* of = files_[idx(k.file)].get();
  if (of && of->key) of->key->cache(fraction);
}

void Engine::FREE(KeyId k) {
  error_ = 0;
  OpenFile* of = files_[idx(k.file)].get();
  if (of && of->key) of->key->free_cache();
}

}  // namespace corvane::storage
