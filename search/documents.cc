#include "search/documents.h"

#include <cmath>
#include <cstdio>

#include "base/dates.h"
#include "base/text.h"
#include "search/text.h"
#include "storage/subject_labels.h"

namespace corvane::search {
namespace {

using storage::ADD;
using storage::ASS;
using storage::CON;
using storage::FieldId;
using storage::FileId;
using storage::HIS;
using storage::REL;
using storage::SUB;

std::string trimmed(std::string_view s) { return std::string(trim_right(s)); }

// A whole number in a picture template: digits fill the # positions from the right, the
// rest of them 0 ("(###) ###-####"); empty for 0 or a number too long for the template.
std::string pattern(std::string_view tmpl, double value) {
  if (!(std::fabs(value) >= 1) || !std::isfinite(value)) return {};
  // Written by printf: a value past the range of a 64-bit integer has its digits too.
  char whole[400];
  std::snprintf(whole, sizeof whole, "%.0f", std::floor(std::fabs(value)));
  std::string digits = whole;
  size_t slots = 0;
  for (char c : tmpl) slots += c == '#';
  if (digits.size() > slots) return digits;
  digits.insert(0, slots - digits.size(), '0');
  std::string out;
  size_t k = 0;
  for (char c : tmpl) out += c == '#' ? digits[k++] : c;
  return out;
}

// The width of a note's box lines (a contact's 50, a history entry's 60): a note is kept as
// its lines one after another, each filled out with blanks.
size_t note_width(FileId f) {
  return f == FileId::Contacts  ? size_t(storage::kContactNoteWidth)
         : f == FileId::History ? size_t(storage::kHistoryNoteWidth)
                                : 0;
}

// A note as Find reads and shows it: its lines one after another, with a blank put in where
// a full line meets a line that begins with a letter, so that the word ending one line and
// the word beginning the next stay two words.
std::string note_text(FileId f, const std::string& t) {
  const size_t w = note_width(f);
  if (w == 0 || t.size() <= w) return t;
  std::string out;
  out.reserve(t.size() + t.size() / w);
  for (size_t at = 0; at < t.size(); at += w) {
    if (at != 0 && t[at - 1] != ' ' && t[at] != ' ') out += ' ';
    out.append(t, at, w);
  }
  return out;
}

// Blank text adds no place, so callers can pass unfilled fields without testing them, and each
// place they get back has something to search.
void add(std::vector<Place>& out, std::string label, std::string text, bool name = false) {
  text = trimmed(std::move(text));
  if (text.find_first_not_of(' ') == std::string::npos) return;
  out.push_back({std::move(label), std::move(text), name});
}

// Blank parts are skipped together with their separator, so a history record without a date is
// labelled "history", with no trailing blank.
std::string joined(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) {
    std::string t = trimmed(p);
    if (t.empty()) continue;
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

void append_words(std::string& col, const std::string& text) {
  for (const Word& w : words(text)) {
    if (!col.empty()) col += ' ';
    col += w.folded;
  }
}

}  // namespace

// Days outside the calendar's range give an empty string before any conversion is tried. The year
// keeps two digits, so 1905 and 2005 both end in 05: the result is for display, not for ordering.
std::string short_date(int32_t day) {
  if (day < dates::kFirstDay || day > dates::kLastDay) return {};
  const dates::Ymd d = dates::from_day_number(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", d.month, d.day, d.year % 100);
  return buf;
}

std::vector<Place> places(FileId f, const storage::RecordBuffer& rec,
                          const storage::MemoBuffer* memo) {
  std::vector<Place> out;
  auto s = [&](FieldId id) { return rec.get_string(id.index); };
  auto n = [&](FieldId id) { return rec.get_number(id.index); };
  auto day = [&](FieldId id) { return short_date(static_cast<int32_t>(n(id))); };
  const std::string note = memo ? note_text(f, memo->text()) : std::string();
  switch (f) {
    case FileId::Subject:
      for (const storage::SubjectLabel& t : storage::kSubjectLabels) {
        std::string text = t.picture.none() ? s(t.field) : pattern(t.picture.pattern, n(t.field));
        add(out, std::string(t.label), std::move(text),
            t.field == SUB.NAME || t.field == SUB.MONIKER);
      }
      break;
    case FileId::Associat: add(out, "associate", s(ASS.ASSOCIATE), true); break;
    case FileId::Relcase:
      add(out, "case", joined({s(REL.CASE_NUMBER), s(REL.CODE), s(REL.TYPE)}));
      break;
    case FileId::Address:
      add(out, joined({"address", day(ADD.DATE)}),
          joined(
              {s(ADD.ADDRESS), s(ADD.CITY_STATE), pattern(kPhonePicture.pattern, n(ADD.PHONE))}));
      break;
    case FileId::History: add(out, joined({"history", day(HIS.DATE)}), note); break;
    case FileId::Contacts: {
      const std::string label = joined({"contact", day(CON.DATE)});
      add(out, label, s(CON.LOCATION));
      add(out, label, note);
      break;
    }
  }
  return out;
}

Document document(const std::vector<Place>& ps) {
  Document d;
  for (const Place& p : ps) {
    // Words of successive places run on in one column, parted by single blanks, with nothing to
    // mark where a place ended.
    append_words(p.name ? d.name : d.txt, p.text);
    // A number of several groups is kept as its digits from each group on but the last
    // (a word already): (714) 555-0199 as 7145550199 and 5550199, so that its digits are
    // found typed without punctuation from any group, as they are with it (555-0199).
    for (const Number& num : numbers(p.text)) {
      // A second group is also what makes later_groups.back() below valid.
      if (num.groups < 2) continue;  // a single group is a word already
      const size_t last = num.later_groups.back().digit;
      // Each pass appends the digits from one group's start to the end, then moves to the next
      // group. For 123-45-6789 the later groups start at 3 and 5: from 0 gives 123456789, from 3
      // gives 456789, and at 5 the loop ends, before g can pass the last entry.
      for (size_t from = 0, g = 0;; from = num.later_groups[g++].digit) {
        if (from == last) break;
        if (!d.num.empty()) d.num += ' ';
        d.num.append(num.digits, from, std::string::npos);
      }
    }
  }
  return d;
}

storage::FindWords DocumentWords::words(FileId f, const storage::RecordBuffer& rec,
                                        const storage::MemoBuffer* memo) const {
  Document d = document(places(f, rec, memo));
  return {std::move(d.name), std::move(d.txt), std::move(d.num)};
}

// Relies on field 0 being the subject's name in every file's layout. Trailing blanks are not
// removed here; Index::read_back() trims them itself.
std::string owner(const storage::RecordBuffer& rec) { return rec.get_string(0); }

}  // namespace corvane::search
