// The audit trail CORVANE.AUD: who added, changed, deleted, printed, exported, validated
// and purged what, kept beside the six file sets as a chain of entries that proves itself.
//
// Layout: UTF-8 text, one entry per line, each line ended by one LF (0x0A). The fields of a
// line are separated by one TAB (0x09); there are always eight:
//   1 seq      decimal, 1 for the first entry and one more for each entry after it
//   2 time     the local time of the entry, YYYY-MM-DDTHH:MM:SS
//   3 officer  the login name of the effective user (the system's login is the proof of who)
//   4 event    ADD PUT DELETE RENAME CASCADE BATCH START END PRINT EXPORT IMPORT REBUILD
//              REPAIR VALIDATE PURGE FIND VIEW
//   5 subject  the subject's name without its trailing blanks; empty when none
//   6 details  words KEY=VALUE separated by one blank, e.g.
//                file=CONTACTS.DAT rec=12
//                salt=9f3c...(16 hex) CON:OFFICER=<32 hex>><32 hex>   (a PUT: old>new)
//                deleted=SUBJECT.DAT:1,CONTACTS.DAT:3                 (counts of a cascade)
//              empty when none
//   7 prev     64 hex digits: field 8 of the entry before; in the first entry 32 random bytes,
//              the chain's start
//   8 hash     64 hex digits: the SHA-256 of the line's bytes before this field (fields 1 to
//              7 with the TAB after each)
// Text from the records and from the user is escaped in fields 5 and 6: a byte below 0x20,
// TAB, DEL, the backslash and (in field 6) the blank are written \xHH. Record text (code page
// 437) is written as UTF-8.
//
// No record content beyond the subject's name is kept: a changed field is named, and its old
// and new values appear only as salted hashes, the first 16 bytes of
// SHA-256(salt, field name, 0x00, the stored bytes of the value) in hex, the salt 8 random
// bytes of the entry's own. So an entry can prove a value without keeping it, and a purge
// leaves no text of the purged records here.
//
// Chain: every entry names the hash of the one before, so a byte changed, an entry removed,
// inserted or moved breaks the chain at that entry (a changed byte in the last entry breaks
// its own hash). A cut tail is found only against a head kept elsewhere (--head-was).
//
// Writing: the program never edits or truncates the file. An entry is laid at the file's end
// through the engine's Io, inside the transaction of the change it describes, so that the
// engine's log carries both to the disk together (the log names this file like any other).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "storage/declarations.h"
#include "storage/io.h"

namespace corvane::storage {

inline constexpr std::string_view kAuditName = "CORVANE.AUD";
inline constexpr size_t kAuditFields = 8;
inline constexpr size_t kAuditHashHex = 64;

// One entry as read back.
struct AuditEntry {
  uint64_t seq = 0;
  std::string time;  // YYYY-MM-DDTHH:MM:SS
  std::string officer;
  std::string event;
  std::string subject;  // unescaped
  std::string details;  // as written (escaped)
  std::string prev;
  std::string hash;
  // The value of KEY in the details, unescaped; empty when absent.
  std::string detail(std::string_view key) const;
};

// What a walk over the file found.
struct AuditCheck {
  bool whole = true;
  uint64_t entries = 0;  // the whole entries read
  uint64_t bad_seq = 0;  // the entry (its number in the file, from 1) that does not match
  std::string reason;    // why, in a few words
  std::string head;      // hash of the last whole entry; empty when none
  uint64_t end = 0;      // bytes of the whole entries
};

// Parses one line (without its LF); false when it has not the eight fields.
bool parse_audit_line(std::string_view line, AuditEntry* out);

// Reads every entry of the audit file at path, oldest first, checking the chain as it goes.
// `visit` (may be empty) sees each whole entry that matches. The walk stops at the first
// entry that does not match. A missing file is an empty, whole trail.
AuditCheck walk_audit(platform::FileSystem& fs, const std::string& path,
                      const std::function<void(const AuditEntry&)>& visit = {});

// Field text for an entry: code page 437 record text as UTF-8, trailing blanks dropped.
std::string audit_text(std::string_view cp437);
// Escapes a value for the details field (see the layout above).
std::string audit_value(std::string_view utf8);

// The officer running this process: the login name of the effective user, from the system's
// user database (never from the environment, which anyone can set); "uid N" when it has none.
std::string effective_login();

// The trail of a running program or tool. One per folder at a time.
class AuditTrail {
 public:
  struct Event {
    std::string event;
    std::string subject;  // UTF-8
    std::string details;  // words KEY=VALUE, values escaped with audit_value
  };

