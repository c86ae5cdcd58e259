// INVOICE: the contacts of CURRENT_SUBJECT with their notes, in a boxed layout.
//
// The contacts are read in key order from the subject's first contact to its last: records
// whose name differs from CURRENT_SUBJECT only in letter case lie among them and are
// skipped; the first record of another key name ends the list.
#include "procedures/procedures.h"
#include "procedures/reports/listing.h"
#include "runtime/runtime.h"
#include "base/text.h"

namespace corvane {

namespace {

using namespace reports;
using namespace reports::box;
using storage::CON;
using storage::SUB;

constexpr uint8_t kTitle = 0;     // heading: the product title
constexpr uint8_t kMaker = 1;     // heading: the maker name
constexpr uint8_t kDate = 2;      // heading: today
constexpr uint8_t kMemoLine = 3;  // memo-line band: lines 2 to 6 of the note

constexpr int kMemoLineWidth = storage::kContactNoteWidth;
constexpr int kMemoLines = storage::kContactNoteLines;

// clang-format off
constexpr Piece kHeading[] = {
    ch(kTopLeft), run(kHorizontal, 78), ch(kTopRight), text("\n\r"),
    ch(kVertical), slot(kMaker, 53, "Quillmark"), text("Report  Date:"), blanks(1),
    value_slot(kDate, Picture::D1()), blanks(3), ch(kVertical), text("\n\r"),
    ch(kVertical), slot(kTitle, 53, "Corvane"), text("List of Contacts/Context"), blanks(1),
    ch(kVertical), text("\n\r"),
    ch(kBottomLeft), run(kHorizontal, 78), ch(kBottomRight), text("\n\r"),
    blanks(13), text("Subject Name:"), blanks(1), copy(SUB.NAME), text("\n\r"),
    ch(kTopLeft), run(kHorizontal, 9), ch(kTeeDown), run(kHorizontal, 9), ch(kTeeDown),
    run(kHorizontal, 58), ch(kTopRight), text("\n\r"),
    ch(kVertical), text("  Date   "), ch(kVertical), text(" Officer "), ch(kVertical),
    text(" Location of Contact"), blanks(38), ch(kVertical), text("\n\r"),
    ch(kBottomLeft), run(kHorizontal, 9), ch(kTeeUp), run(kHorizontal, 9), ch(kTeeUp),
    run(kHorizontal, 58), ch(kBottomRight), text("\r\n\r"),
};
constexpr Piece kDetail[] = {
    blanks(1), picture(CON.DATE, Picture::D1()), blanks(5), copy(CON.OFFICER), blanks(5),
    copy(CON.LOCATION), text("\n\n\r"),
    blanks(22), copy(CON.TEXT, 0, kMemoLineWidth), text("\r\n\r"),
};
// clang-format on
constexpr Piece kMemoLineBand[] = {blanks(22), slot(kMemoLine, kMemoLineWidth), text("\r\n\r")};
constexpr Piece kSeparator[] = {text("\r"), run(kLF, 7), text("\r")};
constexpr Piece kClosing[] = {text("\r")};
constexpr Piece kFooting[] = {text("\r\n\r\f\r")};

constexpr Layout kLayout{51, band(kHeading), band(kFooting)};
constexpr Band kDetailBand = band(kDetail);
constexpr Band kMemoBand = band(kMemoLineBand);
constexpr Band kSeparatorBand = band(kSeparator);
constexpr Band kClosingBand = band(kClosing);
static_assert(kLayout.heading.lines == 8 && kLayout.footing.lines == 1);
static_assert(kDetailBand.lines == 3 && kMemoBand.lines == 1 && kSeparatorBand.lines == 7);

// Positions at the subject's first contact: the name with the lowest date.
void start(Runtime& rt, Selection& sel) {
  sel.name = name_value(rt.CURRENT_SUBJECT);
  rt.db.record(CON.file).clear(storage::kClearLowest);
  rt.db.set(CON.NAME, sel.name);
}

bool read_next(Runtime& rt, Selection& sel, SlotValues&) {
  for (;;) {
    if (rt.db.EOF_(CON.file)) return false;
    rt.db.NEXT(CON.file);
    if (rt.db.ERRORCODE() != 0) return false;
    const std::string name = rt.db.str(CON.NAME);
    if (!same_key_name(name, sel.name)) return false;  // past the subject's last contact
    if (name == sel.name) return true;
  }
}

void heading_data(Runtime& rt, SlotValues& slots) {
  slots.assign(kDate, static_cast<double>(rt.TODAY()));
}

// Memo lines 2 to the last non-blank one, then the separator.
bool memo_lines(Runtime& rt, PrintJob& job) {
  const std::string& note = rt.db.memo(CON.TEXT).text();
  auto line = [&note](int k) {
    const size_t at = static_cast<size_t>((k - 1) * kMemoLineWidth);
    return at < note.size() ? std::string_view(note).substr(at, kMemoLineWidth)
                            : std::string_view();
  };
  int last = kMemoLines;
  while (last >= 2 && all_blank(line(last))) --last;
  for (int k = 2; k <= last; ++k) {
    job.slots().assign(kMemoLine, line(k));
    job.print(kMemoBand);
    if (job.failed() || job.abort_check()) return false;
  }
  if (job.abort_check()) return false;
  job.print(kSeparatorBand);
  return !job.failed();
}

constexpr Listing kListing{
    CON.file, CON.CONTACT_KEY, true,         &kLayout,   &kDetailBand,         &kClosingBand,
    start,    read_next,       heading_data, memo_lines, "CONTACTS WITH NOTES"};

}  // namespace

void INVOICE(Runtime& rt) { run_listing(rt, kListing); }

}  // namespace corvane
