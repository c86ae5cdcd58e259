/*
 * Derives names and field values from the record number through mix, with no stored state, so a
 * rerun gives the same data. name_of joins words drawn from the syllable table, and fill_subject
 * uses it for the first field, fills the rest by type, then narrows some of them.
 */
#include "bench/corvane-bench/names.h"

#include <cctype>

#include "storage/declarations.h"

namespace corvane::bench {
namespace {

constexpr size_t kNameLength = storage::kNameWidth;
constexpr const char* kSyllables[] = {
    "an", "bel", "cor",  "dra", "el", "fin", "gar", "hol", "is",  "jen", "kar", "lo",  "mar", "nes",
    "or", "pel", "quin", "ros", "sa", "tor", "ul",  "van", "wes", "xi",  "yor", "zan", "mi",  "te"};
constexpr uint64_t kSyllableCount = sizeof kSyllables / sizeof kSyllables[0];

// Reads h as base-28 digits, lowest first, and leaves the rest in h. With h = 57 and two
// syllables, digits 1 and 2 give "belcor".
std::string word(uint64_t& h, int syllables) {
  std::string w;
  for (int i = 0; i < syllables; ++i) {
    w += kSyllables[h % kSyllableCount];
    h /= kSyllableCount;
  }
  return w;
}

}  // namespace

uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::string name_of(uint64_t i) {
  // One name in ten repeats an earlier one (in its own letter case).
  uint64_t h = mix(i * 2 + 1);
  // The i > 0 test also guards the modulo by zero. The words come from base's number, even if base
  // is itself a repeat of another record.
  uint64_t base = (h % 10 == 0 && i > 0) ? mix(i) % i : i;
  std::string n;
  for (uint64_t salt = 0; n.size() < kNameLength; ++salt) {
    uint64_t g = mix(base * 7 + salt);
    if (!n.empty()) n += salt == 1 ? ", " : " ";
    n += word(g, 2 + int(g % 3));
  }
  // The loop ends with at least kNameLength characters, so this only cuts. A cut just after a
  // separator would leave a trailing blank, hence the 'x'.
  n.resize(kNameLength);
  if (n.back() == ' ') n.back() = 'x';
  // Case depends on i, not base, so a repeat can differ from its source in case alone. Remainders
  // 0 and 3 both capitalise each word.
  switch (mix(i ^ 0x5555) % 4) {
    case 1:
      for (char& c : n) c = char(std::toupper(static_cast<unsigned char>(c)));
      break;
    case 2: break;  // all lower case
    default: {
      bool start = true;
      for (char& c : n) {
        if (start) c = char(std::toupper(static_cast<unsigned char>(c)));
        start = c == ' ';
      }
    }
  }
  return n;
}

void fill_subject(uint64_t i, storage::RecordBuffer& r) {
  r.clear();
  const auto& fields = r.decl().fields;
  for (size_t f = 0; f < fields.size(); ++f) {
    uint64_t h = mix(i * 64 + f);
    switch (fields[f].type) {
      case storage::FieldType::String:
        if (f == 0) {
          r.set_string(0, name_of(i));
        } else {
          std::string s(fields[f].width, ' ');
          uint64_t bits = h;
          for (size_t k = 0; k < s.size(); ++k) {
            // Seven letters use bytes 0 to 6 of h; at k = 7 a remix supplies the top byte for that
            // letter and the lower seven for k = 8 to 14.
            if (k % 8 == 7) bits = mix(bits);
            s[k] = char('A' + (bits >> (8 * (k % 8)) & 0xFF) % 26);
          }
          r.set_string(int(f), s);
        }
        break;
      case storage::FieldType::Long: r.set_number(int(f), double(h % 100000)); break;
      case storage::FieldType::Real: r.set_number(int(f), double(h % 10000000000ull)); break;
      case storage::FieldType::Decimal: r.set_number(int(f), double(h % 1000)); break;
    }
  }
  // Values a form can hold where its field is narrower than the record's (the import takes
  // no other): the answers N or Y, a date of birth, three-digit height and weight, a
  // two-digit vehicle year, nine-digit ZIP codes and social security number.
  using storage::SUB;
  // These must follow the loop, since they replace the wider values it set.
  for (auto answer : {SUB.GMADMIT, SUB.GMASSOC, SUB.SEARCH})
    r.set_string(answer.index, mix(i * 64 + answer.index) % 2 ? "Y" : "N");
  r.set_number(SUB.DOB.index, double(4 + mix(i * 64 + SUB.DOB.index) % 100000));
  for (auto three : {SUB.HGT, SUB.WGT})
    r.set_number(three.index, double(mix(i * 64 + three.index) % 1000));
  r.set_number(SUB.YEAR.index, double(mix(i * 64 + SUB.YEAR.index) % 100));
  for (auto nine : {SUB.ZIP, SUB.WORKZIP, SUB.SSN})
    r.set_number(nine.index, double(mix(i * 64 + nine.index) % 1000000000));
}

}  // namespace corvane::bench
