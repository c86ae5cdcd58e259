// The keyed file operations over the data, memo and key files.
//
// Crash safety. Every change to the files is one transaction: an ADD, PUT, DELETE, the
// repairs of BUILD, the header rewrites of OPEN, or whatever the caller puts between
// begin() and commit(). While it runs its writes are held by Io (storage/io.h), where the
// engine's own reads see them, so the operations are written exactly as the file formats
// describe, in the order that is simplest to read; at the end the writes go to the log as
// one record with one flush (the acknowledgement), then into the files in place, unflushed.
// A checkpoint flushes the files and starts the log anew: when the log has grown past
// kLogCheckpointBytes, when the program is idle (checkpoint()), and at close, which then
// removes the log. The first open of a run replays the whole records a crash left in the
// log, flushes the files and removes it; a log that does not fit the files present (a backup
// put back, another folder's log) is kept aside unreplayed, and one damaged in the middle is
// replayed up to the damage and kept aside (storage/write_log.h tells how each is known).
// So after a crash at any moment every file set is as before or as after each transaction,
// and a transaction that returned is never lost. A reader (EngineOptions::reader) never
// replays, writes or removes anything: it only tells what the log holds (log_notice()).
// (The choice of a redo log over a rollback log is argued in storage/write_log.h.)
//
// Files are never replaced in place: BUILD writes the new key file beside the old one
// (.T00), flushes it and renames it over the old one; CREATE makes the whole set under
// temporary names and renames it into place, data file last.
//
// Damage the log cannot explain (files from an older program, a file put back from a
// copy, bytes changed by hand) is checked for at open: slot counts against the file size,
// the key file's counts and its first and last entries against the data file. What fails
// is posted as 46, which start-up answers with BUILD, which also reclaims slots and memo
// blocks that nothing uses. A key file of another key's length (another data file's) is
// posted as 27 and a missing memo file as 2, naming the file (fault_file()): those are
// never answered by making anything anew, since the data file still holds records. A key
// entry that leads to a deleted slot or to a record of another key value is never
// followed: the key file is rebuilt there and then.
#include "storage/engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/dates.h"
#include "base/text.h"
#include "storage/data_file.h"
#include "storage/file_names.h"
#include "storage/key_build.h"
#include "storage/key_file.h"
#include "storage/memo_file.h"
#include "storage/open_file.h"

namespace corvane::storage {
namespace {

constexpr size_t kBuildReadBytes = 256 << 10;  // slots read at a time by BUILD
constexpr std::string_view kNewDataExt = ".T00", kNewKeyExt = ".T01", kNewMemoExt = ".T02";

int idx(FileId f) { return static_cast<int>(f); }

[[noreturn]] void fatal(int code, const std::string& path, std::string detail = {}) {
  throw FatalError{code, 0, path, std::move(detail)};
}

std::string memo_name_of(const FileDecl& d) { return with_extension(data_name(d), ".MEM"); }

// True for the name of a data, memo or key file of the six sets, or of the audit trail:
// the only files the log writes. A log record naming any other file (damage that kept its checksum,
// or a log made by hand) is not followed.
bool set_file(std::string_view name) {
  if (name == kAuditName) return true;
  for (const FileDecl& d : kFiles)
    if (name == data_name(d) || name == d.key_name ||
        (d.memo_length != 0 && name == memo_name_of(d)))
      return true;
  return false;
}

}  // namespace

// One operation's writes: a transaction of its own unless the caller has one open.
class Engine::Change {
 public:
  explicit Change(Engine& e) : e_(e), own_(!e.in_transaction_ && e.io_.logging()) {
    if (own_) e_.io_.begin_capture();
  }
  ~Change() {
    if (own_ && !done_) e_.io_.discard();
    if (!done_ && !e_.in_transaction_ && e_.audit_) e_.audit_->discard();
  }
  Change(const Change&) = delete;
  Change& operator=(const Change&) = delete;
  // Makes the writes durable (when the change is its own transaction). Throws FatalError.
  void commit() {
    if (!e_.in_transaction_) e_.commit_io();
    done_ = true;
  }
  bool own() const { return own_; }

