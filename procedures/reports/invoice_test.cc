// INVOICE printed byte for byte: the contacts of CURRENT_SUBJECT with their notes.
#include <gtest/gtest.h>

#include "procedures/procedures.h"
#include "procedures/reports/print_job.h"
#include "procedures/reports/report_test_support.h"
#include "base/keys.h"

namespace corvane::reports::testing {
namespace {

// Code page 437 box characters.
constexpr char kH = '\xC4', kV = '\xB3';
// One full-width rule of the box: 78 horizontals between two corners, 80 characters in all.
std::string line(char left, char right) { return left + std::string(78, kH) + right; }
// The ruled line around the column titles: 9 + 1 + 9 + 1 + 58 makes the same 78 inner characters
// as line(), so the corners fall under each other.
std::string cells(char left, char mid, char right) {
  return left + std::string(9, kH) + mid + std::string(9, kH) + mid + std::string(58, kH) + right;
}

// Today is 22 December 2026.
std::string heading(std::string_view subject) {
  // Spelled out by hand instead of built from the bands, so a changed byte in a band makes the
  // tests fail. Inside the bars each title row is 53 + 25 = 78 characters wide.
  return line('\xDA', '\xBF') + "\n\r" + kV + pad("Quillmark", 53) + "Report  Date: 12/22/26   " +
         kV + "\n\r" + kV + pad("Corvane", 53) + "List of Contacts/Context " + kV + "\n\r" +
         line('\xC0', '\xD9') + "\n\r" + sp(13) + "Subject Name: " + pad(subject, 30) + "\n\r" +
         cells('\xDA', '\xC2', '\xBF') + "\n\r" + kV + "  Date   " + kV + " Officer " + kV +
         " Location of Contact" + sp(38) + kV + "\n\r" + cells('\xC0', '\xC1', '\xD9') + "\r\n\r";
}
const std::string kFooting = "\r\n\r\f\r";
const std::string kSeparator = "\r\n\n\n\n\n\n\n\r";
// Advances three lines: two LFs after the location, one after the first memo line. Only the
// location and the memo line are padded here, so callers pass the date with all 8 characters and
// the officer with all 3.
std::string detail(std::string_view date, std::string_view officer, std::string_view location,
                   std::string_view memo_line_1) {
  return " " + std::string(date) + sp(5) + std::string(officer) + sp(5) + pad(location, 40) +
         "\n\n\r" + sp(22) + pad(memo_line_1, 50) + "\r\n\r";
}
std::string memo_line(std::string_view text) { return sp(22) + pad(text, 50) + "\r\n\r"; }

TEST(Invoice, NotesWithInnerBlankLinesAndOtherLetterCaseSkipped) {
  ReportHarness f;
  Runtime& rt = f.rt();
  add_contact(rt, "ADAMS, AL", day(2026, 12, 3), "QRS", "PIER 9", "NOT THIS ONE");
  add_contact(rt, "SMITH, JOHN", day(2026, 12, 1), "ABC", "MAIN ST",
              note_of({"FIRST LINE", "", "THIRD LINE", "", "FIFTH LINE", ""}));
  add_contact(rt, "Smith, John", day(2026, 12, 5), "DEF", "OAK AVE", "OTHER CASE");
  add_contact(rt, "SMITH, JOHN", day(2026, 12, 10), "GHI", "ELM ST", "ONLY LINE");
  add_contact(rt, "JONES, JAN", day(2026, 1, 1), "TUV", "DEPOT", "NOR THIS");
  // Both settings are needed: the heading copies SUB:NAME as it stands, while the contacts are
  // chosen by CURRENT_SUBJECT, and INVOICE does not read the subject record itself.
  rt.db.set(SUB.NAME, "SMITH, JOHN");
  rt.CURRENT_SUBJECT = "SMITH, JOHN";

  INVOICE(rt);

  // Lines used: 3 + 4 memo lines + 7 for the first contact, 3 + 7 for the second, 24 of the 51 in
  // the page body.
  const std::string body = detail("12/01/26", "ABC", "MAIN ST", "FIRST LINE") + memo_line("") +
                           memo_line("THIRD LINE") + memo_line("") + memo_line("FIFTH LINE") +
                           kSeparator + detail("12/10/26", "GHI", "ELM ST", "ONLY LINE") +
                           kSeparator;
  EXPECT_EQ(f.h.printer.bytes(),
            kReset + heading("SMITH, JOHN") + body + kClosing + padding(51 - 24) + kFooting);
  EXPECT_EQ(rt.PAGE_NO, 1);
}

TEST(Invoice, NoContactsPrintsOnePage) {
  ReportHarness f;
  Runtime& rt = f.rt();
  add_contact(rt, "JONES, JAN", day(2026, 1, 1), "TUV", "DEPOT");
  rt.db.set(SUB.NAME, "SMITH, JOHN");
  rt.CURRENT_SUBJECT = "SMITH, JOHN";
  INVOICE(rt);
  // The heading is printed even when the first read finds nothing. The closing band has no LF, so
  // all 51 body lines are left to pad.
  EXPECT_EQ(f.h.printer.bytes(),
            kReset + heading("SMITH, JOHN") + kClosing + padding(51) + kFooting);
}

// 15 + 3 × 10 lines, then a detail band (48): the separator does not fit and is the first
// thing on page 2.
TEST(Invoice, SeparatorThatDoesNotFitStartsTheNextPage) {
  ReportHarness f;
  Runtime& rt = f.rt();
  // Six filled note lines make this contact 3 + 5 + 7 = 15 lines long; each contact without a note
  // below takes 3 + 7 = 10.
  add_contact(rt, "SMITH, JOHN", day(2026, 12, 1), "ABC", "FULL",
              note_of({"1", "2", "3", "4", "5", "6"}));
  for (int d = 2; d <= 5; ++d) add_contact(rt, "SMITH, JOHN", day(2026, 12, d), "ABC", "SHORT");
  rt.db.set(SUB.NAME, "SMITH, JOHN");
  rt.CURRENT_SUBJECT = "SMITH, JOHN";

  INVOICE(rt);

  const std::string last = detail("12/05/26", "ABC", "SHORT", "");
  const std::string& out = f.h.printer.bytes();
  // The date 12/05/26 occurs in the last contact only, so everything after this match is the page
  // break and page 2.
  const size_t at = out.rfind(last);
  ASSERT_NE(at, std::string::npos);
  // 51 - 48 leaves 3 lines to pad on page 1. The separator's 7 lines then move to page 2 whole,
  // not split across the break.
  EXPECT_EQ(out.substr(at + last.size()), padding(3) + kFooting + heading("SMITH, JOHN") +
                                              kSeparator + kClosing + padding(51 - 7) + kFooting);
  EXPECT_EQ(rt.PAGE_NO, 2);
}

// A key waiting while INVOICE prints is found at the first look at the keyboard after
// PrintJob::kLinesPerLook lines: here the second contact's detail band (3 + 4 memo lines +
// 7 separator lines + 3). Ctrl-Esc ends the print-out there (no further memo line or
// separator), the page is padded and footed, and the contact current before the call is read
// back. Another key is only swallowed.
TEST(Invoice, KeyWaitingWhilePrinting) {
  // The looks in the first contact come at 3 to 7 lines, so a limit of 7 or less would find the
  // key there. The separator brings the count to 14 with no look after it, and the next detail
  // band makes it 17.
  static_assert(PrintJob::kLinesPerLook > 7 && PrintJob::kLinesPerLook <= 17);
  for (const uint16_t key : {key::kCtrlEsc, uint16_t{'x'}}) {
    SCOPED_TRACE(key);
    ReportHarness f;
    Runtime& rt = f.rt();
    add_contact(rt, "SMITH, JOHN", day(2026, 12, 1), "ABC", "MAIN ST",
                note_of({"FIRST LINE", "", "THIRD LINE", "", "FIFTH LINE", ""}));
    add_contact(rt, "SMITH, JOHN", day(2026, 12, 10), "GHI", "ELM ST",
                note_of({"ONLY LINE", "SECOND"}));
    // Makes record 1 the current contact, which run_listing remembers and reads back at the end.
    rt.db.GET(CON.file, 1);
    rt.db.set(SUB.NAME, "SMITH, JOHN");
    rt.CURRENT_SUBJECT = "SMITH, JOHN";
    f.h.term.push(key);

    INVOICE(rt);

    const std::string first = detail("12/01/26", "ABC", "MAIN ST", "FIRST LINE") + memo_line("") +
                              memo_line("THIRD LINE") + memo_line("") + memo_line("FIFTH LINE") +
                              kSeparator + detail("12/10/26", "GHI", "ELM ST", "ONLY LINE");
    const std::string rest = memo_line("SECOND") + kSeparator + kClosing;
    if (key == key::kCtrlEsc) {
      // A stopped print-out skips the closing band as well; 17 lines are used, so 34 are padded.
      EXPECT_EQ(f.h.printer.bytes(),
                kReset + heading("SMITH, JOHN") + first + padding(51 - 17) + kFooting);
    } else {
      // The rest adds one memo line and the separator: 17 + 8 = 25 lines.
      EXPECT_EQ(f.h.printer.bytes(),
                kReset + heading("SMITH, JOHN") + first + rest + padding(51 - 25) + kFooting);
    }
    EXPECT_EQ(f.h.term.keys_left(), 0u);
    EXPECT_EQ(rt.db.POINTER(CON.file), 1);
    // The last contact read for printing has officer GHI, so ABC shows that the record itself was
    // read again.
    EXPECT_EQ(rt.db.str(CON.OFFICER), "ABC");
  }
}

// Counts the reads of one file through the real file system.
class CountingFiles : public platform::FileSystem {
 public:
  // `counted` is compared with the end of each path, so a bare file name matches in whatever
  // directory the file lies.
  explicit CountingFiles(std::string counted) : counted_(std::move(counted)) {}
  // Runs over all matching files opened through this object; a test sets it to 0 to leave out its
  // own set-up.
  long reads = 0;

