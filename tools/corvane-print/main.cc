// corvane-print [FILE] --to text|pdf OUT [--font FONT]
//
// Turns what the program printed (the printer file PRN.TXT, or standard input when FILE is
// missing or "-") into UTF-8 text or a PDF with the same pages: the page breaks, the lines
// in their columns and the code page 437 box characters drawn as themselves. OUT "-" is
// standard output. Exit status 0 when done, 1 when a file cannot be read or written, 2 for
// a wrong command line.
//
// It reads no records, so it takes no --database: the print-outs of a shared database are
// printed by the program itself (corvane --database URL, Reports), into the same printer
// file, which this tool then turns into text or PDF as any other.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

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
      "  FILE  a printer file such as PRN.TXT (standard input when missing or -)\n"
      "  OUT   the text or PDF file to write (- for standard output)\n");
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

}  // namespace

int main(int argc, char** argv) {
  std::string input = "-", to, output, font;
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
    } else if (a == "--database" || a.substr(0, 11) == "--database=") {
      std::fputs(
          "corvane-print: it turns a printer file into text or PDF and reads no records, so it "
          "takes no --database; print from the program (corvane --database URL, Reports), "
          "then turn its printer file here\n",
          stderr);
      return usage();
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

  FILE* in = input == "-" ? stdin : std::fopen(input.c_str(), "rb");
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