 private:
  Engine& e_;
  bool own_;
  bool done_ = false;
};

Engine::Engine(platform::FileSystem& fs, std::string dir, platform::DeviceErrorHandler* errors,
               EngineOptions options)
    : fs_(fs), dir_(std::move(dir)), errors_(errors), options_(options), io_(fs, errors),
      log_(fs, path_of(kLogName), errors) {
  for (int i = 0; i < kFileCount; ++i) {
    const FileDecl& d = kFiles[i];
    record_store_[i] = std::make_unique<RecordBuffer>(d);
    records_[i] = record_store_[i].get();
    memo_store_[i] = std::make_unique<MemoBuffer>(d.memo_length);
  }
  io_.set_memory_budget(options_.memory_budget_bytes);
  if (options_.durable) io_.set_log(&log_);
  else io_.set_write_behind(options_.write_behind_bytes);
}

Engine::~Engine() { close_all(); }

RecordBuffer& Engine::record(FileId f) { return *records_[idx(f)]; }
const RecordBuffer& Engine::record(FileId f) const { return *records_[idx(f)]; }
MemoBuffer& Engine::memo(MemoId m) { return *memo_store_[idx(m.file)]; }

void Engine::CLEAR(FileId f, int direction) {
  records_[idx(f)]->clear(direction);
  memo_store_[idx(f)]->clear();
}

std::string Engine::path_of(std::string_view name) const { return join_path(dir_, name); }

bool Engine::is_open(FileId f) const { return files_[idx(f)] != nullptr; }
bool Engine::read_only(FileId f) const {
  return files_[idx(f)] != nullptr && files_[idx(f)]->read_only;
}

void Engine::close_all() noexcept {
  io_.discard();
  if (audit_) audit_->discard();
  in_transaction_ = false;
  if (!io_.logging()) io_.flush_behind_quietly();
  const bool clean = !io_.logging() || io_.checkpoint_quietly();
  for (auto& f : files_) f.reset();
  io_.forget_all();
  // Once closed, the folder may be changed by others before the next open, which looks for
  // a log again.
  recovered_ = false;
  if (clean && log_.remove()) return;
  // The log holds what the files may lack: it stays, and the next open replays it.
  log_.abandon();
}

void Engine::checkpoint() {
  if (!io_.logging()) io_.flush_behind();
  if (io_.logging() && !io_.capturing() && log_.length() > 0) io_.checkpoint();
}

void Engine::stamp(OpenFile& of) {
  platform::LocalTime t = options_.clock ? options_.clock->now() : platform::SystemClock().now();
  const uint32_t date = dates::valid(t.year, t.month, t.day)
                            ? uint32_t(dates::day_number(t.year, t.month, t.day))
                            : 0;
  uint32_t time = uint32_t(((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredth + 1);
  DataHeader& h = of.data->header();
  if (time == h.stamp_time() && (date & 0xFF) == (h.stamp_date() & 0xFF)) ++time;
  h.set_stamp(date, time);
}

// ---- Recovery, OPEN, CREATE, BUILD ----

std::string describe(const LogNotice& n) {
  const std::string log(kLogName);
  switch (n.kind) {
    case LogNotice::Kind::None:
    case LogNotice::Kind::Replayed: return {};
    case LogNotice::Kind::Held: return log + ": in use by the running program";
    case LogNotice::Kind::Pending:
      return log + ": a run did not end, and its log holds " + std::to_string(n.replayed) +
             " transactions that may not be in the files yet (a recovery is pending: the next "
             "start of the program finishes it)";
    case LogNotice::Kind::Unfit:
      return log + ": written for other files (" + n.why + "), so never replayed" +
             (n.kept.empty() ? std::string("; the next start keeps it aside")
                             : "; kept aside as " + n.kept);
    case LogNotice::Kind::Damaged:
      return log + ": damaged; " + std::to_string(n.after_damage) +
             " whole transactions after the damage are not replayed" +
             (n.kept.empty() ? std::string("; the next start keeps it aside")
                             : "; kept aside as " + n.kept);
    case LogNotice::Kind::Unopenable:
      return log + ": cannot be opened: " +
             (n.error == ELOOP    ? std::string("a link, not a file of the folder")
              : n.error == EISDIR ? std::string("a folder, not a file")
                                  : std::string(std::strerror(n.error)));
  }
  return {};
}

int Engine::keep_log_aside() {
  const std::string path = path_of(kLogName);
  for (int i = 0; i < 100; ++i) {
    const char ext[] = {'.', 'L', char('0' + i / 10), char('0' + i % 10), '\0'};
    const std::string name = with_extension(std::string(kLogName), ext);
    if (fs_.exists(path_of(name))) continue;
    if (int e = fs_.rename(path, path_of(name)); e != 0) {
      notice_.error = e;
      return dos_code(e);
    }
    notice_.kept = name;
    fs_.sync_dir(path);  // if the rename is lost, the next start keeps the log aside again
    return 0;
  }
  return err::kAccessDenied;  // every name taken: the log stays where it is
}

int Engine::recover() {
  if (recovered_) return 0;
  const std::string path = path_of(kLogName);
  const bool reader = options_.reader;
  const platform::Access access = reader ? platform::Access::ReadOnly : platform::Access::ReadWrite;
  notice_ = {};
  // A reader stops at nothing the log does: it reads the files as they are, and the tool
  // says what log_notice() holds.
  auto stop = [&](LogNotice::Kind kind, int e) {
    notice_.kind = kind;
    notice_.error = e;
    if (reader) {
      recovered_ = true;
      return 0;
    }
    fault_ = std::string(kLogName);
    return kind == LogNotice::Kind::Held ? int(err::kAccessDenied) : dos_code(e);
  };
  std::unique_ptr<platform::File> lf;
  if (int e = fs_.open_no_link(path, access, true, &lf); e != 0) {
    if (e == ENOENT) {
      recovered_ = true;
      return 0;
    }
    // Refused: the lock of a running program, when the same open without the lock works.
    if (e == EACCES && fs_.open_no_link(path, access, false, &lf) == 0)
      return stop(LogNotice::Kind::Held, EACCES);
    return stop(LogNotice::Kind::Unopenable, e);
  }
  uint64_t size = 0;
  LogScan scan;
  if (int e = lf->size(&size); e != 0) return stop(LogNotice::Kind::Unopenable, e);
  if (int e = scan_log(*lf, size, &scan); e != 0) return stop(LogNotice::Kind::Unopenable, e);

  // The files the log was written for must be the files present (write_log.h). Only the
  // files of the sets are looked at: they are the only ones recovery writes.
  std::string why;
  for (const LogScan::Named& named : scan.files) {
    if (!set_file(named.before.name) || !why.empty()) continue;
    std::unique_ptr<platform::File> f;
    const std::string fpath = path_of(named.before.name);
    const int oe = fs_.open(fpath, platform::Access::ReadOnly, false, &f);
    uint64_t fsize = 0;
    std::vector<uint8_t> head;
    if (oe == 0) {
      if (int e = f->size(&fsize); e != 0) return stop(LogNotice::Kind::Unopenable, e);
      head.resize(size_t(std::min<uint64_t>(fsize, kLogFileHeadBytes)));
      size_t got = 0;
      if (f->read_at(0, head.data(), head.size(), &got) != 0) got = 0;
      head.resize(got);
    } else if (oe != ENOENT) {
      return stop(LogNotice::Kind::Unopenable, oe);
    }
    why = misfit(named, oe == 0, fsize, head);
  }
  if (!why.empty()) {
    notice_.kind = LogNotice::Kind::Unfit;
    notice_.why = why;
    notice_.replayed = 0;
    recovered_ = reader;
    if (reader) return 0;
    lf.reset();
    if (int rc = keep_log_aside(); rc != 0) {
      fault_ = std::string(kLogName);
      return rc;
    }
    recovered_ = true;
    return 0;
  }
  if (reader) {
    if (scan.damaged()) notice_.kind = LogNotice::Kind::Damaged;
    else if (scan.records > 0) notice_.kind = LogNotice::Kind::Pending;
    notice_.replayed = scan.records;
    notice_.after_damage = scan.after_damage;
    recovered_ = true;
    return 0;
  }

  // The whole records before any damage, into the files they name, opened as they are met
  // (a file that is gone is left alone: the open that follows treats its absence).
  Io raw(fs_, errors_);
  std::map<std::string, std::unique_ptr<platform::File>> files;
  int refused = 0;
  const LogApply apply = [&](std::string_view name, uint64_t offset, const uint8_t* p, size_t n) {
    const std::string nm(name);
    if (refused || !set_file(nm)) return;
    auto it = files.find(nm);
    if (it == files.end()) {
      std::unique_ptr<platform::File> f;
      int e = fs_.open(path_of(nm), platform::Access::ReadWrite, true, &f);
      if (e != 0 && e != ENOENT) refused = dos_code(e);
      it = files.emplace(nm, std::move(f)).first;
    }
    if (it->second) raw.write(*it->second, path_of(nm), offset, p, n);
  };
  if (int e = replay_log(*lf, scan, apply); e != 0) return stop(LogNotice::Kind::Unopenable, e);
  if (refused) return refused;
  for (auto& entry : files) {
    // Named here, not bound: the lambda below takes them by reference.
    const auto& name = entry.first;
    auto& f = entry.second;
    if (!f) continue;
    Io::RestartScope restart(raw);
    for (;;) {
      try {
        raw.sync(*f, path_of(name));
        break;
      } catch (const RestartWork&) {
        // Written again from the log before the next flush.
        const int e = replay_log(
            *lf, scan, [&](std::string_view nm, uint64_t offset, const uint8_t* p, size_t n) {
              if (nm == name) raw.write(*f, path_of(name), offset, p, n);
            });
        if (e != 0) return stop(LogNotice::Kind::Unopenable, e);
      }
    }
  }
  files.clear();
  lf.reset();
  notice_.replayed = scan.records;
  if (scan.damaged()) {
    // What follows the damage was acknowledged but cannot be trusted: the log is kept for
    // whoever looks into it, and never read again by the program.
    notice_.kind = LogNotice::Kind::Damaged;
    notice_.after_damage = scan.after_damage;
    if (int rc = keep_log_aside(); rc != 0) {
      fault_ = std::string(kLogName);
      return rc;
    }
  } else {
    if (scan.records > 0) notice_.kind = LogNotice::Kind::Replayed;
    if (int e = fs_.remove(path); e != 0) return dos_code(e);
    fs_.sync_dir(path);
  }
  recovered_ = true;
  return 0;
}

bool Engine::keys_agree(OpenFile& of) {
  const DataHeader& h = of.data->header();
  KeyFile& kf = *of.key;
  const uint32_t live = h.slots() >= h.deleted() ? h.slots() - h.deleted() : 0;
  if (kf.entries() > live || kf.first_record() > h.slots() || kf.last_record() > h.slots())
    return false;
  if ((kf.entries() == 0) != (kf.first_record() == 0)) return false;
  // Every live record with a key value has its entry. Fewer entries than live records means
  // an older key file put back, unless the others have blank key values: only a count over
  // the slots tells, and it is made only then, so that an open stays cheap.
  if (kf.entries() < live && kf.entries() != keyed_records(of)) return false;
  // The first and last entries name live records of their own key values: a key file of
  // another data file, or one put back from an older copy, rarely passes.
  std::vector<uint8_t>& data = of.slot_data;
  data.resize(of.decl.data_length);
  std::string key;
  for (bool first : {true, false}) {
    KeyEntry e;
    if (!(first ? kf.first(&e) : kf.last(&e))) return kf.entries() == 0;
    if (e.recno == 0 || e.recno > h.slots()) return false;
    if (e.recno != (first ? kf.first_record() : kf.last_record())) return false;
    if (of.data->read_slot(e.recno, data.data()).deleted()) return false;
    encode_key(of.decl, data.data(), &key);
    if (key != e.key) return false;
  }
  return true;
}

uint32_t Engine::keyed_records(OpenFile& of) {
  const FileDecl& d = of.decl;
  const uint32_t slots = of.data->header().slots();
  const uint32_t len = of.data->record_length();
  const uint32_t per_read = std::max<uint32_t>(1, uint32_t(kBuildReadBytes / len));
  const uint64_t base = of.data->header().data_offset();
  std::vector<uint8_t> buf;
  uint32_t keyed = 0;
  for (uint32_t first = 1; first <= slots; first += per_read) {
    const uint32_t count = std::min(per_read, slots - first + 1);
    buf.resize(size_t(count) * len);
    if (io_.read(of.data->file(), of.data->path(), base + uint64_t(first - 1) * len, buf.data(),
                 buf.size(), err::kInvalidDataFile) != buf.size())
      fatal(err::kInvalidDataFile, of.data->path(), "short slot");
    for (uint32_t k = 0; k < count; ++k) {
      const uint8_t* s = buf.data() + size_t(k) * len;
      if (!(s[0] & slot::kDeleted) && !blank_key(d, s + kSlotPrefix)) ++keyed;
    }
  }
  return keyed;
}

int Engine::open_file(FileId id, bool with_keys) {
  const int i = idx(id);
  if (files_[i]) return err::kFileAlreadyOpen;
  missing_.clear();
  fault_.clear();
  const FileDecl& d = decl_of(id);
  const std::string name = data_name(d);
  const std::string path = path_of(name);
  if (!valid_dos_name(name)) return err::kInvalidFilename;
  if (reserved_extension(name)) fatal(err::kInvalidFileExtension, path);
  if (int rc = recover(); rc != 0) return rc;
  // The header rewrites of the checks go in place: a failed open closes what it opened.
  Io::DirectScope direct(io_);

  // Read and write, denying write to others; else read-only; else the system's refusal.
  std::unique_ptr<platform::File> file;
  bool ro = options_.reader || fs_.read_only(path);
  int e = ro ? EACCES : fs_.open(path, platform::Access::ReadWrite, true, &file);
  if (e != 0) {
    e = fs_.open(path, platform::Access::ReadOnly, true, &file);
    if (e != 0) {
      if (e == ENOENT) missing_ = fault_ = name;
      return dos_code(e);
    }
    ro = true;
  }
  const platform::Access access = ro ? platform::Access::ReadOnly : platform::Access::ReadWrite;

  // The header rewrites of the checks are a transaction of their own.
  Change change(*this);
  std::unique_ptr<DataFile> data;
  if (int rc = DataFile::open(io_, path, std::move(file), d, ro, &data); rc != 0) return rc;
  auto of = std::make_unique<OpenFile>(id, std::move(data), ro);
  if (d.memo_length != 0) {
    const std::string mname = memo_name_of(d);
    const std::string mpath = path_of(mname);
    std::unique_ptr<platform::File> mf;
    e = fs_.open(mpath, access, true, &mf);
    if (e != 0) {
      if (e == ENOENT) missing_ = fault_ = mname;
      return dos_code(e);
    }
    int rc = MemoFile::open(io_, mpath, std::move(mf), &of->memo);
    if (rc != 0) return rc;
  }

  if (with_keys) {
    // A data file whose slots and counts disagree, or a key file that does not fit it, is
    // repaired by BUILD (start-up answers 46 with it).
    if (!of->data->size_agrees()) return err::kKeyFileMustBeRebuilt;
    // Counts and links of the header that name slots the file does not hold, or a free
    // chain without deleted slots (or the other way round).
    const DataHeader& h = of->data->header();
    if (h.deleted() > h.slots() || h.highest() > h.slots() || h.lowest() > h.slots() ||
        h.free_head() > h.slots() || (h.deleted() == 0) != (h.free_head() == 0))
      return err::kKeyFileMustBeRebuilt;
    try {
      int rc = KeyFile::open(io_, path_of(d.key_name), d.key, access, &of->key);
      // A key file too short for its header is damaged like one whose nodes are; a key
      // file of another key's length belongs to another data file and is left alone.
      if (rc == err::kInvalidKeyFile) return err::kKeyFileMustBeRebuilt;
      if (rc == err::kFileMismatch) fault_ = d.key_name;
      if (rc != 0) return rc;
      if (!keys_agree(*of)) return err::kKeyFileMustBeRebuilt;
    } catch (const FatalError& fe) {
      if (fe.code != err::kInvalidKeyFile) throw;
      return err::kKeyFileMustBeRebuilt;
    }
  }
  change.commit();
  files_[i] = std::move(of);
  return ro ? err::kOpenedReadOnly : 0;
}

void Engine::OPEN(FileId f) { error_ = open_file(f, true); }

void Engine::settle() {
  if (!io_.logging()) {
    io_.flush_behind();
    return;
  }
  if (io_.capturing()) {
    io_.commit();
    if (in_transaction_) io_.begin_capture();
  }
  io_.checkpoint();
}

void Engine::CREATE(FileId id) {
  if (options_.reader) {
    error_ = err::kAccessDenied;
    return;
  }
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
  if (int rc = recover(); rc != 0) {
    error_ = rc;
    return;
  }
  settle();
  files_[idx(id)].reset();
  io_.forget_all();
  Io::DirectScope direct(io_);  // the new files are flushed and renamed into place
  const std::string path = path_of(name);
  const std::string kpath = path_of(d.key_name);
  const std::string mpath = path_of(memo_name_of(d));

  // A memo file left without its data file may hold the only copy of notes: it is kept
  // aside, never overwritten. An empty one (the header alone) holds nothing.
  if (d.memo_length != 0 && !fs_.exists(path) && fs_.exists(mpath)) {
    std::unique_ptr<platform::File> mf;
    uint64_t msize = 0;
    if (fs_.open(mpath, platform::Access::ReadOnly, false, &mf) == 0) mf->size(&msize);
    mf.reset();
    if (msize != kMemoHeaderSize) {
      const std::string kept = kept_memo_path(name);
      if (kept.empty()) {  // every name taken: refused rather than written over
        error_ = err::kAccessDenied;
        return;
      }
      if (int e = fs_.rename(mpath, kept); e != 0) {
        error_ = dos_code(e);
        return;
      }
    }
  }

  // The new set under temporary names, each flushed, then renamed into place: a crash
  // leaves either no data file (start-up creates the set again) or the whole set.
  const std::string new_path = path_of(with_extension(name, kNewDataExt));
  const std::string new_kpath = path_of(with_extension(name, kNewKeyExt));
  const std::string new_mpath = path_of(with_extension(name, kNewMemoExt));
  // However CREATE ends, halted or posted, no temporary file of the set stays behind.
  struct Temporaries {
    platform::FileSystem& fs;
    std::vector<std::string> paths;
    ~Temporaries() {
      for (const std::string& p : paths)
        if (fs.exists(p)) fs.remove(p);
    }
  } temporaries{fs_, {new_path, new_kpath, new_mpath}};
  Io::RestartScope restart(io_);
  for (;;) {
    try {
      std::unique_ptr<platform::File> file;
      if (int e = fs_.create(new_path, true, &file); e != 0) {
        error_ = dos_code(e);
        return;
      }
      OpenFile of(
          id,
          std::make_unique<DataFile>(io_, new_path, std::move(file), DataHeader::for_new_file(d)),
          false);
      stamp(of);
      of.data->write_header();
      std::vector<uint8_t> desc = declared_descriptors(d);
      io_.write(of.data->file(), new_path, kHeaderSize, desc.data(), desc.size());
      {
        std::unique_ptr<KeyFile> kf;
        if (KeyFile::create(io_, new_kpath, d.key, &kf) != 0)
          fatal(err::kInvalidFilename, kpath, "create");
        kf->sync();
      }
      io_.sync(of.data->file(), new_path);
      of.data.reset();
      if (d.memo_length != 0) {
        std::unique_ptr<platform::File> mf;
        if (fs_.create(new_mpath, true, &mf) != 0) fatal(err::kInvalidFilename, mpath, "create");
        MemoFile::write_empty(io_, *mf, new_mpath);
        io_.sync(*mf, new_mpath);
      }
      break;
    } catch (const RestartWork&) {}
  }
  // A key or memo file that cannot take its place is one that cannot be created (45, fatal);
  // the data file's own failure is posted with its DOS code.
  for (auto [from, to] : {std::pair{new_kpath, kpath}, {new_mpath, mpath}, {new_path, path}}) {
    if (to == mpath && d.memo_length == 0) continue;
    if (int e = fs_.rename(from, to); e != 0) {
      if (to != path) fatal(err::kInvalidFilename, to, "create");
      error_ = dos_code(e);
      return;
    }
  }
  if (int e = fs_.sync_dir(path); e != 0) fatal(dos_code(e), path, "flush folder");
  error_ = open_file(id, true);
  if (observer_ && error_ == 0) observer_->reset(id);
}

bool Engine::rebuild_keys(OpenFile& of) {
  const FileDecl& d = of.decl;
  const std::string name = data_name(d);
  // Slots the header does not count, deleted slots off the free chain: counted again.
  if (!of.read_only) {
    Change change(*this);
    of.data->recount();
    change.commit();
  }

  // The pairs of the live records in record order, read a run of slots at a time; the
  // first memo block of each live record is kept for the reclaiming of memo blocks.
  const uint32_t slots = of.data->header().slots();
  const uint32_t len = of.data->record_length();
  const uint32_t per_read = std::max<uint32_t>(1, uint32_t(kBuildReadBytes / len));
  const uint64_t base = of.data->header().data_offset();
  const std::string& path = of.data->path();
  const std::string kpath = path_of(d.key_name);
  const std::string new_kpath = path_of(with_extension(name, kNewKeyExt));
  std::vector<std::pair<uint32_t, uint32_t>> memos;  // (record number, first block)
  const bool check_notes = of.memo && !of.read_only && !options_.build_trusts_notes;
  bool duplicates = false;
  Io::RestartScope restart(io_);
  for (;;) {
    memos.clear();
    std::vector<uint8_t> buf;
    uint32_t next = 1, buf_first = 1, buf_count = 0;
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
        if (check_notes && get32(s + 1) != 0) memos.emplace_back(n, get32(s + 1));
        const uint8_t* rec = s + kSlotPrefix;
        if (blank_key(d, rec)) continue;
        *recno = n;
        *key = encode_key(d, rec);
        return true;
      }
      return false;
    };
    try {
      duplicates = build_key_file(io_, new_kpath, d.key, pairs, options_.build_memory_bytes,
                                  path_of(with_extension(name, ".KTP")),
                                  path_of(with_extension(name, ".BLD")));
      break;
    } catch (const RestartWork&) {}
  }
  if (check_notes) {
    // Notes not stored as a write stores them (cut short by damage, too long, trailing
    // spaces, blocks shared with another note) are written again; then every block in no
    // note goes back on the free chain.
    Change change(*this);
    std::vector<uint8_t> used;
    std::vector<uint32_t> firsts;
    MemoBuffer& memo = *memo_store_[idx(of.id)];
    const MemoBuffer saved = memo;
    // The blocks of a chain found unsound stay marked: one of them may be shared with a
    // note still to come, which is then written again too.
    for (auto [n, first] : memos) {
      uint32_t now = first;
      if (!of.memo->canonical(first, d.memo_length, &used)) {
        of.memo->read_lenient(first, memo);
        now = of.memo->write_appended(memo);
        of.data->write_prefix(n, {of.data->read_prefix(n).status, now});
        of.memo->canonical(now, d.memo_length, &used);
      }
      if (now != 0) firsts.push_back(now);
    }
    memo = saved;
    of.memo->reclaim(firsts, d.memo_length);
    change.commit();
  }
  if (int e = fs_.rename(new_kpath, kpath); e != 0) fatal(dos_code(e), kpath, "rename");
  if (int e = fs_.sync_dir(kpath); e != 0) fatal(dos_code(e), kpath, "flush folder");
  return duplicates;
}

void Engine::BUILD(FileId id) {
  if (options_.reader) {
    error_ = err::kAccessDenied;
    return;
  }
  const int i = idx(id);
  if (!files_[i]) {
    int rc = open_file(id, false);
    if (rc != 0 && rc != err::kOpenedReadOnly) {
      error_ = rc;
      return;
    }
  }
  settle();
  OpenFile& of = *files_[i];
  const FileDecl& d = of.decl;
  of.key.reset();
  io_.forget_all();
  Io::DirectScope direct(io_);  // the new key file is flushed and renamed into place
  of.pos = Position::None;
  of.eof = of.bof = false;
  const bool duplicates = rebuild_keys(of);
  const platform::Access access =
      of.read_only ? platform::Access::ReadOnly : platform::Access::ReadWrite;
  const std::string kpath = path_of(d.key_name);
  if (int rc = KeyFile::open(io_, kpath, d.key, access, &of.key); rc != 0)
    fatal(rc, kpath, "reopen");
  error_ = duplicates ? err::kDuplicateKey : 0;
  if (observer_) observer_->keys_rebuilt(id);
}

int Engine::replace_memo_file(FileId id) {
  const FileDecl& d = decl_of(id);
  const std::string name = data_name(d);
  const std::string mpath = path_of(memo_name_of(d));
  if (d.memo_length == 0 || files_[idx(id)] || !fs_.exists(path_of(name))) {
    error_ = err::kFileNotFound;
    return -1;
  }
  if (int rc = recover(); rc != 0) {
    error_ = rc;
    return -1;
  }
  Io::DirectScope direct(io_);
  if (fs_.exists(mpath)) {
    const std::string kept = kept_memo_path(name);
    if (kept.empty()) {
      error_ = err::kAccessDenied;
      return -1;
    }
    if (int e = fs_.rename(mpath, kept); e != 0) {
      error_ = dos_code(e);
      return -1;
    }
  }
  const std::string new_mpath = path_of(with_extension(name, kNewMemoExt));
  {
    Io::RestartScope restart(io_);
    for (;;) {
      try {
        std::unique_ptr<platform::File> mf;
        if (int e = fs_.create(new_mpath, true, &mf); e != 0) {
          error_ = dos_code(e);
          return -1;
        }
        MemoFile::write_empty(io_, *mf, new_mpath);
        io_.sync(*mf, new_mpath);
        break;
      } catch (const RestartWork&) {}
    }
  }
  if (int e = fs_.rename(new_mpath, mpath); e != 0) fatal(dos_code(e), mpath, "rename");
  if (int e = fs_.sync_dir(mpath); e != 0) fatal(dos_code(e), mpath, "flush folder");
  // The records that had a note: their pointers now lead out of the empty file.
  int rc = open_file(id, false);
  if (rc != 0) {
    error_ = rc;
    return -1;
  }
  OpenFile& of = *files_[idx(id)];
  int notes = 0;
  const uint32_t slots = std::min(of.data->header().slots(), of.data->slots_in_file());
  for (uint32_t n = 1; n <= slots; ++n) {
    const DataFile::Prefix p = of.data->read_prefix(n);
    if (!p.deleted() && p.pointer != 0) ++notes;
  }
  files_[idx(id)].reset();
  error_ = 0;
  return notes;
}

std::string Engine::kept_memo_path(const std::string& name) {
  for (int i = 0; i < 100; ++i) {
    const char ext[] = {'.', 'M', char('0' + i / 10), char('0' + i % 10), '\0'};
    std::string kept = path_of(with_extension(name, ext));
    if (!fs_.exists(kept)) return kept;
  }
  return {};
}

uint32_t Engine::slot_count(FileId f) const {
  const OpenFile* of = files_[idx(f)].get();
  return of ? of->data->header().slots() : 0;
}

void Engine::repair_keys(OpenFile& of) {
  const Position pos = of.pos;
  const KeyEntry at = of.at;
  const bool eof = of.eof, bof = of.bof;
  const uint32_t current = of.current;
  BUILD(of.id);
  of.pos = pos;
  of.at = at;
  of.eof = eof;
  of.bof = bof;
  of.current = current;
}

void Engine::reopen(FileId f) {
  const int i = idx(f);
  if (!files_[i]) return;
  if (!io_.logging()) io_.flush_behind();
  std::unique_ptr<OpenFile> old = std::move(files_[i]);
  old.reset();
  io_.forget_all();
  int rc = open_file(f, true);
  if (rc != 0 && rc != err::kOpenedReadOnly) fatal(rc, path_of(data_name(decl_of(f))), "reopen");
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
  of.bof =
      of.key->entries() == 0 || (found && e.recno == of.key->first_record() && e.key != of.at.key);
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

void Engine::take_record(OpenFile& of, uint32_t n, const uint8_t* data, uint32_t memo_first,
                         std::string* key) {
  RecordBuffer& rec = *records_[idx(of.id)];
  std::memcpy(rec.data(), data, rec.size());
  data = rec.data();  // `data` may lie in a file's buffer that the memo read below reuses
  MemoBuffer& m = *memo_store_[idx(of.id)];
  if (of.memo) {
    of.memo->read(memo_first, m);
    of.saved_crc = crc16_arc(m.text().data(), m.length());
  }
  of.saved_blank = blank_key(of.decl, data);
  if (key) of.saved_key.swap(*key);
  else encode_key(of.decl, data, &of.saved_key);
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
  KeyEntry& e = of->step_entry;
  // An entry that leads to a deleted slot or to a record of another key value means a
  // damaged key file: it is rebuilt and the step taken again (the position is a key value,
  // so it means the same in the new file). A second such entry is beyond repair.
  for (int attempt = 0;; ++attempt) {
    if (!step(*of, forward, &e)) {
      (forward ? of->eof : of->bof) = true;
      of->current = 0;
      error_ = err::kRecordNotAvailable;
      return;
    }
    if (e.recno == 0 || e.recno > of->data->header().slots())
      fatal(err::kInvalidKeyFile, path_of(of->decl.key_name), "record number out of range");
    const uint8_t* data = nullptr;  // in the data file's slot buffer, until its next read
    DataFile::Prefix p = of->data->view_slot(e.recno, &data);
    if (!p.deleted()) {
      encode_key(of->decl, data, &of->check_key);
      if (of->check_key == e.key) {
        of->pos = Position::On;
        std::swap(of->at, e);  // both keep their storage for the next move
        take_record(*of, of->at.recno, data, p.pointer, &of->check_key);
        break;
      }
    }
    if (attempt > 0)
      fatal(err::kInvalidKeyFile, path_of(of->decl.key_name), "entry and record differ");
    repair_keys(*of);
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
  std::string& v = of.sought_key;
  encode_key(of.decl, buf, &v);
  KeyEntry& e = of.step_entry;  // scratch between steps: a GET may reuse it
  for (int attempt = 0;; ++attempt) {
    if (!of.key->find_equal(v, &e)) return;
    if (e.recno == 0 || e.recno > of.data->header().slots())
      fatal(err::kInvalidKeyFile, path_of(of.decl.key_name), "record number out of range");
    const uint8_t* data = nullptr;  // in the data file's slot buffer, until its next read
    DataFile::Prefix p = of.data->view_slot(e.recno, &data);
    if (!p.deleted()) {
      encode_key(of.decl, data, &of.check_key);
      if (of.check_key == e.key) {
        take_record(of, e.recno, data, p.pointer, &of.check_key);
        error_ = 0;
        return;
      }
    }
    // As in move(): the key file is damaged.
    if (attempt > 0)
      fatal(err::kInvalidKeyFile, path_of(of.decl.key_name), "entry and record differ");
    repair_keys(of);
    error_ = err::kRecordNotFound;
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

void Engine::begin() {
  if (in_transaction_) return;
  in_transaction_ = true;
  std::fill(std::begin(touched_), std::end(touched_), false);
  if (io_.logging()) io_.begin_capture();
}

void Engine::commit_io() {
  if (audit_ && audit_->pending()) audit_->write(io_);
  try {
    if (io_.capturing()) io_.commit();
  } catch (...) {
    // Stopped after the log record was flushed: the entries stand with the transaction, and
    // the chain goes on from them.
    if (audit_ && io_.incomplete()) audit_->committed();
    throw;
  }
  if (audit_) audit_->committed();
}

void Engine::commit() {
  if (!in_transaction_) return;
  commit_io();
  in_transaction_ = false;
  if (observer_) observer_->committed();
}

void Engine::rollback() {
  if (!in_transaction_) return;
  io_.discard();
  if (audit_) audit_->discard();
  in_transaction_ = false;
  if (!io_.logging()) return;  // written in place already: nothing to undo with
  // Its commit reached the log and was stopped while writing in place: the transaction is
  // durable and stands (the buffers already hold its state); the next open finishes the
  // writes from the log.
  if (io_.incomplete()) return;
  // The in-memory headers, free chains and key nodes of the changed file sets are read
  // again from the files, which never saw the transaction.
  io_.checkpoint();
  for (int i = 0; i < kFileCount; ++i) {
    if (!touched_[i] || !files_[i]) continue;
    OpenFile& was = *files_[i];
    const Position pos = was.pos;
    const KeyEntry at = was.at;
    const bool eof = was.eof, bof = was.bof;
    const uint32_t current = was.current;
    const std::string saved_key = was.saved_key;
    const bool saved_blank = was.saved_blank;
    const uint16_t saved_crc = was.saved_crc;
    const auto f = static_cast<FileId>(i);
    reopen(f);
    OpenFile& of = *files_[i];
    of.pos = pos;
    of.at = at;
    of.eof = eof;
    of.bof = bof;
    if (current != 0 && current <= of.data->header().slots() &&
        !of.data->read_prefix(current).deleted()) {
      of.current = current;
      of.saved_key = saved_key;
      of.saved_blank = saved_blank;
      of.saved_crc = saved_crc;
    }
    if (observer_) observer_->reset(f);
  }
}

OpenFile& Engine::writable(FileId f) {
  OpenFile& of = need_open(f);
  if (of.read_only) throw FatalError{err::kAccessDenied, EBADF, of.data->path(), "write"};
  if (in_transaction_) touched_[idx(f)] = true;
  return of;
}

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

  Change change(*this);
  uint32_t memo_first = 0;
  if (of.memo) memo_first = of.memo->write_new(memo, false);
  const uint32_t slot_no = n != 0 ? n : h.slots() + 1;
  of.data->write_slot(slot_no, {slot::kAdded, memo_first}, rec.data());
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
  const bool blank = blank_key(of.decl, rec.data());
  std::string key = encode_key(of.decl, rec.data());
  if (!blank) of.key->insert(key, slot_no);
  if (audit_) audit_->added(f, slot_no, rec.data());
  change.commit();

  of.current = slot_no;
  of.saved_key = std::move(key);
  of.saved_blank = blank;
  if (of.memo) of.saved_crc = crc16_arc(memo.text().data(), memo.length());
  error_ = 0;
  if (observer_) {
    observer_->changed(f, slot_no, rec, of.memo ? &memo : nullptr);
    if (change.own() || !in_transaction_) observer_->committed();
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
  if (audit_) audit_put(of, n, p.pointer, rec, memo);

  Change change(*this);
  uint32_t memo_first = p.pointer;
  uint16_t crc = 0;
  if (of.memo) {
    crc = crc16_arc(memo.text().data(), memo.length());
    if (crc != of.saved_crc) {
      std::vector<uint32_t> release;
      memo_first = memo_first == 0 ? of.memo->write_new(memo, false)
                                   : of.memo->rewrite(memo_first, memo, false, &release);
      of.memo->free_blocks(release);
    }
  }
  of.data->write_slot(n, {uint8_t(p.status | slot::kChanged), memo_first}, rec.data());
  if (key_changed) {
    stamp(of);
    of.data->write_header();
    if (!of.saved_blank) of.key->remove(of.saved_key, n);
    if (!blank) of.key->insert(key, n);
  }
  change.commit();

  of.saved_key = std::move(key);
  of.saved_blank = blank;
  of.saved_crc = crc;
  error_ = 0;
  if (observer_) {
    observer_->changed(f, n, rec, of.memo ? &memo : nullptr);
    if (change.own() || !in_transaction_) observer_->committed();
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
  if (audit_) {
    std::vector<uint8_t>& old = of.slot_data;
    old.resize(of.decl.data_length);
    of.data->read_slot(n, old.data());
    audit_->deleted(f, n, old.data());
  }
  Change change(*this);
  // The key entry first: a key file that lacks it halts before anything else is changed.
  if (!of.saved_blank) of.key->remove(of.saved_key, n);
  of.data->write_prefix(n, {uint8_t((p.status | slot::kDeleted) & ~slot::kHeld), h.free_head()});
  h.set_free_head(n);
  h.set_deleted(h.deleted() + 1);
  live_bounds_after_delete(of, n);
  stamp(of);
  of.data->write_header();
  if (of.memo && memo_first != 0)
    of.memo->free_blocks(of.memo->chain(memo_first, of.decl.memo_length));
  change.commit();

  of.current = 0;
  error_ = 0;
  if (observer_) {
    observer_->deleted(f, n);
    if (change.own() || !in_transaction_) observer_->committed();
  }
}

void Engine::audit_put(OpenFile& of, uint32_t n, uint32_t memo_first, const RecordBuffer& rec,
                       const MemoBuffer& memo) {
  std::vector<uint8_t>& old = of.slot_data;
  old.resize(of.decl.data_length);
  of.data->read_slot(n, old.data());
  if (!of.memo || crc16_arc(memo.text().data(), memo.length()) == of.saved_crc) {
    audit_->changed(of.id, n, old.data(), rec.data(), nullptr, nullptr);
    return;
  }
  MemoBuffer was(memo.length());
  of.memo->read(memo_first, was);
  audit_->changed(of.id, n, old.data(), rec.data(), &was.text(), &memo.text());
}

void Engine::audit_event(AuditTrail::Event e) {
  if (!audit_ || !audit_->is_open()) return;
  audit_->event(std::move(e));
  if (in_transaction_) return;
  Change change(*this);
  change.commit();
}

void Engine::scrub_free(FileId f) {
  OpenFile& of = writable(f);
  Change change(*this);
  const DataHeader& h = of.data->header();
  RecordBuffer blank(of.decl);
  // The free chain of slots, bounded by the slot count (a loop in a damaged chain ends it).
  uint32_t k = h.free_head();
  for (uint32_t steps = 0; k != 0 && k <= h.slots() && steps < h.slots(); ++steps) {
    std::vector<uint8_t>& data = of.slot_data;
    data.resize(of.decl.data_length);
    const DataFile::Prefix p = of.data->read_slot(k, data.data());
    if (!p.deleted()) break;
    if (std::memcmp(data.data(), blank.data(), data.size()) != 0)
      of.data->write_slot(k, p, blank.data());
    k = p.pointer;
  }
  if (of.memo) of.memo->blank_free_blocks();
  change.commit();
}

void Engine::erase_log() {
  if (!io_.logging() || in_transaction_) return;
  io_.checkpoint();
  log_.erase();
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

void Engine::scan(FileId f, const std::function<void(uint32_t, const uint8_t*)>& visit) {
  OpenFile* of = files_[idx(f)].get();
  if (!of) return;
  const uint32_t slots = of->data->header().slots();
  const uint32_t len = of->data->record_length();
  const uint32_t per_read = std::max<uint32_t>(1, uint32_t(kBuildReadBytes / len));
  const uint64_t base = of->data->header().data_offset();
  std::vector<uint8_t> buf;
  for (uint32_t first = 1; first <= slots; first += per_read) {
    const uint32_t count = std::min(per_read, slots - first + 1);
    buf.resize(size_t(count) * len);
    if (io_.read(of->data->file(), of->data->path(), base + uint64_t(first - 1) * len, buf.data(),
                 buf.size(), err::kInvalidDataFile) != buf.size())
      fatal(err::kInvalidDataFile, of->data->path(), "short slot");
    for (uint32_t k = 0; k < count; ++k) {
      const uint8_t* s = buf.data() + size_t(k) * len;
      if (!(s[0] & slot::kDeleted)) visit(first + k, s + kSlotPrefix);
    }
  }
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

size_t Engine::cache_bytes() const {
  size_t n = 0;
  for (const auto& of : files_)
    if (of && of->key) n += of->key->cache_bytes();
  return n;
}

}  // namespace corvane::storage
