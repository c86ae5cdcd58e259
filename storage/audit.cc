/*
 * Keeps a chain of text entries about record changes: it formats and hashes new ones, and reads
 * the file back to check them. A change is queued as an Op with its counts, or as counts alone
 * once a label is set. write() folds that queue into one group entry, puts the separate events
 * after it and hands the bytes to the engine's Io. The pending_ members carry the chain through a
 * write; committed() makes them the standing number, end and head, while discard() leaves those
 * three as they were. open() must come first, since it takes them from walk_audit().
 */
#include "storage/audit.h"

#include <openssl/rand.h>
#include <openssl/sha.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/errors.h"
#include "platform/cp437.h"
#include "storage/engine.h"

namespace corvane::storage {
namespace {

constexpr size_t kReadChunk = size_t(1) << 20;
constexpr size_t kMaxLine = size_t(1) << 20;  // far beyond any entry the program writes
// Counts of raw bytes, two hex digits to the byte: a salt is 16 digits, a value's hash 32, and the
// random start 64, the length is_hex64() asks of the first entry's prev as well.
constexpr size_t kSaltBytes = 8, kValueHashBytes = 16, kStartBytes = 32;
constexpr const char* kHex = "0123456789abcdef";

std::string hex(const uint8_t* p, size_t n) {
  std::string s(2 * n, '0');
  for (size_t i = 0; i < n; ++i) {
    s[2 * i] = kHex[p[i] >> 4];
    s[2 * i + 1] = kHex[p[i] & 15];
  }
  return s;
}

std::string sha256_hex(std::string_view bytes) {
  uint8_t md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), md);
  return hex(md, sizeof md);
}

// Random bytes from the system's generator (through libcrypto); fatal when it has none.
std::string random_hex(size_t n) {
  std::vector<uint8_t> b(n);
  if (RAND_bytes(b.data(), int(n)) != 1) throw FatalError{err::kAccessDenied, 0, "", "random"};
  return hex(b.data(), n);
}

// Lower case alone passes, as hex() writes it: hashes are compared as text, so they need a single
// spelling.
bool is_hex64(std::string_view s) {
  if (s.size() != kAuditHashHex) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Escapes the bytes a field may not hold as they are.
std::string escape(std::string_view s, bool blank_too) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    // Unsigned, because a plain char may be negative: a UTF-8 byte would then count as below 0x20
    // and be escaped.
    const auto c = static_cast<unsigned char>(ch);
    // TAB and LF lie below 0x20, so escaped text can neither split a field nor end a line. The
    // backslash is escaped too, or text that happens to read \x41 would come back from unescape()
    // as A.
    if (c < 0x20 || c == 0x7F || c == '\\' || (blank_too && c == ' ')) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // All four characters must be there and both digits valid, or the backslash is copied as it
    // stands. For \x20 the digits give 2 * 16 + 0 = 32, a blank.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && hex_digit(s[i + 2]) >= 0 &&
        hex_digit(s[i + 3]) >= 0) {
      out += char(hex_digit(s[i + 2]) * 16 + hex_digit(s[i + 3]));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string record_name(const uint8_t* rec) {
  // Every file's first field is the subject's name, 30 bytes at offset 0.
  return audit_text(std::string_view(reinterpret_cast<const char*>(rec), 30));
}

std::string time_text(platform::Clock* clock) {
  const platform::LocalTime t = clock ? clock->now() : platform::SystemClock().now();
  char b[32];
  // The remainders hold the year to four digits and the rest to two, so the text is 19 characters
  // and fits b.
  std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d", t.year % 10000, t.month % 100,
                t.day % 100, t.hour % 100, t.minute % 100, t.second % 100);
  return b;
}

// Hashes salt, field name, a zero byte and the value, and keeps the first 16 bytes. The zero byte
// marks where the name ends, so that name AB with value C differs from name A with value BC. The
// salt goes in as the hex text written in the entry, not as raw bytes; a check of a value must do
// the same.
std::string value_hash(std::string_view salt, std::string_view field, std::string_view value) {
  std::string m(salt);
  m += field;
  m += '\0';
  m += value;
  uint8_t md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const uint8_t*>(m.data()), m.size(), md);
  return hex(md, kValueHashBytes);
}

std::string_view data_file_name(FileId f) { return decl_of(f).data_name; }

}  // namespace

