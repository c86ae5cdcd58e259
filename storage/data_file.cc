/*
 * Builds and checks a data file's header and descriptors, and reads, writes and recounts its
 * fixed-length record slots. Slot addresses come from the header copy held in memory, so its data
 * offset and record length must be right before a slot is touched. Slot reads first try a block of
 * neighbours fetched ahead, then fall back to a plain read that throws when the file ends early.
 * Slot writes leave the header's counts and chain head alone: those are changed in memory and
 * reach the file through a header write.
 */
#include "storage/data_file.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "storage/key_node.h"

namespace corvane::storage {
namespace {

// Hides the 30-character kNameWidth of declarations.h inside this unnamed namespace; after the
// namespace closes, the bare name would be ambiguous.
constexpr size_t kNameWidth = 16;
constexpr size_t kLabelWidth = 12, kPrefixWidth = 3;

// Blanks go in first so that short text ends padded; longer text is cut at width without a sign,
// and no terminator is written.
void put_text(uint8_t* p, std::string_view s, size_t width) {
  std::memset(p, ' ', width);
  std::memcpy(p, s.data(), s.size() < width ? s.size() : width);
}

void append16(std::vector<uint8_t>& v, uint16_t x) {
  uint8_t b[2];
  put16(b, x);
  v.insert(v.end(), b, b + 2);
}

void put_name(std::vector<uint8_t>& v, std::string_view name) {
  uint8_t buf[kNameWidth];
  put_text(buf, name, kNameWidth);
  v.insert(v.end(), buf, buf + kNameWidth);
}

}  // namespace

uint16_t declared_attributes(const FileDecl& d) {
  return uint16_t(attr::kCreate | attr::kReuse | (d.memo_length ? attr::kMemo : 0));
}

// Must equal kHeaderSize plus the size of what declared_descriptors returns, since the slots start
// right after it. For CONTACTS: 85 + 27 * 5 + 19 + 6 * 2 = 251.
uint32_t declared_data_offset(const FileDecl& d) {
  return uint32_t(kHeaderSize + kFieldDescSize * d.fields.size() + kKeyDescSize +
                  kKeyComponentSize * d.key.component_count);
}

DataHeader DataHeader::for_new_file(const FileDecl& d) {
  // The array starts as zeros, so the counts, live bounds, free chain head, transaction mark and
  // stamps need no setting for an empty file.
  DataHeader h;
  h.put16(header::kSignatureAt, kDataSignature);
  h.put16(header::kAttributesAt, declared_attributes(d));
  h.b_[header::kKeysAt] = 1;  // one key
  h.put16(header::kFieldsAt, uint16_t(d.fields.size()));
  h.put16(header::kRecordLengthAt, uint16_t(d.data_length + kSlotPrefix));
  h.put32(header::kDataOffsetAt, declared_data_offset(d));
  put_text(&h.b_[header::kRecordNameAt], "RECORD", kLabelWidth);
  put_text(&h.b_[header::kMemoNameAt], d.memo_field, kLabelWidth);
  put_text(&h.b_[header::kPrefixAt], d.prefix, kPrefixWidth);
  put_text(&h.b_[header::kSecondPrefixAt], "", kPrefixWidth);
  h.put16(header::kMemoLengthAt, d.memo_length);
  return h;
}

DataHeader DataHeader::from_bytes(const uint8_t* bytes) {
  DataHeader h;
  std::memcpy(h.b_.data(), bytes, kHeaderSize);
  return h;
}

std::vector<uint8_t> declared_descriptors(const FileDecl& d) {
  std::vector<uint8_t> v;
  for (const FieldDecl& f : d.fields) {
    v.push_back(uint8_t(f.type));
    put_name(v, f.name);
    append16(v, f.offset);
    append16(v, f.width);
    v.push_back(f.type == FieldType::Decimal ? f.digits : 0);
    v.push_back(f.type == FieldType::Decimal ? f.places : 0);
    append16(v, 0);
    append16(v, 0);
  }
  const KeyDecl& k = d.key;
  v.push_back(k.component_count);
  put_name(v, k.name);
  v.push_back(k.flags);
  v.push_back(uint8_t(k.length));
  for (int i = 0; i < k.component_count; ++i) {
    const FieldDecl& f = d.fields[k.components[size_t(i)]];
    v.push_back(uint8_t(f.type));
    append16(v, uint16_t(k.components[size_t(i)] + 1));
    append16(v, f.offset);
    v.push_back(uint8_t(f.width));
  }
  return v;
}

// Starting from last = 0, reads of 10, 11, 12 and 13 return 0, 0, 0 and 1 as the counter goes 0,
// 1, 2, 3. A step back to 12 then restarts the counter at 1, not 0, because that step may itself
// begin a downward pass.
int pass_step(uint32_t last, uint32_t now, uint32_t* in_a_row, bool* downward) {
  constexpr uint32_t kNear = 16;     // the farthest step a pass takes
  constexpr uint32_t kRunAfter = 3;  // steps of a pass before runs are read
  const bool down = now < last;
  const uint32_t gap = down ? last - now : now - last;
  if (last == 0 || gap == 0 || gap > kNear || (*in_a_row > 0 && down != *downward)) {
    *in_a_row = gap != 0 && gap <= kNear && last != 0 ? 1 : 0;
    *downward = down;
    return 0;
  }
  *downward = down;
  if (++*in_a_row < kRunAfter) return 0;
  return down ? -1 : 1;
}

// A null result is no error: the caller then reads the slot plainly. A pointer returned lies in
// run_ and is good only until the run is refilled.
const uint8_t* DataFile::from_run(uint32_t n) {
  const size_t len = h_.record_length();
  if (run_count_ != 0 && run_generation_ == io_.generation() && n >= run_first_ &&
      n - run_first_ < run_count_) {
    // Hits move last_read_ but leave in_a_row_ alone, so the first read past the run's end counts
    // as the next step of the pass and can fetch another run at once.
    last_read_ = n;
    return run_.data() + size_t(n - run_first_) * len;
  }
  // A run that a write made stale before the pass reached this slot: the pass writes as
  // it reads, and runs are read again only after a few more steps.
  if (run_count_ != 0 && n >= run_first_ && n - run_first_ < run_count_) in_a_row_ = 0;
  run_count_ = 0;
  const int step = pass_step(last_read_, n, &in_a_row_, &downward_);
  last_read_ = n;
  if (step == 0 || len == 0 || n > h_.slots()) return nullptr;
  const uint64_t most = std::max<size_t>(1, kRunBytes / len);
  // Upward: n and the slots after it; downward: the slots before it and n.
  uint32_t first = n;
  // Signed arithmetic lets the start fall below 1 before it is clamped. With 85-byte slots most is
  // 16384 / 85 = 192, so n = 500 starts at 309 and n = 100 at 1.
  if (step < 0) first = uint32_t(std::max<int64_t>(1, int64_t(n) - int64_t(most) + 1));
  // Only slots the file holds: a file that ends early is left to the plain read, which
  // reports it.
  const uint64_t at = slot_offset(first);
  if (at >= size_) return nullptr;
  // The smallest limit wins: the slots wanted, those the header counts from first on, and the
  // whole slots that fit before size_.
  const uint64_t count = std::min<uint64_t>({step < 0 ? uint64_t(n - first + 1) : most,
                                             uint64_t(h_.slots()) - first + 1, (size_ - at) / len});
  // One slot is no better than a plain read, and a downward run cut short by the end of the file
  // may not reach n.
  if (count < 2 || first + count <= n) return nullptr;
  run_.resize(size_t(count) * len);
  run_count_ = 0;
  const size_t got = io_.read(*file_, path_, at, run_.data(), run_.size(), err::kInvalidDataFile);
  if (first + got / len <= n) return nullptr;
  run_first_ = first;
  run_count_ = uint32_t(got / len);
  run_generation_ = io_.generation();
  return run_.data() + size_t(n - first) * len;
}

DataFile::Prefix DataFile::read_prefix(uint32_t n) {
  if (const uint8_t* s = from_run(n)) return {s[0], get32(s + 1)};
  uint8_t b[kSlotPrefix];
  if (io_.read(*file_, path_, slot_offset(n), b, kSlotPrefix, err::kInvalidDataFile) != kSlotPrefix)
    throw FatalError{err::kInvalidDataFile, 0, path_, "short slot"};
  return {b[0], get32(b + 1)};
}

DataFile::Prefix DataFile::read_slot(uint32_t n, uint8_t* data) {
  const uint8_t* in = nullptr;
  Prefix p = view_slot(n, &in);
  std::memcpy(data, in, h_.record_length() - kSlotPrefix);
  return p;
}

DataFile::Prefix DataFile::view_slot(uint32_t n, const uint8_t** data) {
  if (const uint8_t* s = from_run(n)) {
    *data = s + kSlotPrefix;
    return {s[0], get32(s + 1)};
  }
  size_t len = h_.record_length();
  scratch_.resize(len);
  if (io_.read(*file_, path_, slot_offset(n), scratch_.data(), len, err::kInvalidDataFile) != len)
    throw FatalError{err::kInvalidDataFile, 0, path_, "short slot"};
  *data = scratch_.data() + kSlotPrefix;
  return {scratch_[0], get32(scratch_.data() + 1)};
}

void put_slot(uint8_t* out, uint8_t status, uint32_t pointer, const uint8_t* data,
              size_t data_length) {
  out[0] = status;
  put32(out + 1, pointer);
  std::memcpy(out + kSlotPrefix, data, data_length);
}

void DataFile::write_slot(uint32_t n, const Prefix& p, const uint8_t* data) {
  size_t len = h_.record_length();
  scratch_.resize(len);
  put_slot(scratch_.data(), p.status, p.pointer, data, len - kSlotPrefix);
  io_.write(*file_, path_, slot_offset(n), scratch_.data(), len);
  // Appending a slot moves the known end of the file, which from_run and slots_in_file rely on.
  // With a data offset of 251 and 85-byte slots, slot 3 ends at 251 + 2 * 85 + 85 = 506.
  if (slot_offset(n) + len > size_) size_ = slot_offset(n) + len;
}

// Leaves the record data untouched and size_ as it is, so the slot must already be in the file.
void DataFile::write_prefix(uint32_t n, const Prefix& p) {
  uint8_t b[kSlotPrefix];
  b[0] = p.status;
  put32(b + 1, p.pointer);
  io_.write(*file_, path_, slot_offset(n), b, kSlotPrefix);
}

void DataFile::write_header() { io_.write(*file_, path_, 0, h_.bytes(), kHeaderSize); }

void DataFile::sync() { io_.sync(*file_, path_); }

}  // namespace corvane::storage