  int open(const std::string& path, platform::Access access, bool deny_write,
           std::unique_ptr<platform::File>* out) override {
    const int e = posix_.open(path, access, deny_write, out);
    // Wrapped only on success, when there is an open file to take over.
    if (e == 0) wrap(path, out);
    return e;
  }
  int create(const std::string& path, bool deny_write,
             std::unique_ptr<platform::File>* out) override {
    const int e = posix_.create(path, deny_write, out);
    if (e == 0) wrap(path, out);
    return e;
  }
  bool exists(const std::string& path) override { return posix_.exists(path); }
  bool read_only(const std::string& path) override { return posix_.read_only(path); }
  int remove(const std::string& path) override { return posix_.remove(path); }
  int rename(const std::string& from, const std::string& to) override {
    return posix_.rename(from, to);
  }
  int sync_dir(const std::string& path) override { return posix_.sync_dir(path); }
  bool identity(const std::string& path, platform::FileIdentity* out) override {
    return posix_.identity(path, out);
  }

 private:
  // Passes everything on to the real file and keeps a reference to the outer counter, so the
  // CountingFiles object must outlive the files it hands out.
  class Counted : public platform::File {
   public:
    Counted(std::unique_ptr<platform::File> f, long& reads) : f_(std::move(f)), reads_(reads) {}
    int read_at(uint64_t offset, void* buf, size_t n, size_t* got) override {
      // Counts calls, whatever their size and whether or not they succeed.
      ++reads_;
      return f_->read_at(offset, buf, n, got);
    }
    int write_at(uint64_t offset, const void* buf, size_t n) override {
      return f_->write_at(offset, buf, n);
    }
    int size(uint64_t* out) override { return f_->size(out); }
    int truncate(uint64_t size) override { return f_->truncate(size); }
    int sync() override { return f_->sync(); }