std::string AuditEntry::detail(std::string_view key) const {
  std::string_view d = details;
  while (!d.empty()) {
    const size_t sp = d.find(' ');
    std::string_view word = d.substr(0, sp);
    // The '=' must follow the key at once, so "rec" does not match a word record=1. Cutting at
    // blanks works because audit_value() escapes those inside a value. The first match wins.
    if (word.size() > key.size() && word.substr(0, key.size()) == key && word[key.size()] == '=')
      return unescape(word.substr(key.size() + 1));
    if (sp == std::string_view::npos) break;
    d.remove_prefix(sp + 1);
  }
  return {};
}

// Cuts seven fields at their TABs and takes the rest as the eighth, which may hold no TAB. *out is
// filled before the two hashes are checked, so after false its content means nothing.
bool parse_audit_line(std::string_view line, AuditEntry* out) {
  std::string_view f[kAuditFields];
  size_t n = 0;
  while (n < kAuditFields) {
    const size_t tab = line.find('\t');
    if (n + 1 == kAuditFields) {
      if (tab != std::string_view::npos) return false;
      f[n++] = line;
      break;
    }
    if (tab == std::string_view::npos) return false;
    f[n++] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  // Nineteen digits are at most 9999999999999999999, which fits 64 bits, so the sum below cannot
  // overflow.
  if (n != kAuditFields || f[0].empty() || f[0].size() > 19) return false;
  uint64_t seq = 0;
  for (char c : f[0]) {
    if (c < '0' || c > '9') return false;
    seq = seq * 10 + uint64_t(c - '0');
  }
  if (f[6].substr(0, 5) != "prev=" || f[7].substr(0, 5) != "hash=") return false;
  out->seq = seq;
  out->time = f[1];
  out->officer = f[2];
  out->event = f[3];
  out->subject = unescape(f[4]);
  out->details = f[5];
  out->prev = f[6].substr(5);
  out->hash = f[7].substr(5);
  return is_hex64(out->prev) && is_hex64(out->hash);
}

AuditCheck walk_audit(platform::FileSystem& fs, const std::string& path,
                      const std::function<void(const AuditEntry&)>& visit) {
  AuditCheck c;
  if (!fs.exists(path)) return c;
  std::unique_ptr<platform::File> f;
  // A file that is there but will not open is reported as failing at entry 1, unlike a missing
  // one, which counts as whole and empty.
  if (int e = fs.open(path, platform::Access::ReadOnly, false, &f); e != 0) {
    c.whole = false;
    c.bad_seq = 1;
    c.reason = std::string("cannot be read: ") + std::strerror(e);
    return c;
  }
  // entries, head and end keep describing the part that matched: after three good entries a bad
  // fourth gives entries 3 and bad_seq 4.
  auto fail = [&](std::string why) {
    c.whole = false;
    c.bad_seq = c.entries + 1;
    c.reason = std::move(why);
    return c;
  };
  std::string buf;
  uint64_t size = 0;
  if (f->size(&size) != 0) size = kReadChunk;
  // A 600-byte file gets a 600-byte buffer, a larger one is read 1 MiB at a time. The size merely
  // picks the buffer; reading goes on until a read returns nothing. The lower bound of 1 keeps the
  // buffer from being empty.
  std::vector<char> chunk(size_t(std::clamp<uint64_t>(size, 1, kReadChunk)));
  uint64_t at = 0;
  size_t from = 0;
  AuditEntry e;
  for (;;) {
    size_t got = 0;
    if (int err = f->read_at(at, chunk.data(), chunk.size(), &got); err != 0)
      return fail(std::string("cannot be read: ") + std::strerror(err));
    at += got;
    // Drops the lines already checked and keeps the start of one that runs on into the next chunk.
    buf.erase(0, from);
    from = 0;
    buf.append(chunk.data(), got);
    for (;;) {
      const size_t lf = buf.find('\n', from);
      if (lf == std::string::npos) {
        // No entry is this long: damage, not a line still to be read in full.
        if (buf.size() - from > kMaxLine) return fail("not an entry");
        break;
      }
      std::string_view line(buf.data() + from, lf - from);
      if (!parse_audit_line(line, &e)) return fail("not an entry");
      if (e.seq != c.entries + 1) return fail("entry number " + std::to_string(e.seq));
      // The first entry has none before it, so its prev is held to its form alone.
      if (c.entries > 0 && e.prev != c.head) return fail("does not follow the entry before");
      // The parse has shown that the line ends in "hash=" and 64 digits, so this cannot go below
      // zero. The TAB before "hash=" stays within the hashed bytes, as in AuditTrail::line().
      const size_t body = line.size() - kAuditHashHex - 5;  // up to "hash="
      if (sha256_hex(line.substr(0, body)) != e.hash) return fail("hash does not match");
      c.head = e.hash;
      ++c.entries;
      c.end += line.size() + 1;
      // e is used again for the next line, so a visitor that wants to keep an entry must copy it.
      if (visit) visit(e);
      from = lf + 1;
    }
    if (got == 0) break;
  }
  // Bytes left over have no LF after them: the last entry was not written to its end.
  if (from != buf.size()) return fail("cut short");
  return c;
}

// Trailing zero bytes go as well as blanks. Control characters inside the text pass through, so
// the result still needs escape() before it goes into a line.
std::string audit_text(std::string_view cp437) {
  size_t n = cp437.size();
  while (n > 0 && (cp437[n - 1] == ' ' || cp437[n - 1] == '\0')) --n;
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<uint8_t>(cp437[i]);
    if (c < 0x80) out += char(c);
    else platform::append_utf8(out, platform::cp437_to_unicode(c));
  }
  return out;
}