  // clock: the time of the entries (null: the host's). officer: who (see effective_login).
  AuditTrail(std::string officer, platform::Clock* clock);
  ~AuditTrail();
  AuditTrail(const AuditTrail&) = delete;
  AuditTrail& operator=(const AuditTrail&) = delete;

  // Checks every entry of dir/CORVANE.AUD and opens it for appending, denying write to
  // others (a missing file is made at the first entry). When the check fails the trail is
  // not opened and the result says where. REQUIRES: a log a crash left has been replayed
  // (Engine::recover_log). fs must outlive the trail.
  AuditCheck open(platform::FileSystem& fs, const std::string& dir);
  bool is_open() const { return open_; }
  void close() noexcept;
  const std::string& officer() const { return officer_; }
  // Hash of the last entry written (empty before the first).
  const std::string& head() const { return head_; }

  // ---- From the engine: each change, queued until its transaction commits ----
  void added(FileId f, uint32_t recno, const uint8_t* rec);
  // old_memo/new_memo: the notes when they differ (null otherwise).
  void changed(FileId f, uint32_t recno, const uint8_t* old_rec, const uint8_t* new_rec,
               const std::string* old_memo, const std::string* new_memo);
  void deleted(FileId f, uint32_t recno, const uint8_t* old_rec);
  // An event of its own, written after the changes queued with it.
  void event(Event e);
  // The changes of the open transaction are written as this one entry, with their counts
  // (an import, a purge), in place of the entry they would make.
  void label(Event e);

  bool pending() const {
    return !ops_.empty() || !events_.empty() || label_.has_value() || counted_;
  }
  // Lays the queued entries at the end of the file through io (inside its capture when one
  // is open). Throws FatalError (a write the device error box could not make).
  void write(Io& io);
  // The entries written are durable: the chain goes on from them.
  void committed();
  // The transaction was given up: what was queued or written for it is forgotten.
  void discard() noexcept;

 private:
  struct Op {
    char kind;  // 'A' add, 'P' put, 'D' delete
    FileId file;
    uint32_t recno;
    std::string subject;
    std::string details;   // the PUT's fields and hashes
    std::string old_name;  // a PUT of a subject whose name changed: the name before
  };
  std::string line(const Event& e, const std::string& prev);
  std::string group_entry(Event* out);

  std::string officer_;
  platform::Clock* clock_;
  std::string path_;
  platform::FileSystem* fs_ = nullptr;
  bool open_ = false;
  std::unique_ptr<platform::File> file_;
  uint64_t seq_ = 0, end_ = 0;  // committed
  std::string head_;
  uint64_t pending_seq_ = 0, pending_end_ = 0;
  std::string pending_head_;
  bool written_ = false;
  bool counted_ = false;
  // Counts of the changes queued, by kind (add, put, delete) and file; the changes
  // themselves are kept only while no label is set (a labelled import of millions of
  // records keeps its counts alone).
  uint32_t counts_[3][kFileCount] = {};
  void count(char kind, FileId f);
  std::vector<Op> ops_;
  std::vector<Event> events_;
  std::optional<Event> label_;
};

// Writes one entry of a tool that holds the folder (an export, a key file rebuild) as a
// transaction of its own through the folder's log, with the user's login as the officer.
// False, with the reason in *why, when the trail does not verify or cannot be written, or
// when a crashed run's log waits in the folder (tools leave it to the program's start).
bool append_audit_entry(platform::FileSystem& fs, const std::string& dir, AuditTrail::Event e,
                        std::string* why);

}  // namespace corvane::storage