namespace corvane::storage {
namespace {

constexpr size_t kRecountReadBytes = 256 << 10;

[[noreturn]] void refuse(int code, const std::string& path, const char* detail) {
  throw FatalError{code, 0, path, detail};
}

}  // namespace

// Only a return of 0 sets *out. The DataFile keeps a reference to io, so io must outlive it.
int DataFile::open(Io& io, const std::string& path, std::unique_ptr<platform::File> file,
                   const FileDecl& d, bool read_only, std::unique_ptr<DataFile>* out) {
  uint8_t hb[kHeaderSize];
  if (io.read(*file, path, 0, hb, kHeaderSize, err::kInvalidDataFile) != kHeaderSize)
    refuse(err::kInvalidDataFile, path, "short header");
  DataHeader h = DataHeader::from_bytes(hb);
  if (h.signature() != kDataSignature) refuse(err::kInvalidDataFile, path, "signature");
  const uint16_t declared = declared_attributes(d);
  // The exclusive or leaves the bits that differ, and declared_attributes sets neither of these
  // two, so either one in the file is refused.
  if ((h.attributes() ^ declared) & (attr::kOwnerPassword | attr::kEnciphered))
    refuse(err::kInvalidRecordDecl, path, "enciphered");

  // An interrupted transaction's mark is cleared; the engine's own log (not this mark) is
  // what finishes or forgets an interrupted change.
  const bool mark = (h.attributes() & attr::kTransaction) != 0;
  h.set_attributes(uint16_t(h.attributes() & ~attr::kTransaction));
  h.set_transaction(0);  // written with the next header write
  const uint64_t size = io.size(*file, path, err::kInvalidDataFile);
  auto data = std::make_unique<DataFile>(io, path, std::move(file), h, size);
  if (mark && !read_only) data->write_header();

  if (h.attributes() & attr::kRefused) return err::kFileMismatch;
  // kCreate is not among them: a difference there is put right at the end when the file is
  // writable, not refused.
  const uint16_t compared = attr::kMemo | attr::kOwnerPassword | attr::kEnciphered | attr::kReuse;
  if (h.record_length() != d.data_length + kSlotPrefix || h.keys() != 1 ||
      ((h.attributes() ^ declared) & compared))
    refuse(err::kInvalidRecordDecl, path, "header");
  const uint64_t keys_at = kHeaderSize + uint64_t(kFieldDescSize) * h.fields();
  if (size < keys_at) refuse(err::kInvalidRecordDecl, path, "field descriptors");
  if (h.memo_length() != d.memo_length) refuse(err::kInvalidRecordDecl, path, "memo length");

  uint8_t kd[kKeyDescSize];
  if (io.read(data->file(), path, keys_at, kd, kKeyDescSize, err::kInvalidKeyFile) != kKeyDescSize)
    refuse(err::kInvalidKeyFile, path, "key descriptor");
  const uint64_t components_bytes = uint64_t(kd[0]) * kKeyComponentSize;
  if (size < keys_at + kKeyDescSize + components_bytes)
    refuse(err::kInvalidKeyFile, path, "key components");
  if (kd[18] != d.key.length || ((kd[17] ^ d.key.flags) & keyflag::kDeclared))
    refuse(err::kInvalidKeyDecl, path, "key descriptor");
  // Slots before the end of the descriptors would overwrite them.
  if (h.data_offset() < keys_at + kKeyDescSize + components_bytes)
    refuse(err::kInvalidRecordDecl, path, "data offset");

  DataHeader& oh = data->header();
  if (((oh.attributes() ^ declared) & attr::kCreate) && !read_only) {
    oh.set_attributes(uint16_t((oh.attributes() & ~attr::kCreate) | (declared & attr::kCreate)));
    data->write_header();
  }
  *out = std::move(data);
  return 0;
}

// The division drops a partial slot: 40 bytes past slot 3 still give 3. The cap keeps the slot
// count plus 1 within 32 bits, a value that size_agrees and the loop in recount both form. The
// record length must not be 0.
uint32_t DataFile::slots_in_file() const {
  if (size_ < h_.data_offset()) return 0;
  const uint64_t n = (size_ - h_.data_offset()) / h_.record_length();
  return n > UINT32_MAX - 1 ? UINT32_MAX - 1 : uint32_t(n);
}

bool DataFile::recount() {
  const uint32_t slots = slots_in_file();
  const uint32_t len = record_length();
  const uint32_t per_read = std::max<uint32_t>(1, uint32_t(kRecountReadBytes / len));
  std::vector<uint8_t> buf;
  std::vector<uint32_t> deleted;  // in slot order
  std::vector<uint32_t> link;     // each deleted slot's pointer as found
  uint32_t highest = 0, lowest = 0;
  for (uint32_t n = 1; n <= slots;) {
    const uint32_t take = std::min(per_read, slots - n + 1);
    buf.resize(size_t(take) * len);
    if (io_.read(*file_, path_, slot_offset(n), buf.data(), buf.size(), err::kInvalidDataFile) !=
        buf.size())
      throw FatalError{err::kInvalidDataFile, 0, path_, "short slot"};
    for (uint32_t i = 0; i < take; ++i, ++n) {
      const uint8_t* s = buf.data() + size_t(i) * len;
      if (s[0] & slot::kDeleted) {
        deleted.push_back(n);
        link.push_back(get32(s + 1));
      } else {
        highest = n;
        if (lowest == 0) lowest = n;
      }
    }
  }
  // The chain as it stands is kept when it visits exactly the deleted slots; otherwise it
  // is laid anew through them, highest slot first.
  bool chain_sound = true;
  {
    std::vector<uint8_t> seen(size_t(slots) + 1, 0);
    uint32_t count = 0;
    // With slots 2, 5 and 9 deleted, head 9 and links 9 to 5, 5 to 2 and 2 to 0 pass with a count
    // of 3. If 2 linked back to 9, seen would end the loop; a link to a live slot fails the search
    // in deleted.
    for (uint32_t n = h_.free_head(); n != 0 && chain_sound;) {
      auto it = std::lower_bound(deleted.begin(), deleted.end(), n);
      if (n > slots || it == deleted.end() || *it != n || seen[n]) {
        chain_sound = false;
        break;
      }
      seen[n] = 1;
      ++count;
      n = link[size_t(it - deleted.begin())];
    }
    // A chain that ends early meets no bad link, so only the count shows that it missed slots.
    if (count != deleted.size()) chain_sound = false;
  }
  bool changed = false;
  if (!chain_sound) {
    for (size_t i = 0; i < deleted.size(); ++i) {
      // Slots 2, 5 and 9 get the links 0, 2 and 5, and the head becomes 9.
      const uint32_t want = i == 0 ? 0 : deleted[i - 1];
      if (link[i] == want) continue;
      uint8_t status = 0;
      // write_prefix writes the status along with the link, and the scan kept only the link, so
      // the status is read back to keep its bits.
      io_.read(*file_, path_, slot_offset(deleted[i]), &status, 1, err::kInvalidDataFile);
      write_prefix(deleted[i], {status, want});
    }
    h_.set_free_head(deleted.empty() ? 0 : deleted.back());
    changed = true;
  }
  // The old values must be compared before the setters below replace them.
  if (h_.slots() != slots || h_.deleted() != deleted.size() || h_.highest() != highest ||
      h_.lowest() != lowest)
    changed = true;
  h_.set_slots(slots);
  h_.set_deleted(uint32_t(deleted.size()));
  h_.set_highest(highest);
  h_.set_lowest(lowest);
  if (changed) write_header();
  return changed;
}

}  // namespace corvane::storage
