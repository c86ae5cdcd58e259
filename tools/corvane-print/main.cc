// corvane-print [FILE] --to text|pdf OUT [--font FONT]
//
// Turns what the program printed (the printer file PRN.TXT, or standard input when FILE is
// missing or "-") into UTF-8 text or a PDF with the same pages: the page breaks, the lines
// in their columns and the code page 437 box characters drawn as themselves. OUT "-" is
// standard output. Exit status 0 when done, 1 when a file cannot be read or written, 2 for
// a wrong command line.
//
// corvane-print --database URL --list subjects|contacts NAME --to text|pdf OUT
//
// Prints a print-out from the records of a shared database (or CORVANE_DATABASE), as the
// program prints it, and turns it likewise: subjects, the subject list; contacts NAME, the
// contacts of subject NAME with their notes. Passwords are never taken on the command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "platform/scripted_terminal.h"
#include "procedures/procedures.h"
#include "runtime/runtime.h"
#include "storage/pg_store.h"
#include "tools/command_line.h"
#include "tools/corvane-print/print_pages.h"
#ifdef CORVANE_PRINT_PDF
#include "tools/corvane-print/pdf_pages.h"
#endif

namespace {

using corvane::tools::kExitDone;
constexpr size_t kChunk = 64 * 1024;

int usage() {
  return corvane::tools::usage(
      "usage: corvane-print [FILE] --to text|pdf OUT [--font FONT]\n"
      "       corvane-print --database URL --list subjects|contacts NAME --to text|pdf OUT\n"
      "  FILE  a printer file such as PRN.TXT (standard input when missing or -)\n"
      "  OUT   the text or PDF file to write (- for standard output)\n"
      "  --database URL  print from the records of that PostgreSQL database (also\n"
      "        CORVANE_DATABASE=URL): the subject list, or subject NAME's contacts with notes\n");
}

int fail(const std::string& what) { return corvane::tools::fail("corvane-print", what); }

// Feeds the whole input to the stream; false when it cannot be read.
bool read_all(FILE* in, corvane::print::PrinterStream& stream) {
  std::string buf(kChunk, '\0');
  for (;;) {
    const size_t n = std::fread(buf.data(), 1, buf.size(), in);
    stream.feed(std::string_view(buf.data(), n));
    if (n < buf.size()) break;
  }
  stream.finish();
  return std::ferror(in) == 0;
}

// The print-out `list` (subjects, or contacts of `name`) as the program prints it from the
// records of the database `url`: the printer's bytes. Nobody is at the keys; the print-outs
// ask nothing. False with *why when it cannot be made.
bool print_from_store(const std::string& url, const std::string& list, const std::string& name,
                      std::string* bytes, std::string* why) {
  using namespace corvane;
  platform::ScriptedTerminal nobody;
  platform::SystemClock clock;
  platform::MemoryPrinter printer;
  platform::PosixFileSystem files;
  try {
    Runtime rt(Seams{nobody, clock, printer, files, ".", {}, {}, {}, url});
    for (int i = 0; i < storage::kFileCount; ++i) {
      rt.db.OPEN(storage::FileId(i));
      if (rt.db.ERRORCODE() != 0) {
        *why = storage::PgStore::masked(url) + ": cannot be opened: " + rt.db.ERROR();
        return false;
      }
    }
    if (list == "subjects") {
      SUB_LIST(rt);
    } else {
      rt.db.set(storage::SUB.NAME, name);
      rt.db.GET(storage::FileId::Subject, storage::SUB.SUB_KEY);
      if (rt.db.ERRORCODE() != 0) {
        *why = "no subject " + name + " in " + storage::PgStore::masked(url);
        return false;
      }
      rt.CURRENT_SUBJECT = rt.db.str(storage::SUB.NAME);
      rt.CURRENT_SUBJECT_RECORD = rt.db.POINTER(storage::FileId::Subject);
      INVOICE(rt);
    }
  } catch (const FatalError& e) {
    *why = halt_report(e);
    return false;
  } catch (const platform::ScriptExhausted&) {
    *why = "the print-out asked for a key";
    return false;
  }
  *bytes = printer.bytes();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input = "-", to, output, font, database, list, subject;
#ifdef CORVANE_PRINT_PDF
  font = corvane::print::kDefaultFont;
#endif
  bool have_input = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--to" && i + 2 < argc) {
      to = argv[++i];
      output = argv[++i];
    } else if (a == "--font" && i + 1 < argc) {
      font = argv[++i];
    } else if (a == "--database" && i + 1 < argc) {
      database = argv[++i];
    } else if (a == "--list" && i + 1 < argc) {
      list = argv[++i];
      if (list == "contacts" && i + 1 < argc) subject = argv[++i];
      else if (list != "subjects") return usage();
    } else if (a == "--help" || a == "-h") {
      usage();
      return kExitDone;
    } else if (!have_input && (a == "-" || a.substr(0, 1) != "-")) {
      input = a;
      have_input = true;
    } else {
      return usage();
    }
  }
  if ((to != "text" && to != "pdf") || output.empty()) return usage();
  const char* env = std::getenv("CORVANE_DATABASE");
  if (!list.empty() && database.empty() && env) database = env;
  // A print-out from the records needs the database, and a printer file needs none.
  if (list.empty() != database.empty() || (!list.empty() && have_input)) return usage();
  if (corvane::storage::PgStore::has_password(database)) {
    std::fputs(
        "corvane-print: the database URL holds a password; give it through ~/.pgpass or "
        "PGPASSWORD instead\n",
        stderr);
    return corvane::tools::kExitUsage;
  }
  std::string made;
  FILE* in = nullptr;
  if (!list.empty()) {
    std::string why;
    if (!print_from_store(database, list, subject, &made, &why)) return fail(why);
    in = ::fmemopen(made.data(), made.size(), "rb");
    if (made.empty()) in = std::fopen("/dev/null", "rb");
    if (!in) return fail(std::string("cannot hold the print-out: ") + std::strerror(errno));
    input = "the print-out";
  } else {
    in = input == "-" ? stdin : std::fopen(input.c_str(), "rb");
  }
  if (!in) return fail("cannot read " + input + ": " + std::strerror(errno));

  int status = kExitDone;
  if (to == "text") {
    std::string text;
    {
      // The text is written as each piece of input is read, so that memory stays small.
      FILE* out = output == "-" ? stdout : std::fopen(output.c_str(), "wb");
      if (!out) return fail("cannot write " + output + ": " + std::strerror(errno));
      struct Flushing : corvane::print::PageSink {
        Flushing(std::string& t, FILE* o) : sink(t), text(t), out(o) {}
        void line(std::string_view l) override {
          sink.line(l);
          drain();
        }
        void page_break() override {
          sink.page_break();
          drain();
        }
        void drain() {
          if (text.size() < kChunk) return;
          ok = ok && std::fwrite(text.data(), 1, text.size(), out) == text.size();
          text.clear();
        }
        corvane::print::TextSink sink;
        std::string& text;
        FILE* out;
        bool ok = true;
      } sink(text, out);
      corvane::print::PrinterStream stream(sink);
      if (!read_all(in, stream)) status = fail("cannot read " + input);
      bool ok = sink.ok && std::fwrite(text.data(), 1, text.size(), out) == text.size();
      ok = (out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0) && ok;
      if (!ok && status == kExitDone) status = fail("cannot write " + output);
    }
  } else {
#ifdef CORVANE_PRINT_PDF
    corvane::print::PdfSink sink(output, font);
    if (!sink.ok()) return fail(sink.error());
    corvane::print::PrinterStream stream(sink);
    if (!read_all(in, stream)) status = fail("cannot read " + input);
    if (!sink.finish() && status == kExitDone) status = fail(sink.error());
#else
    return fail("built without PDF support (libcairo2-dev)");
#endif
  }
  if (in != stdin) std::fclose(in);
  return status;
}