   private:
    std::unique_ptr<platform::File> f_;
    long& reads_;
  };
  void wrap(const std::string& path, std::unique_ptr<platform::File>* out) {
    // The size test comes first because the subtraction would wrap around for a path shorter than
    // the name.
    if (path.size() >= counted_.size() &&
        path.compare(path.size() - counted_.size(), counted_.size(), counted_) == 0) {
      *out = std::make_unique<Counted>(std::move(*out), reads);
    }
  }
  platform::PosixFileSystem posix_;
  std::string counted_;
};

// On a large file only the subject's own contacts are read, not every contact before them.
TEST(Invoice, ReadsOnlyTheSubjectsContacts) {
  // Declared before the harness so that it is destroyed after it.
  CountingFiles files("CONTACTS.DAT");
  ReportHarness f(nullptr, &files);
  Runtime& rt = f.rt();
  constexpr int kOthers = 400;
  // Starting at 1000 keeps every number at four digits. The AAA names sort before the subject and
  // the ZZZ names after it, so a scan from either side would show in the count.
  for (int i = 0; i < kOthers; ++i)
    add_contact(rt, "AAA " + std::to_string(1000 + i), day(2026, 1, 1), "X", "Y");
  add_contact(rt, "SMITH, JOHN", day(2026, 12, 1), "ABC", "MAIN ST");
  for (int i = 0; i < kOthers; ++i)
    add_contact(rt, "ZZZ " + std::to_string(1000 + i), day(2026, 1, 1), "X", "Y");
  rt.db.set(SUB.NAME, "SMITH, JOHN");
  rt.CURRENT_SUBJECT = "SMITH, JOHN";

  // Adding the contacts may read the file too; only the reads of the print-out are to count.
  files.reads = 0;
  INVOICE(rt);

  EXPECT_EQ(f.h.printer.bytes(), kReset + heading("SMITH, JOHN") +
                                     detail("12/01/26", "ABC", "MAIN ST", "") + kSeparator +
                                     kClosing + padding(51 - 10) + kFooting);
  // The limit leaves room for a few extra reads but lies far below the 400 records on either side
  // of the subject.
  EXPECT_LT(files.reads, 40) << "a scan from the start would read " << kOthers << " records";
}

}  // namespace
}  // namespace corvane::reports::testing
