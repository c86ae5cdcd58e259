/*
 * Gathers the names of live subjects into a set, folded to upper case, then walks the five
 * dependent data files and reports the live records whose name is not in it. The subject pass has
 * to finish first: with half a set, properly filed records would look like orphans, so the search
 * stops if that file fails. One reader serves both passes, handing each live slot to a callback.
 */
#include "storage/orphans.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

#include "base/bytes.h"
#include "base/dates.h"
#include "base/text.h"
#include "storage/data_format.h"
#include "storage/declarations.h"

namespace corvane::check {
namespace {

using storage::FieldDecl;
using storage::FieldType;
using storage::FileDecl;
using storage::FileId;

using storage::kHeaderSize;
using storage::header::kDataOffsetAt;
using storage::header::kSlotsAt;
constexpr uint8_t kDeleted = storage::slot::kDeleted;
constexpr size_t kNameField = 0;  // the name: each file's first field
constexpr size_t kSlotsPerRead = 256;

// The position here is also the index into per_file and files of OrphanReport, so a file added
// here needs both arrays made longer.
constexpr FileId kDependents[] = {FileId::Contacts, FileId::Associat, FileId::Relcase,
                                  FileId::History, FileId::Address};

std::string trimmed(const uint8_t* p, size_t n) {
  return std::string(trim_right(std::string_view(reinterpret_cast<const char*>(p), n)));
}

// A name as the key compares it: a-z folded to A-Z, trailing blanks removed.
std::string key_name(std::string s) { return ascii_upper(std::move(s)); }

// "dated 11/03/2026", or "no date" for 0 and any number that is no day.
std::string date_text(double day) {
  // The range test is written so that NaN fails it too, and it comes before the cast to int32_t,
  // which is undefined for a value that does not fit. The last test turns away fractions: 69035
  // gives "dated 01/01/1990", 69035.5 gives "no date".
  if (!(day >= dates::kFirstDay && day <= dates::kLastDay) || day != std::floor(day))
    return "no date";
  const dates::Ymd d = dates::from_day_number(int32_t(day));
  char buf[32];
  std::snprintf(buf, sizeof buf, "dated %02d/%02d/%04d", d.month, d.day, d.year);
  return buf;
}

// What tells a record apart beside its name: the second component of its key.
std::string detail_of(const FileDecl& d, const uint8_t* rec) {
  const FieldDecl& f = d.fields[d.key.components[1]];
  const uint8_t* p = rec + f.offset;
  switch (f.type) {
    case FieldType::Long: return date_text(get_i32(p));
    case FieldType::Real: return date_text(get_f64(p));
    default: break;
  }
  // "ASS:ASSOCIATE" -> "associate", "REL:CASE_NUMBER" -> "case number"
  std::string label(f.name.substr(f.name.find(':') + 1));
  for (char& c : label) c = c == '_' ? ' ' : char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return label + " " + trimmed(p, f.width);
}

// Calls each(record number, record data) for every live record of a data file; false when
// the file is missing or its header cannot be read.
template <typename Each>
bool each_record(platform::FileSystem& fs, const std::string& path, const FileDecl& d, Each each) {
  std::unique_ptr<platform::File> f;
  if (!fs.exists(path) || fs.open(path, platform::Access::ReadOnly, false, &f) != 0) return false;
  uint8_t h[kHeaderSize];
  size_t got = 0;
  if (f->read_at(0, h, kHeaderSize, &got) != 0 || got != kHeaderSize) return false;
  uint64_t size = 0;
  if (f->size(&size) != 0) return false;
  const size_t slot = d.data_length + storage::kSlotPrefix;
  const uint64_t offset = get32(h + kDataOffsetAt);
  // An offset past the end would make the unsigned size - offset below wrap round to a huge slot
  // count. An offset equal to the size passes and gives no slots.
  if (offset < kHeaderSize || offset > size) return false;
  // The slots the header counts, but no more than the file holds.
  const uint64_t slots = std::min<uint64_t>(get32(h + kSlotsAt), (size - offset) / slot);
  std::vector<uint8_t> buf(slot * kSlotsPerRead);
  for (uint64_t first = 0; first < slots; first += kSlotsPerRead) {
    const uint64_t n = std::min<uint64_t>(kSlotsPerRead, slots - first);
    // By the time a read fails, each has already run for the batches before it, so false can come
    // with part of the records delivered.
    if (f->read_at(offset + first * slot, buf.data(), n * slot, &got) != 0 || got != n * slot)
      return false;
    for (uint64_t i = 0; i < n; ++i) {
      const uint8_t* s = buf.data() + i * slot;
      // Deleted slots still take up a number: with the first slot deleted, the second is record 2,
      // not 1.
      if (!(s[0] & kDeleted)) each(uint32_t(first + i + 1), s + storage::kSlotPrefix);
    }
  }
  return true;
}

}  // namespace

OrphanReport find_orphans(platform::FileSystem& fs, const std::string& dir) {
  OrphanReport rep;
  const FileDecl& sd = storage::decl_of(FileId::Subject);
  const FieldDecl& sname = sd.fields[kNameField];
  std::set<std::string> subjects;
  rep.subjects_read =
      each_record(fs, join_path(dir, sd.data_name), sd, [&](uint32_t, const uint8_t* rec) {
        subjects.insert(key_name(trimmed(rec + sname.offset, sname.width)));
      });
  // Filled before the early return, so the report names its files even when no search is made.
  for (size_t i = 0; i < std::size(kDependents); ++i)
    rep.files[i] = storage::decl_of(kDependents[i]).data_name;
  if (!rep.subjects_read) return rep;
  for (size_t i = 0; i < std::size(kDependents); ++i) {
    const FileDecl& d = storage::decl_of(kDependents[i]);
    const FieldDecl& name = d.fields[kNameField];
    const std::string path = join_path(dir, d.data_name);
    // A dependent file that does not exist is passed over and not listed as unreadable.
    if (!fs.exists(path)) continue;
    const bool read = each_record(fs, path, d, [&](uint32_t n, const uint8_t* rec) {
      std::string who = trimmed(rec + name.offset, name.width);
      // This test comes before the name test, which returns early for a filed record: a record of
      // a known subject can still name an unknown associate, and one record can land in both
      // lists.
      if (kDependents[i] == FileId::Associat) {
        const FieldDecl& a = d.fields[storage::ASS.ASSOCIATE.index];
        const std::string associate = trimmed(rec + a.offset, a.width);
        if (associate.empty() || !subjects.count(key_name(associate)))
          rep.unknown_associates.push_back(
              {std::string(d.data_name), n, who,
               "associate " + (associate.empty() ? std::string("(blank)") : associate) +
                   ", no subject of that name"});
      }
      // A blank name is no subject's either (a subject's name is never blank).
      if (!who.empty() && subjects.count(key_name(who))) return;
      rep.orphans.push_back({std::string(d.data_name), n, who, detail_of(d, rec)});
      ++rep.per_file[i];
    });
    // Orphans found before the failing read stay in the report beside the file's name here.
    if (!read) rep.unreadable.push_back(std::string(d.data_name));
  }
  return rep;
}

std::string orphan_line(const Orphan& o) {
  return o.file + " record " + std::to_string(o.record) + ": " +
         (o.name.empty() ? "(blank name)" : o.name) + ", " + o.detail;
}

std::vector<std::string> orphan_counts(const OrphanReport& rep) {
  std::vector<std::string> out;
  for (size_t i = 0; i < rep.per_file.size(); ++i) {
    const size_t n = rep.per_file[i];
    if (n == 0) continue;
    out.push_back(rep.files[i] + ": " + std::to_string(n) + (n == 1 ? " record" : " records") +
                  " filed under no subject");
  }
  // These entries are counted apart from per_file, so ASSOCIAT.DAT can have two lines here.
  if (const size_t n = rep.unknown_associates.size(); n != 0)
    out.push_back(std::string(storage::decl_of(FileId::Associat).data_name) + ": " +
                  std::to_string(n) +
                  (n == 1 ? " associate entry names" : " associate entries name") + " no subject");
  return out;
}

}  // namespace corvane::check
