// The bytes of a data file (SUBJECT.DAT ...), the one home of its layout.
//
// Layout, without gaps:
//   header, 85 bytes, at offset 0
//   one field descriptor of 27 bytes per field
//   per key: a 19-byte key descriptor, then 6 bytes per component
//   (picture and array tables: empty here)
//   record slots from the data offset; slot n at data offset + (n - 1) * record length
//
// Header (all numbers little-endian, unsigned):
//   0  2  signature 43 33               37 12 record name "RECORD", space-padded
//   2  2  attribute bits                49 12 memo name ("TEXT" or blank)
//   4  1  number of keys                61 3  field-name prefix      64 3 second prefix, blank
//   5  4  slot count                    67 2  memo length            69 2 0
//   9  4  deleted slots                 71 4  transaction mark (0 here)
//   13 2  fields   15 2 pictures (0)    75 4  change stamp: time number
//   17 2  arrays (0)  19 2 record length (data + 5)   79 4 change stamp: day number
//   21 4  data offset                   83 2  header checksum (0 here)
//   25 4  highest live record   29 4 lowest live record   33 4 free-chain head
//
// Attribute bits: 0x01 transaction mark, 0x02/0x04 enciphering (refused), 0x08 memo file,
// 0x10 refused (27), 0x20 reuse deleted slots, 0x80 may be created by the program.
//
// Field descriptor (27): type 1, name 16, offset 2, width 2, digits 1, places 1, 0 2, 0 2.
// Key descriptor (19): components 1, name 16, flags 1, key length 1; then per component:
// type 1, field number from 1 (2), offset 2, width 1.
//
// Slot: status 1 (0x01 added, |0x04 changed, |0x10 deleted, 0x40 held), pointer 4 (free
// chain link when deleted, first memo block when live), then the record data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::storage {

inline constexpr size_t kHeaderSize = 85;
inline constexpr size_t kFieldDescSize = 27;
inline constexpr size_t kKeyDescSize = 19;
inline constexpr size_t kKeyComponentSize = 6;
inline constexpr uint16_t kDataSignature = 0x3343;

namespace attr {
inline constexpr uint16_t kTransaction = 0x01;
inline constexpr uint16_t kOwnerPassword = 0x02;
inline constexpr uint16_t kEnciphered = 0x04;
inline constexpr uint16_t kMemo = 0x08;
inline constexpr uint16_t kRefused = 0x10;
inline constexpr uint16_t kReuse = 0x20;
inline constexpr uint16_t kCreate = 0x80;
}  // namespace attr

namespace slot {
inline constexpr uint8_t kAdded = 0x01;
inline constexpr uint8_t kChanged = 0x04;
inline constexpr uint8_t kDeleted = 0x10;
inline constexpr uint8_t kHeld = 0x40;
}  // namespace slot

// Offsets of the header's fields (the table above).
namespace header {
inline constexpr size_t kSignatureAt = 0, kAttributesAt = 2, kKeysAt = 4, kSlotsAt = 5,
                        kDeletedAt = 9, kFieldsAt = 13, kPicturesAt = 15, kArraysAt = 17,
                        kRecordLengthAt = 19, kDataOffsetAt = 21, kHighestAt = 25, kLowestAt = 29,
                        kFreeHeadAt = 33, kRecordNameAt = 37, kMemoNameAt = 49, kPrefixAt = 61,
                        kSecondPrefixAt = 64, kMemoLengthAt = 67, kTransactionAt = 71,
                        kStampTimeAt = 75, kStampDateAt = 79, kChecksumAt = 83;
}  // namespace header

}  // namespace corvane::storage