std::string audit_value(std::string_view utf8) { return escape(utf8, true); }

// Returns the name already escaped, because line() writes the officer as given. A failed lookup, a
// missing user or an empty name gives the number instead, such as uid\x20501.
std::string effective_login() {
  const uid_t uid = geteuid();
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name &&
      *found->pw_name)
    return escape(found->pw_name, true);
  return "uid\\x20" + std::to_string(uid);
}

AuditTrail::AuditTrail(std::string officer, platform::Clock* clock)
    : officer_(std::move(officer)), clock_(clock) {}
AuditTrail::~AuditTrail() = default;

// Checks the whole file before opening it for writing. If either step fails, open_ stays false and
// write() drops what is queued. With no file yet, file_ stays null and write() makes it.
AuditCheck AuditTrail::open(platform::FileSystem& fs, const std::string& dir) {
  close();
  path_ = dir.empty() ? std::string(kAuditName)
                      : dir + (dir.back() == '/' ? "" : "/") + std::string(kAuditName);
  AuditCheck c = walk_audit(fs, path_);
  if (!c.whole) return c;
  if (fs.exists(path_)) {
    if (int e = fs.open(path_, platform::Access::ReadWrite, true, &file_); e != 0) {
      c.whole = false;
      c.bad_seq = c.entries + 1;
      c.reason = std::string("cannot be written: ") + std::strerror(e);
      return c;
    }
  }
  fs_ = &fs;
  open_ = true;
  seq_ = c.entries;
  end_ = c.end;
  head_ = c.head;
  return c;
}

void AuditTrail::close() noexcept {
  file_.reset();
  open_ = false;
  discard();
}

void AuditTrail::count(char kind, FileId f) {
  // Rows are 0 for adds, 1 for puts and 2 for deletes, the order of the words in group_entry().
  ++counts_[kind == 'A' ? 0 : kind == 'P' ? 1 : 2][int(f)];
  counted_ = true;
}

void AuditTrail::added(FileId f, uint32_t recno, const uint8_t* rec) {
  count('A', f);
  if (!label_) ops_.push_back({'A', f, recno, record_name(rec), {}, {}});
}

