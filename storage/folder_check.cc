// The folder check; see check.h. The byte layouts checked here: storage/data_format.h,
// storage/memo_format.h, storage/key_node.h.
#include "storage/folder_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/bytes.h"
#include "base/text.h"
#include "storage/data_format.h"
#include "storage/declarations.h"
#include "storage/engine.h"
#include "storage/key_check.h"
#include "storage/key_node.h"
#include "storage/memo_format.h"
#include "storage/set_move.h"
#include "storage/write_log.h"

namespace corvane::check {
namespace {

using storage::FieldType;
using storage::FileDecl;

// The formats' constants, by the short names used here.
constexpr size_t kHeader = storage::kHeaderSize, kFieldDesc = storage::kFieldDescSize,
                 kKeyDesc = storage::kKeyDescSize, kComponentDesc = storage::kKeyComponentSize;
constexpr size_t kSlotPrefix = storage::kSlotPrefix;
constexpr uint16_t kDataSignature = storage::kDataSignature,
                   kMemoSignature = storage::kMemoSignature;
constexpr uint16_t kAttrMemo = storage::attr::kMemo, kAttrReuse = storage::attr::kReuse,
                   kAttrCreate = storage::attr::kCreate;
constexpr uint8_t kDeleted = storage::slot::kDeleted, kAdded = storage::slot::kAdded,
                  kChanged = storage::slot::kChanged;
constexpr size_t kMemoHeader = storage::kMemoHeaderSize, kMemoBlock = storage::kMemoBlockSize,
                 kMemoText = storage::kMemoBlockText;
// The limit holds for each file of a set on its own.
constexpr size_t kProblemsPerFile = 100;
constexpr size_t kReadChunk = 1 << 16;

// Cuts or space-fills to exactly n characters, the form in which the header and descriptors hold
// names: "RECORD" with n = 12 becomes RECORD and six spaces.
std::string padded(std::string_view s, size_t n) {
  std::string out(s.substr(0, n));
  out.resize(n, ' ');
  return out;
}
std::string text(const uint8_t* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}
std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}
// A 64-bit FNV-1a hash. One hash for each record stands in for its key value, so check_keys can
// compare the key file's entries without every key being held in memory.
uint64_t fnv1a(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The key value of a record, encoded as the key file stores it; empty when it is blank.
std::string key_of(const FileDecl& d, const uint8_t* rec) {
  std::string out;
  // Stays true only while every component is blank. One non-space character or nonzero number
  // gives the record a key, and its blank components are then encoded along with the rest.
  bool blank = true;
  for (unsigned c = 0; c < d.key.component_count; ++c) {
    const auto& f = d.fields[d.key.components[c]];
    const uint8_t* p = rec + f.offset;
    if (f.type == FieldType::String) {
      for (unsigned i = 0; i < f.width; ++i) {
        uint8_t ch = p[i];
        if (ch != ' ') blank = false;
        // Folded as the key flags ask, because the comparison is by hash, where "Ab" and "AB"
        // would differ.
        if (d.key.flags & storage::keyflag::kCaseInsensitive) ch = uint8_t(ascii_upper(char(ch)));
        out.push_back(char(ch));
      }
    } else if (f.type == FieldType::Long) {
      if (p[0] | p[1] | p[2] | p[3]) blank = false;
      // High byte first with the sign bit flipped, so that comparing bytes gives numeric order: 1
      // becomes 80 00 00 01 and -1 becomes 7F FF FF FF.
      for (int i = 3; i >= 0; --i) out.push_back(char(i == 3 ? p[i] ^ 0x80 : p[i]));
    } else if (f.type == FieldType::Real) {
      double v;
      std::memcpy(&v, p, 8);
      if (v != 0.0) blank = false;
      // The same idea for a double: a positive value gets its top bit set, a negative one has
      // every bit inverted so that larger magnitudes sort lower. 1.0 (3F F0 ...) begins BF F0, and
      // -1.0 (BF F0 ...) begins 40 0F.
      bool neg = p[7] & 0x80;
      for (int i = 7; i >= 0; --i) {
        uint8_t b = neg ? uint8_t(~p[i]) : p[i];
        if (i == 7 && !neg) b |= 0x80;
        out.push_back(char(b));
      }
    } else {  // decimal
      // The high half of the first byte, whose top bit is the sign, is left out of the test, so a
      // zero with the sign set is blank too.
      if ((p[0] & 0x0F) || std::any_of(p + 1, p + f.width, [](uint8_t b) { return b != 0; }))
        blank = false;
      bool neg = p[0] & 0x80;
      // A decimal is already stored high byte first, so it is walked forwards: 01 23 becomes 81
      // 23, and the negative 81 23 becomes 7E DC.
      for (unsigned i = 0; i < f.width; ++i) {
        uint8_t b = neg ? uint8_t(~p[i]) : p[i];
        if (i == 0 && !neg) b |= 0x80;
        out.push_back(char(b));
      }
    }
  }
  return blank ? std::string() : out;
}

// Checks one file set. check_data must run first and succeed, because it fills the tables by slot
// that check_memo and check_keys read. The tables are indexed by record number from 1, with entry
// 0 unused. An object is good for one run, as its counts are not reset, and it refers to the
// declaration and the report, which must outlive it.
class SetCheck {
 public:
  SetCheck(platform::FileSystem& fs, const std::string& dir, const FileDecl& d, FolderReport& rep)
      : fs_(fs), d_(d), rep_(rep), dir_(dir), data_name_(d.data_name), key_name_(d.key_name),
        memo_name_(d.memo_name), data_path_(join_path(dir, d.data_name)),
        key_path_(join_path(dir, d.key_name)), memo_path_(join_path(dir, d.memo_name)) {}

  void run() {
    std::unique_ptr<platform::File> f;
    if (!fs_.exists(data_path_)) {
      rep_.missing.push_back(data_name_);
      // A key or note file without its data file is what is left of a set that was not
      // moved in whole (or lost its data file): the program would make the set anew, empty.
      for (const std::string* other : {&key_name_, &memo_name_})
        if ((other == &key_name_ || d_.memo_length) && fs_.exists(join_path(dir_, *other)))
          rep_.problems.push_back(*other + ": present without its data file " + data_name_);
      return;
    }
    // Under the program's lock: refused while the program has the file open for writing.
    if (int e = fs_.open(data_path_, platform::Access::ReadOnly, true, &f)) {
      // These two errors are taken as another program's lock, not as damage. The set is not
      // counted as checked, and check_folder_report then drops the whole result.
      if (e == EACCES || e == EAGAIN) {
        rep_.in_use = true;
        return;
      }
      ++rep_.sets_checked;
      return problem(data_name_, "cannot be opened (error " + std::to_string(e) + ")");
    }
    ++rep_.sets_checked;
    // Without the slot tables there is nothing to hold the memo and key files against, so they are
    // not looked at.
    if (!check_data(*f)) return;
    if (d_.memo_length) check_memo();
    check_keys();
  }

 private:
  void problem(const std::string& file, std::string what) {
    // The file is recognised by the address of its name, not by its text. Callers must pass the
    // members data_name_, memo_name_ or key_name_ (or references to them); a copy would be counted
    // under the key file.
    size_t& n = counts_[&file == &data_name_ ? 0 : &file == &memo_name_ ? 1 : 2];
    if (n < kProblemsPerFile) rep_.problems.push_back(file + ": " + what);
    else if (n == kProblemsPerFile) rep_.problems.push_back(file + ": more problems not listed");
    // Counted past the limit too, so the closing line appears once: problems 1 to 100 are listed,
    // the 101st gives "more problems not listed", and later ones add nothing.
    ++n;
  }
  // A failed read gives 0, so callers need one test only: anything other than the length asked for
  // is a failure.
  size_t read(platform::File& f, uint64_t at, void* buf, size_t n) {
    size_t got = 0;
    if (f.read_at(at, buf, n, &got) != 0) return 0;
    return got;
  }

  // Header, descriptors and slots. False when the layout is too far off to go on.
  bool check_data(platform::File& f) {
    const std::string& F = data_name_;
    uint8_t h[kHeader];
    if (read(f, 0, h, kHeader) != kHeader) return problem(F, "header shorter than 85 bytes"), false;
    if (get16(h) != kDataSignature) return problem(F, "wrong signature " + hex4(get16(h))), false;
    const unsigned attr_want = kAttrCreate | kAttrReuse | (d_.memo_length ? kAttrMemo : 0);
    if (get16(h + 2) != attr_want)
      problem(F, "attribute bits " + hex4(get16(h + 2)) + ", expected " + hex4(attr_want));
    const size_t nf = d_.fields.size(), nc = d_.key.component_count;
    // The record length in the file includes the slot prefix, which has the status at byte 0 and a
    // four-byte pointer at byte 1; the fields follow the prefix.
    const size_t reclen = d_.data_length + kSlotPrefix;
    // The slots begin directly after the header, the field descriptors, the key descriptor and its
    // components. The same sum gives the length of desc below.
    const size_t data_offset = kHeader + kFieldDesc * nf + kKeyDesc + kComponentDesc * nc;
    bool layout = true;
    // Every mismatch is reported, but only a structural one ends the check of the set, and only
    // after the remaining header fields have been compared too.
    auto want = [&](const char* what, uint64_t got, uint64_t expected, bool structural = false) {
      if (got == expected) return;
      problem(F, std::string(what) + " " + std::to_string(got) + ", expected " +
                     std::to_string(expected));
      if (structural) layout = false;
    };
    want("number of keys", h[4], 1, true);
    want("number of fields", get16(h + 13), nf, true);
    want("number of pictures", get16(h + 15), 0, true);
    want("number of arrays", get16(h + 17), 0, true);
    want("record length", get16(h + 19), reclen, true);
    want("data offset", get32(h + 21), data_offset, true);
    want("memo length", get16(h + 67), d_.memo_length);
    want("header offset 69", get16(h + 69), 0);
    want("transaction mark", get32(h + 71), 0);
    want("header checksum", get16(h + 83), 0);
    if (text(h + 37, 12) != padded("RECORD", 12))
      problem(F, "record name '" + text(h + 37, 12) + "'");
    if (text(h + 49, 12) != padded(d_.memo_field, 12))
      problem(F, "memo name '" + text(h + 49, 12) + "'");
    if (text(h + 61, 3) != padded(d_.prefix, 3)) problem(F, "prefix '" + text(h + 61, 3) + "'");
    if (text(h + 64, 3) != "   ") problem(F, "second prefix not blank");
    // All offsets below are computed from the declaration. With another record length or data
    // offset in the file, each slot would be read from the wrong place.
    if (!layout) return false;

    std::vector<uint8_t> desc(data_offset - kHeader);
    if (read(f, kHeader, desc.data(), desc.size()) != desc.size())
      return problem(F, "descriptors cut short"), false;
    for (size_t i = 0; i < nf; ++i) {
      const uint8_t* p = &desc[i * kFieldDesc];
      const auto& fd = d_.fields[i];
      // The digits and places bytes carry values for decimals only; for any other type both must
      // be zero.
      bool ok = p[0] == uint8_t(fd.type) && text(p + 1, 16) == padded(fd.name, 16) &&
                get16(p + 17) == fd.offset && get16(p + 19) == fd.width &&
                p[21] == (fd.type == FieldType::Decimal ? fd.digits : 0) &&
                p[22] == (fd.type == FieldType::Decimal ? fd.places : 0) && get32(p + 23) == 0;
      if (!ok)
        problem(F, "field descriptor " + std::to_string(i + 1) + " does not match " +
                       std::string(fd.name));
    }
    const uint8_t* k = &desc[nf * kFieldDesc];
    if (k[0] != nc || text(k + 1, 16) != padded(d_.key.name, 16) || k[17] != d_.key.flags ||
        k[18] != d_.key.length)
      problem(F, "key descriptor does not match " + std::string(d_.key.name));
    for (size_t c = 0; c < nc; ++c) {
      const uint8_t* p = k + kKeyDesc + c * kComponentDesc;
      const auto& fd = d_.fields[d_.key.components[c]];
      // The file numbers fields from 1 and the declaration from 0, so a component on field 0 is
      // stored as 1.
      if (p[0] != uint8_t(fd.type) || get16(p + 1) != d_.key.components[c] + 1 ||
          get16(p + 3) != fd.offset || p[5] != fd.width)
        problem(F, "key component " + std::to_string(c + 1) + " does not match " +
                       std::string(fd.name));
    }

    slots_ = get32(h + 5);
    const uint32_t deleted = get32(h + 9), highest = get32(h + 25), lowest = get32(h + 29),
                   free_head = get32(h + 33);
    uint64_t size = 0;
    f.size(&size);
    const uint64_t want_size = data_offset + uint64_t(slots_) * reclen;
    if (size != want_size)
      problem(F, "file size " + std::to_string(size) + ", expected " + std::to_string(want_size) +
                     " for " + std::to_string(slots_) + " slots");
    // Only whole slots that are really there are read: with a data offset of 400, a record length
    // of 100 and a size of 950, slots_ becomes 5. This also bounds the tables below by the file's
    // size, whatever count the header claims.
    if (size < want_size) slots_ = uint32_t(size < data_offset ? 0 : (size - data_offset) / reclen);

    status_.assign(slots_ + 1, 0);
    pointer_.assign(slots_ + 1, 0);
    key_hash_.assign(slots_ + 1, 0);
    keyed_.assign(slots_ + 1, 0);
    uint32_t n_deleted = 0, n_high = 0, n_low = 0;
    std::vector<uint8_t> chunk;
    // At least one, so that a record longer than the chunk size is still read. With a record
    // length of 200, one read takes 327 slots.
    const size_t per_chunk = std::max<size_t>(1, kReadChunk / reclen);
    // The inner loop advances n, once for each slot it handles.
    for (uint32_t n = 1; n <= slots_;) {
      size_t take = std::min<size_t>(per_chunk, slots_ - n + 1);
      chunk.resize(take * reclen);
      if (read(f, data_offset + uint64_t(n - 1) * reclen, chunk.data(), chunk.size()) !=
          chunk.size())
        return problem(F, "slots cannot be read"), false;
      for (size_t i = 0; i < take; ++i, ++n) {
        const uint8_t* s = &chunk[i * reclen];
        uint8_t st = s[0];
        status_[n] = st;
        // The same four bytes serve two chains: in a deleted slot they name the next free slot, in
        // a live one the first block of its memo. Zero ends the chain or means no memo.
        pointer_[n] = get32(s + 1);
        if (st & kDeleted) {
          ++n_deleted;
          // The changed bit may be on or off. Apart from it, a deleted slot must have exactly the
          // added and deleted bits, and a live one only the added bit.
          if ((st & ~kChanged) != (kAdded | kDeleted))
            problem(F, "slot " + std::to_string(n) + " deleted with status " + hex4(st));
          continue;
        }
        if ((st & ~kChanged) != kAdded)
          problem(F, "slot " + std::to_string(n) + " status " + hex4(st));
        for (const auto& fd : d_.fields) {
          // The contact number is never used by this system and always stored as zero.
          if (std::string_view(fd.name) != "CON:CONTACT") continue;
          const uint8_t* v = s + kSlotPrefix + fd.offset;
          if (std::any_of(v, v + fd.width, [](uint8_t c) { return c != 0; }))
            problem(F, "slot " + std::to_string(n) + ": CON:CONTACT is not zero");
        }
        // Slots come in ascending order, so the last live one seen is the highest and the first is
        // the lowest. Both stay 0 when no slot is live, and the header must then say 0 too.
        n_high = n;
        if (!n_low) n_low = n;
        std::string key = key_of(d_, s + kSlotPrefix);
        // A record with a blank key has no entry in the key file. Its keyed_ stays 0, and
        // check_keys reports an entry that names it.
        if (!key.empty()) {
          keyed_[n] = 1;
          key_hash_[n] = fnv1a(key);
          ++keyed_count_;
        }
      }
    }
    want("deleted count", deleted, n_deleted);
    want("highest live record", highest, n_high);
    want("lowest live record", lowest, n_low);

    // The free chain visits exactly the deleted slots, once each.
    std::vector<uint8_t> on_chain(slots_ + 1, 0);
    uint32_t length = 0;
    // The range test must come first, since the other tests index the tables by n. The loop test
    // makes the walk end on a damaged chain. With the head at 3, slot 3 pointing to 1 and slot 1
    // to 0, the length is 2.
    for (uint32_t n = free_head; n != 0; n = pointer_[n]) {
      if (n > slots_) {
        problem(F, "free chain reaches slot " + std::to_string(n) + " beyond the slot count");
        break;
      }
      if (!(status_[n] & kDeleted)) {
        problem(F, "free chain reaches live slot " + std::to_string(n));
        break;
      }
      if (on_chain[n]) {
        problem(F, "free chain loops at slot " + std::to_string(n));
        break;
      }
      on_chain[n] = 1;
      ++length;
    }
    for (uint32_t n = 1; n <= slots_; ++n)
      if ((status_[n] & kDeleted) && !on_chain[n])
        problem(F, "deleted slot " + std::to_string(n) + " is not on the free chain");
    want("free chain length", length, n_deleted);
    // Wrong counts or a broken free chain do not stop the check: the slot tables are complete by
    // now, and that is all the other two steps need.
    return true;
  }

  // Walks the memo chain of each live record, then the free chain, and marks every block reached
  // in used: 0 not reached, 1 in a memo, 2 free. Each block must belong to exactly one chain.
  // Relies on slots_, status_ and pointer_ from check_data.
  void check_memo() {
    const std::string& M = memo_name_;
    std::unique_ptr<platform::File> f;
    if (!fs_.exists(memo_path_)) return problem(M, "missing");
    if (int e = fs_.open(memo_path_, platform::Access::ReadOnly, false, &f))
      return problem(M, "cannot be opened (error " + std::to_string(e) + ")");
    uint8_t h[kMemoHeader];
    if (read(*f, 0, h, kMemoHeader) != kMemoHeader)
      return problem(M, "header shorter than 6 bytes");
    if (get16(h) != kMemoSignature) return problem(M, "wrong signature " + hex4(get16(h)));
    uint64_t size = 0;
    f->size(&size);
    if ((size - kMemoHeader) % kMemoBlock)
      problem(M, "size " + std::to_string(size) + " is not 6 + a multiple of 256");
    const uint64_t blocks = (size - kMemoHeader) / kMemoBlock;
    // Blocks are named by 32-bit numbers, so no chain could reach those beyond that range.
    if (blocks > UINT32_MAX) return problem(M, "too many blocks");
    std::vector<uint8_t> used(blocks + 1, 0);
    // The blocks the longest allowed memo needs, rounded up: if a block held 252 characters, a
    // memo length of 1000 would give 4.
    const uint32_t most = uint32_t((d_.memo_length + kMemoText - 1) / kMemoText);
    uint8_t b[kMemoBlock];
    // Reads block k into the shared buffer b and returns its first four bytes, the number of the
    // next block. Blocks count from 1, directly after the header. The result means something only
    // when ok is true, and b keeps the block's text for the test of the last block.
    auto next_of = [&](uint32_t k, bool* ok) {
      *ok = read(*f, kMemoHeader + uint64_t(k - 1) * kMemoBlock, b, kMemoBlock) == kMemoBlock;
      return get32(b);
    };
    for (uint32_t n = 1; n <= slots_; ++n) {
      // In a deleted slot the pointer belongs to the free slot chain, not to a memo.
      if ((status_[n] & kDeleted) || pointer_[n] == 0) continue;
      uint32_t len = 0;
      for (uint32_t k = pointer_[n]; k != 0;) {
        std::string who = "memo of record " + std::to_string(n);
        if (k > blocks) {
          problem(M, who + " reaches block " + std::to_string(k) + " beyond the file");
          break;
        }
        // Catches a block shared by two memos as well as a chain that turns back on itself, so the
        // walk always ends.
        if (used[k]) {
          problem(M, who + ": block " + std::to_string(k) + " used twice");
          break;
        }
        used[k] = 1;
        if (++len > most) {
          problem(M, who + " is longer than " + std::to_string(most) + " blocks");
          break;
        }
        bool ok = false;
        uint32_t nx = next_of(k, &ok);
        if (!ok) {
          problem(M, who + ": block " + std::to_string(k) + " cannot be read");
          break;
        }
        if (nx == 0) {  // the last block: the text is followed by zeros only
          const uint8_t* t = b + 4;
          size_t end = kMemoText;
          while (end > 0 && t[end - 1] == 0) --end;
          if (std::find(t, t + end, 0) != t + end) problem(M, who + ": zero bytes inside the text");
          if (end == 0) problem(M, who + ": empty last block");
          if (end > 0 && t[end - 1] == ' ') problem(M, who + ": trailing spaces stored");
          // All blocks before the last count as full. The block limit alone is too coarse: 4
          // blocks of 252 would hold 1008 characters where the memo length is 1000, so the exact
          // count is compared as well.
          const uint64_t chars = uint64_t(len - 1) * kMemoText + end;
          if (chars > d_.memo_length)
            problem(M, who + " is longer than its memo length (" + std::to_string(chars) + " > " +
                           std::to_string(d_.memo_length) + ")");
        }
        k = nx;
      }
    }
    uint32_t free_len = 0;
    // Walked after all memos, so that a 1 in used shows a block that is both free and in a memo,
    // and a 2 shows a loop.
    for (uint32_t k = get32(h + 2); k != 0;) {
      if (k > blocks) {
        problem(M, "free chain reaches block " + std::to_string(k) + " beyond the file");
        break;
      }
      if (used[k] == 1) {
        problem(M, "free chain reaches block " + std::to_string(k) + " which a memo uses");
        break;
      }
      if (used[k] == 2) {
        problem(M, "free chain loops at block " + std::to_string(k));
        break;
      }
      used[k] = 2;
      ++free_len;
      bool ok = false;
      k = next_of(k, &ok);
      if (!ok) {
        problem(M, "free block cannot be read");
        break;
      }
    }
    // The counter is 64 bits wide because blocks may equal UINT32_MAX, which a 32-bit counter
    // could never pass. When a chain above broke off, the blocks it did not reach are reported
    // here too.
    for (uint64_t k = 1; k <= blocks; ++k)
      if (!used[k]) problem(M, "block " + std::to_string(k) + " is neither in a memo nor free");
  }

  // Reads the whole key file into memory and lets check_key_bytes go through it. That function
  // reports on the file's own structure and hands entries to visit, which holds them against the
  // tables from check_data.
  void check_keys() {
    const std::string& K = key_name_;
    std::unique_ptr<platform::File> f;
    if (!fs_.exists(key_path_))
      return problem(K, "missing (corvane-check --rebuild makes it anew)");
    if (int e = fs_.open(key_path_, platform::Access::ReadOnly, false, &f))
      return problem(K, "cannot be opened (error " + std::to_string(e) + ")");
    uint64_t size = 0;
    f->size(&size);
    // Tested before the buffer is allocated, as the file is read in one piece; the limit is 64
    // GiB.
    if (size > (uint64_t(1) << 36)) return problem(K, "implausibly large");
    std::vector<uint8_t> bytes(size);
    if (read(*f, 0, bytes.data(), bytes.size()) != bytes.size())
      return problem(K, "cannot be read");
    std::vector<uint8_t> seen(slots_ + 1, 0);
    uint64_t matched = 0;
    // The range test comes first because the rest index by recno. An entry is marked as seen
    // before its value is compared, so a record with a wrong entry is not reported a second time
    // as having none.
    auto visit = [&](std::string_view key, uint32_t recno) {
      std::string r = "entry for record " + std::to_string(recno);
      if (recno == 0 || recno > slots_) return problem(K, r + ": no such slot");
      if (status_[recno] & kDeleted) return problem(K, r + ": the record is deleted");
      if (!keyed_[recno]) return problem(K, r + ": the record's key value is blank");
      if (seen[recno]++) return problem(K, r + ": a second entry");
      if (key_hash_[recno] != fnv1a(key))
        return problem(K, r + ": key value differs from the record's");
      ++matched;
    };
    storage::KeyCheck c = storage::check_key_bytes(bytes, d_.key, visit);
    for (auto& p : c.problems) problem(K, p);
    // Only entries that passed every test are in matched. When it equals the number of records
    // with a key, the search for records without an entry is skipped.
    if (matched != keyed_count_)
      for (uint32_t n = 1; n <= slots_; ++n)
        if (keyed_[n] && !seen[n]) problem(K, "record " + std::to_string(n) + " has no entry");
  }

  platform::FileSystem& fs_;
  const FileDecl& d_;
  FolderReport& rep_;
  const std::string dir_;
  const std::string data_name_, key_name_, memo_name_;
  const std::string data_path_, key_path_, memo_path_;
  // Problems met so far in the data, memo and key file, in that order.
  size_t counts_[3] = {0, 0, 0};
  // Slots that can be read: the header's count, cut down when the file is shorter.
  uint32_t slots_ = 0;
  std::vector<uint8_t> status_;
  std::vector<uint32_t> pointer_;
  // Means something only where keyed_ is 1.
  std::vector<uint64_t> key_hash_;
  std::vector<uint8_t> keyed_;
  uint64_t keyed_count_ = 0;
};

}  // namespace

// Checks the folder without changing it. A move marker is reported and the check goes on; a log
// ends it before any set is looked at, since the files may lack the log's changes. Otherwise each
// declared set is checked in turn.
FolderReport check_folder_report(platform::FileSystem& fs, const std::string& dir) {
  FolderReport rep;
  if (fs.exists(join_path(dir, storage::kMoveMarkerName)))
    rep.problems.push_back(std::string(storage::kMoveMarkerName) +
                           ": an import was cut off while moving its files into the folder; "
                           "the next start, corvane-import or corvane-check --rebuild "
                           "finishes or undoes the move");
  const std::string log = join_path(dir, storage::kLogName);
  if (fs.exists(log)) {
    std::unique_ptr<platform::File> f;
    int e = fs.open(log, platform::Access::ReadOnly, true, &f);
    if (e == EACCES || e == EAGAIN) {
      rep.in_use = true;
      return rep;
    }
    // This open only tests the lock, so the handle is given up before the engine below works on
    // the folder. Any other error is left for the engine's log notice to explain.
    f.reset();
    // What the next start will do with it, found without touching it.
    storage::EngineOptions o;
    o.reader = true;
    storage::Engine reader(fs, dir, nullptr, o);
    // The result of the open itself is not used; only the log notice it leaves behind matters.
    reader.OPEN(storage::FileId::Subject);
    const storage::LogNotice& n = reader.log_notice();
    using Kind = storage::LogNotice::Kind;
    rep.problems.push_back(
        n.kind == Kind::None || n.kind == Kind::Pending
            ? std::string(storage::kLogName) +
                  ": left by a run that did not end: the files lack its changes until the "
                  "next start or corvane-check --rebuild finishes them; do that before "
                  "copying the folder (the files were not checked)"
            : storage::describe(n) + " (the files were not checked)");
    return rep;
  }
  for (const FileDecl& d : storage::kFiles) {
    SetCheck(fs, dir, d, rep).run();
    // One locked set voids the whole report, including what was found in the sets before it and
    // the line about a move marker. The caller gets in_use with empty lists.
    if (rep.in_use) {
      rep.problems.clear();
      rep.missing.clear();
      rep.sets_checked = 0;
      break;
    }
  }
  return rep;
}

// An empty list does not prove the folder sound: it is also what a folder in use gives, and
// missing data files are not in it. Callers who need to know that must take the full report.
std::vector<std::string> check_folder(platform::FileSystem& fs, const std::string& dir) {
  return check_folder_report(fs, dir).problems;
}

namespace {

// The problems the check found in a file set (its data, key or memo file).
size_t problems_of(const FolderReport& rep, const FileDecl& d) {
  // Recognises a set's lines by the "name: " that SetCheck::problem puts in front, so the two must
  // change together. The colon test keeps a name from matching a longer one that begins alike. The
  // closing line counts as one, so 250 problems in a file give 101.
  size_t n = 0;
  for (const std::string& p : rep.problems)
    for (std::string_view name : {d.data_name, d.key_name, d.memo_name})
      if (!name.empty() && p.size() > name.size() && p.compare(0, name.size(), name) == 0 &&
          p[name.size()] == ':')
        ++n;
  return n;
}

std::string plural(size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

// Repairs each set that has a data file and adds to lines what was done. The order matters: settle
// a cut-off move, check, let the engine open and rebuild, close, check again. A set that fails
// makes the result false but does not keep the others from being tried, except when the log stops
// every open.
bool rebuild_folder(platform::FileSystem& fs, const std::string& dir,
                    std::vector<std::string>* lines) {
  bool ok = true;
  bool told = false;  // a log kept aside has been named
  // An import's move that a kill cut off is finished or undone before anything is opened.
  const storage::Settled settled = storage::settle_set_move(dir);
  if (!settled.message.empty()) lines->push_back(settled.message);
  if (!settled.usable()) return false;
  // What the check finds first: a set it finds sound needs nothing (unless a log is to be
  // finished, when the files were not checked); each line then says what was done.
  const FolderReport before = check_folder_report(fs, dir);
  // When a log is there the report has no lines about the sets, so found is 0 for all of them.
  // This flag is what keeps them from being called sound and skipped below.
  const bool log_pending = !before.in_use && fs.exists(join_path(dir, storage::kLogName));
  std::vector<std::pair<const FileDecl*, size_t>> repaired;  // (set, its line)
  // One engine for the folder: its first open replays a crashed run's log.
  storage::Engine engine(fs, dir, nullptr);
  for (int i = 0; i < storage::kFileCount; ++i) {
    const auto f = static_cast<storage::FileId>(i);
    const FileDecl& d = storage::decl_of(f);
    const std::string data(d.data_name);
    // A set without a data file has nothing to rebuild from; it is passed over without a line and
    // does not make the result false.
    if (!fs.exists(join_path(dir, d.data_name))) continue;
    std::vector<std::string> said;
    try {
      engine.OPEN(f);
      int rc = engine.ERRORCODE();
      // The log stops every open alike: said once, by name, with what to do.
      if (engine.fault_file() == storage::kLogName) {
        const storage::LogNotice& n = engine.log_notice();
        lines->push_back(storage::describe(n) + ": nothing repaired; " +
                         (n.kind == storage::LogNotice::Kind::Held
                              ? "try again when the program has ended"
                          : n.error == ELOOP  ? "remove the link, then run --rebuild again"
                          : n.error == EISDIR ? "move that folder away, then run --rebuild again"
                                              : "make it readable and writable (or move it away "
                                                "if it is not the program's log), then run "
                                                "--rebuild again"));
        engine.close_all();
        return false;
      }
      if (!engine.log_notice().kept.empty() && !told) {
        told = true;
        lines->push_back(storage::describe(engine.log_notice()));
      }
      // The "not found" code does not say which file is meant, so the name is compared: only a
      // missing memo file may be replaced by an empty one.
      const bool memo_gone = rc == err::kFileNotFound && engine.missing_file() == d.memo_name;
      if (memo_gone || rc == err::kInvalidMemoFile) {
        const int notes = engine.replace_memo_file(f);
        // A negative count means the replacement failed. The engine's error then goes through the
        // tests below like that of any failed open.
        if (notes < 0) {
          rc = engine.ERRORCODE();
        } else {
          said.push_back(std::string(d.memo_name) +
                         (memo_gone ? ": missing" : ": unreadable, kept aside") +
                         "; made anew, empty: the notes of " + std::to_string(notes) +
                         " records are cleared, the records kept");
          // Set so that the code below goes on to BUILD, which counts slots and notes anew now
          // that the memo file is empty.
          rc = err::kKeyFileMustBeRebuilt;
        }
      }
      if (rc == err::kAccessDenied || rc == err::kSharingViolation) {
        lines->push_back(data + ": in use by a running program, not repaired");
        ok = false;
        continue;
      }
      // 46: counts or key file do not fit; 27: a key file of another data file.
      if (rc != 0 && rc != err::kKeyFileMustBeRebuilt && rc != err::kFileMismatch) {
        lines->push_back(data + ": cannot be repaired: " + std::to_string(rc) + " " +
                         engine.ERROR());
        ok = false;
        continue;
      }
      const size_t found = problems_of(before, d);
      // An open without error is not enough. The check may have found problems the open does not
      // report, or a log's changes may have just gone into the files.
      if (rc == 0 && said.empty() && found == 0 && !log_pending) {
        lines->push_back(data + ": sound, nothing to rebuild");
        continue;
      }
      engine.BUILD(f);
      if (engine.ERRORCODE() != 0) {
        lines->push_back(data + ": cannot be repaired: " + std::to_string(engine.ERRORCODE()) +
                         " " + engine.ERROR());
        ok = false;
        continue;
      }
      // check_data reports a live contact whose CON:CONTACT is not zero, and BUILD is followed by
      // this pass to clear such values; otherwise the second check would still find them.
      if (f == storage::FileId::Contacts) {
        int cleared = 0;
        // Slot numbers run over deleted slots too; a number whose GET reports an error is passed
        // over.
        for (uint32_t n = 1; n <= engine.slot_count(f); ++n) {
          engine.GET(f, int32_t(n));
          if (engine.ERRORCODE() != 0 || engine.num(storage::CON.CONTACT) == 0) continue;
          engine.set(storage::CON.CONTACT, 0.0);
          engine.PUT(f);
          ++cleared;
        }
        if (cleared)
          said.push_back(data + ": CON:CONTACT cleared in " + std::to_string(cleared) + " records");
      }
      for (auto& l : said) lines->push_back(l);
      std::string done = data + ": repaired: ";
      if (log_pending) done += "the changes of " + std::string(storage::kLogName) + " finished, ";
      if (found) done += plural(found, "problem") + " found, ";
      done += std::string(d.key_name) + " rebuilt, slots and notes counted anew";
      // Keeps the place of the line about to be added, so that the second check can replace it. An
      // index stays valid while lines grows, where a pointer to the line might not.
      repaired.emplace_back(&d, lines->size());
      lines->push_back(done);
    } catch (const FatalError& e) {
      // What was already done to the set, such as a replaced memo file, is told even though the
      // repair then failed.
      for (auto& l : said) lines->push_back(l);
      lines->push_back(data + ": cannot be repaired: " + std::to_string(e.code) + " " +
                       std::string(error_text(e.code)) +
                       (e.file.empty() ? "" : " (" + e.file + ")"));
      ok = false;
    }
  }
  // Closed first, because the second check opens the data files under the lock again.
  engine.close_all();
  // Checked again: a set that still has problems was not repaired, and says so.
  if (!repaired.empty()) {
    const FolderReport after = check_folder_report(fs, dir);
    // Only sets reported as repaired are looked at again. Where problems are left, the "repaired"
    // line is overwritten, so a set never has both verdicts.
    for (auto [d, at] : repaired) {
      if (const size_t left = problems_of(after, *d); left != 0) {
        (*lines)[at] = std::string(d->data_name) +
                       ": cannot be repaired: " + plural(left, "problem") +
                       (left == 1 ? " remains" : " remain") + " (listed below)";
        ok = false;
      }
    }
  }
  return ok;
}

// The same check on the real file system.
std::vector<std::string> check_folder(const std::string& dir) {
  platform::PosixFileSystem fs;
  return check_folder(fs, dir);
}

}  // namespace corvane::check
