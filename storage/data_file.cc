#include "storage/data_file.h"

#include <cstring>

#include "base/errors.h"

namespace corvane::storage {
namespace {

constexpr size_t kNameWidth = 16;
constexpr size_t kRecordNameOffset = 37, kMemoNameOffset = 49, kPrefixOffset = 61;
constexpr size_t kSecondPrefixOffset = 64;
constexpr size_t kLabelWidth = 12, kPrefixWidth = 3;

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

uint32_t declared_data_offset(const FileDecl& d) {
  return uint32_t(kHeaderSize + kFieldDescSize * d.fields.size() + kKeyDescSize +
                  kKeyComponentSize * d.key.component_count);
}

DataHeader DataHeader::for_new_file(const FileDecl& d) {
  DataHeader h;
  h.put16(0, kDataSignature);
  h.put16(2, declared_attributes(d));
  h.b_[4] = 1;  // one key
  h.put16(13, uint16_t(d.fields.size()));
  h.put16(19, uint16_t(d.data_length + kSlotPrefix));
  h.put32(21, declared_data_offset(d));
  put_text(&h.b_[kRecordNameOffset], "RECORD", kLabelWidth);
  put_text(&h.b_[kMemoNameOffset], d.memo_field, kLabelWidth);
  put_text(&h.b_[kPrefixOffset], d.prefix, kPrefixWidth);
  put_text(&h.b_[kSecondPrefixOffset], "", kPrefixWidth);
  h.put16(67, d.memo_length);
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

DataFile::Prefix DataFile::read_prefix(uint32_t n) {
  uint8_t b[kSlotPrefix];
  if (io_.read(*file_, path_, slot_offset(n), b, kSlotPrefix, err::kInvalidDataFile) != kSlotPrefix)
    throw FatalError{err::kInvalidDataFile, 0, path_, "short slot"};
  return {b[0], get32(b + 1)};
}

DataFile::Prefix DataFile::read_slot(uint32_t n, uint8_t* data) {
  size_t len = h_.record_length();
  scratch_.resize(len);
  if (io_.read(*file_, path_, slot_offset(n), scratch_.data(), len, err::kInvalidDataFile) != len)
    throw FatalError{err::kInvalidDataFile, 0, path_, "short slot"};
  std::memcpy(data, scratch_.data() + kSlotPrefix, len - kSlotPrefix);
  return {scratch_[0], get32(scratch_.data() + 1)};
}

void DataFile::write_slot(uint32_t n, const Prefix& p, const uint8_t* data) {
  size_t len = h_.record_length();
  scratch_.resize(len);
  scratch_[0] = p.status;
  put32(scratch_.data() + 1, p.pointer);
  std::memcpy(scratch_.data() + kSlotPrefix, data, len - kSlotPrefix);
  io_.write(*file_, path_, slot_offset(n), scratch_.data(), len);
  if (slot_offset(n) + len > size_) size_ = slot_offset(n) + len;
}

void DataFile::write_prefix(uint32_t n, const Prefix& p) {
  uint8_t b[kSlotPrefix];
  b[0] = p.status;
  put32(b + 1, p.pointer);
  io_.write(*file_, path_, slot_offset(n), b, kSlotPrefix);
}

void DataFile::write_header() { io_.write(*file_, path_, 0, h_.bytes(), kHeaderSize); }

void DataFile::sync() { io_.sync(*file_, path_); }

}  // namespace corvane::storage