// Compares the stored bytes field by field, then the notes, and builds the names and the old>new
// hashes side by side under one salt. Two changed fields A and B give fields=A,B salt=...
// A=old>new B=old>new, with hashes for the values. A put that changes nothing is still queued,
// with no details.
void AuditTrail::changed(FileId f, uint32_t recno, const uint8_t* old_rec, const uint8_t* new_rec,
                         const std::string* old_memo, const std::string* new_memo) {
  count('P', f);
  if (label_) return;
  const FileDecl& d = decl_of(f);
  const std::string salt = random_hex(kSaltBytes);
  std::string names, hashes;
  auto one = [&](std::string_view field, std::string_view was, std::string_view now) {
    if (!names.empty()) names += ',';
    names += field;
    hashes += ' ';
    hashes += field;
    hashes += '=';
    hashes += value_hash(salt, field, was);
    hashes += '>';
    hashes += value_hash(salt, field, now);
  };
  for (const FieldDecl& fd : d.fields) {
    std::string_view was(reinterpret_cast<const char*>(old_rec) + fd.offset, fd.width);
    std::string_view now(reinterpret_cast<const char*>(new_rec) + fd.offset, fd.width);
    if (was != now) one(fd.name, was, now);
  }
  if (old_memo && new_memo && *old_memo != *new_memo) {
    const std::string field = std::string(d.prefix) + ":" + std::string(d.memo_field);
    one(field, *old_memo, *new_memo);
  }
  Op op{'P', f, recno, record_name(new_rec), {}, {}};
  if (!names.empty()) op.details = "fields=" + names + " salt=" + salt + hashes;
  const std::string was = record_name(old_rec);
  // In other files a changed name shows as a hashed field alone; old_name is what lets
  // group_entry() tell a rename.
  if (f == FileId::Subject && was != op.subject) op.old_name = was;
  ops_.push_back(std::move(op));
}

void AuditTrail::deleted(FileId f, uint32_t recno, const uint8_t* old_rec) {
  count('D', f);
  if (!label_) ops_.push_back({'D', f, recno, record_name(old_rec), {}, {}});
}

void AuditTrail::event(Event e) { events_.push_back(std::move(e)); }
void AuditTrail::label(Event e) { label_ = std::move(e); }

// The one entry of the changes queued: the change itself when there is one, else a
// cascade, a rename or a batch with the counts per file.
std::string AuditTrail::group_entry(Event* out) {
  // A lone change keeps its own event: a subject deleted by itself is DELETE, not CASCADE, and one
  // renamed by itself is PUT with a from= word.
  if (ops_.size() == 1 && !label_) {
    const Op& op = ops_[0];
    out->event = op.kind == 'A' ? "ADD" : op.kind == 'P' ? "PUT" : "DELETE";
    out->subject = op.subject;
    out->details =
        "file=" + std::string(data_file_name(op.file)) + " rec=" + std::to_string(op.recno);
    if (!op.old_name.empty()) out->details += " from=" + audit_value(op.old_name);
    if (!op.details.empty()) out->details += " " + op.details;
    return out->event;
  }
  // The first change to a subject gives the group its name and its kind. A put from GARCIA ROSA to
  // GARCIA R followed by a put of her contact gives RENAME, from=GARCIA\x20ROSA and
  // changed=SUBJECT.DAT:1,CONTACTS.DAT:1.
  const Op* subject_op = nullptr;
  for (const Op& op : ops_) {
    if (op.file == FileId::Subject && !subject_op) subject_op = &op;
  }
  if (label_) {
    *out = *label_;
  } else if (subject_op && subject_op->kind == 'D') {
    out->event = "CASCADE";
  } else if (subject_op && subject_op->kind == 'P' && !subject_op->old_name.empty()) {
    out->event = "RENAME";
  } else {
    out->event = "BATCH";
  }
  // A label's own subject stands; one without takes that of a subject change queued before the
  // label was set.
  if (out->subject.empty() && subject_op) out->subject = subject_op->subject;
  if (!label_ && subject_op && !subject_op->old_name.empty())
    out->details = "from=" + audit_value(subject_op->old_name);
  const char* kinds[3] = {"added", "changed", "deleted"};
  // Counts come from counts_ rather than ops_, since changes made under a label are not in ops_.
  // Kinds and files without changes are left out.
  for (int kind = 0; kind < 3; ++kind) {
    std::string words;
    for (int file = 0; file < kFileCount; ++file)
      if (counts_[kind][file] != 0)
        words += (words.empty() ? "" : ",") + std::string(data_file_name(FileId(file))) + ":" +
                 std::to_string(counts_[kind][file]);
    if (!words.empty())
      out->details += (out->details.empty() ? "" : " ") + std::string(kinds[kind]) + "=" + words;
  }
  return out->event;
}

// Builds one line and moves pending_seq_ and pending_head_ on, so the next call in the same
// write() follows this one. Event and details go in as given: they must hold no TAB or LF, and
// values in the details must have been through audit_value().
std::string AuditTrail::line(const Event& e, const std::string& prev) {
  std::string l = std::to_string(pending_seq_ + 1);
  l += '\t';
  l += time_text(clock_);
  l += '\t';
  l += officer_;
  l += '\t';
  l += e.event;
  l += '\t';
  l += escape(e.subject, false);
  l += '\t';
  l += e.details;
  l += "\tprev=";
  l += prev;
  l += '\t';
  // Taken before "hash=" is added, over the same bytes walk_audit() hashes again.
  const std::string h = sha256_hex(l);
  l += "hash=";
  l += h;
  l += '\n';
  pending_head_ = h;
  ++pending_seq_;
  return l;
}

// Turns the queue into lines and lays them down in one piece. It starts from the committed number,
// end and head, so committed() or discard() must come between two writes, or the second would
// start at the same place as the first.
void AuditTrail::write(Io& io) {
  if (!open_ || !pending()) {
    discard();
    return;
  }
  pending_seq_ = seq_;
  pending_end_ = end_;
  pending_head_ = head_;
  std::string bytes;
  if (!ops_.empty() || label_ || counted_) {
    Event g;
    group_entry(&g);
    bytes += line(g, pending_head_.empty() ? random_hex(kStartBytes) : pending_head_);
  }
  for (const Event& e : events_)
    bytes += line(e, pending_head_.empty() ? random_hex(kStartBytes) : pending_head_);
  // Emptied before the disk is touched, so a throw below leaves nothing queued for the next
  // transaction.
  ops_.clear();
  events_.clear();
  label_.reset();
  std::fill(&counts_[0][0], &counts_[0][0] + 3 * kFileCount, 0u);
  counted_ = false;
  if (!file_) {  // the first entry: the file is made empty, then written like any other
    if (int e = fs_->create(path_, true, &file_); e != 0) {
      file_.reset();
      throw FatalError{dos_code(e), e, path_, "create"};
    }
    // The new name in the folder is flushed before the first bytes go in.
    if (int e = fs_->sync_dir(path_); e != 0)
      throw FatalError{dos_code(e), e, path_, "flush folder"};
  }
  io.write(*file_, path_, pending_end_, bytes.data(), bytes.size());
  pending_end_ += bytes.size();
  written_ = true;
}

void AuditTrail::committed() {
  // Without a write the pending values are left from an earlier transaction, perhaps one given up,
  // and must not be taken over.
  if (!written_) return;
  seq_ = pending_seq_;
  end_ = pending_end_;
  head_ = pending_head_;
  written_ = false;
}

// Leaves seq_, end_ and head_ alone, so the next entry takes the number the dropped one would have
// had: after entry 1 and a rollback, the next is 2.
void AuditTrail::discard() noexcept {
  std::fill(&counts_[0][0], &counts_[0][0] + 3 * kFileCount, 0u);
  counted_ = false;
  ops_.clear();
  events_.clear();
  label_.reset();
  written_ = false;
}

bool append_audit_entry(platform::FileSystem& fs, const std::string& dir, AuditTrail::Event e,
                        std::string* why) {
  // The tools never replay a crashed run's log (the program does, at its next start).
  const std::string log = dir + "/" + std::string(kLogName);
  if (fs.exists(log)) {
    *why = std::string(kLogName) + " of a run that did not end is waiting: start the program once";
    return false;
  }
  // Declared before db and so destroyed after it, since the engine is given a pointer to the
  // trail.
  AuditTrail trail(effective_login(), nullptr);
  Engine db(fs, dir, nullptr);
  try {
    if (int rc = db.recover_log(); rc != 0) {
      *why = std::string(kLogName) + ": " + std::string(error_text(rc));
      return false;
    }
    // Comes after recover_log(), which open() requires, and before set_audit(), so the engine
    // never gets a trail that failed its check.
    const AuditCheck c = trail.open(fs, dir);
    if (!c.whole) {
      *why = std::string(kAuditName) + ": entry " + std::to_string(c.bad_seq) +
             " does not match (" + c.reason + ")";
      return false;
    }
    db.set_audit(&trail);
    db.audit_event(std::move(e));
    // Success is reported after this returns; a FatalError from here or from audit_event() ends in
    // the catch, with the file and the reason in *why.
    db.close_all();
    db.set_audit(nullptr);
    return true;
  } catch (const FatalError& f) {
    *why = f.file + ": " + std::string(error_text(f.code));
    db.set_audit(nullptr);
    return false;
  }
}

}  // namespace corvane::storage
