/*
 * Lays printed lines in code page 437 out on the sheets of a PDF, drawn by cairo with a monospaced
 * FreeType font. The constructor loads the font, takes its proportions and opens the output. Lines
 * are then gathered until the sheet is full, a page break comes or the job is finished, and
 * draw_sheet puts them on paper in one go, since the widest line sets the type size for the whole
 * sheet. The first failure leaves its text in error_. finish has to be called last: it completes
 * the PDF and reports write errors that the destructor would drop.
 */
#include "tools/corvane-print/pdf_pages.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"

namespace corvane::print {

namespace {

// US Letter in points, with half-inch margins.
constexpr double kSheetWidth = 612, kSheetHeight = 792, kMargin = 36;

// The FreeType library and face behind a cairo font face, freed when cairo lets the face go.
struct FreeTypeFont {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // Also used directly when loading fails halfway, hence the null checks. The face goes first,
  // because FT_Done_FreeType frees the faces still open in its library.
  static void release(void* p) {
    auto* f = static_cast<FreeTypeFont*>(p);
    if (f->face) FT_Done_Face(f->face);
    if (f->library) FT_Done_FreeType(f->library);
    delete f;
  }
};
// cairo tells user data apart by the address of the key; its contents do not matter.
const cairo_user_data_key_t kFontKey{};

// A short write becomes an error status on the surface, which finish looks at.
cairo_status_t write_to(void* closure, const unsigned char* data, unsigned int length) {
  return std::fwrite(data, 1, length, static_cast<FILE*>(closure)) == length
             ? CAIRO_STATUS_SUCCESS
             : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

struct PdfSink::Pdf {
  FILE* out = nullptr;
  bool own_out = false;
  FT_Face face = nullptr;  // owned through font
  cairo_font_face_t* font = nullptr;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  double advance_em = 0, ascent_em = 0, height_em = 0;

  // The file is closed last, because destroying an unfinished surface still writes through
  // write_to. Standard output is left open.
  ~Pdf() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
    if (font) cairo_font_face_destroy(font);
    if (out && own_out) std::fclose(out);
  }
};

PdfSink::PdfSink(const std::string& out_path, const std::string& font_path)
    : pdf_(std::make_unique<Pdf>()) {
  auto* ft = new FreeTypeFont;
  if (FT_Init_FreeType(&ft->library) != 0 ||
      FT_New_Face(ft->library, font_path.c_str(), 0, &ft->face) != 0) {
    FreeTypeFont::release(ft);
    error_ = "cannot read the font " + font_path;
    return;
  }
  const FT_Face face = ft->face;
  // One advance width places every column, so a proportional font would break the alignment;
  // units_per_EM is a divisor below.
  if (!FT_IS_FIXED_WIDTH(face) || !FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    FreeTypeFont::release(ft);
    error_ = font_path + " is not a monospaced outline font";
    return;
  }
  pdf_->font = cairo_ft_font_face_create_for_ft_face(face, 0);
  // Once this succeeds the cairo font face owns ft and frees it with its last reference; until
  // then each failure path must release it by hand.
  if (cairo_font_face_set_user_data(pdf_->font, &kFontKey, ft, FreeTypeFont::release) !=
      CAIRO_STATUS_SUCCESS) {
    FreeTypeFont::release(ft);
    cairo_font_face_destroy(pdf_->font);
    pdf_->font = nullptr;
    error_ = "cannot use the font " + font_path;
    return;
  }
  pdf_->face = face;
  const double em = face->units_per_EM;
  // Proportions are kept per em, to be multiplied by the type size: 1229 units of 2048 give 0.6.
  // The descender is negative, so subtracting it adds the depth below the baseline.
  pdf_->advance_em = face->max_advance_width / em;
  pdf_->ascent_em = face->ascender / em;
  pdf_->height_em = (face->ascender - face->descender) / em;
  if (pdf_->advance_em <= 0 || pdf_->height_em <= 0) {
    error_ = font_path + " has no usable metrics";
    return;
  }

  if (out_path == "-") {
    pdf_->out = stdout;
  } else {
    pdf_->out = std::fopen(out_path.c_str(), "wb");
    pdf_->own_out = true;
    if (!pdf_->out) {
      error_ = "cannot write " + out_path + ": " + std::strerror(errno);
      return;
    }
  }
  pdf_->surface =
      cairo_pdf_surface_create_for_stream(write_to, pdf_->out, kSheetWidth, kSheetHeight);
  cairo_pdf_surface_set_metadata(pdf_->surface, CAIRO_PDF_METADATA_CREATOR, "corvane-print");
  pdf_->cr = cairo_create(pdf_->surface);
  if (cairo_status(pdf_->cr) != CAIRO_STATUS_SUCCESS)
    error_ = cairo_status_to_string(cairo_status(pdf_->cr));
}

PdfSink::~PdfSink() = default;

void PdfSink::line(std::string_view cp437) {
  if (!ok()) return;
  // A full sheet is drawn only when a further line arrives, so a page of exactly kLinesPerSheet
  // lines followed by a page break does not leave an empty sheet behind it.
  if (lines_.size() == static_cast<size_t>(kLinesPerSheet)) draw_sheet();  // on to the next sheet
  lines_.emplace_back(cp437);
  sheet_started_ = true;
}

// Draws even when no line was gathered, so two breaks in a row keep their blank page.
void PdfSink::page_break() {
  if (!ok()) return;
  draw_sheet();
}

bool PdfSink::finish() {
  if (!ok()) return false;
  // A page break at the very end adds no blank sheet, while empty input still gives a PDF of one
  // blank sheet.
  if (sheet_started_ || sheets_ == 0) draw_sheet();
  // Finishing writes the rest of the PDF through write_to, so it must come before the status check
  // and the flush.
  cairo_surface_finish(pdf_->surface);
  if (cairo_surface_status(pdf_->surface) != CAIRO_STATUS_SUCCESS) {
    error_ = std::string("cannot write the PDF: ") +
             cairo_status_to_string(cairo_surface_status(pdf_->surface));
    return false;
  }
  if (std::fflush(pdf_->out) != 0) {
    error_ = std::string("cannot write the PDF: ") + std::strerror(errno);
    return false;
  }
  if (pdf_->own_out) {
    const int rc = std::fclose(pdf_->out);
    // The stream is gone even when fclose fails; clearing the pointer keeps ~Pdf from closing it
    // again.
    pdf_->out = nullptr;
    if (rc != 0) {
      error_ = std::string("cannot write the PDF: ") + std::strerror(errno);
      return false;
    }
  }
  return true;
}

void PdfSink::draw_sheet() {
  cairo_t* cr = pdf_->cr;
  size_t columns = kSheetColumns;
  for (const std::string& l : lines_) columns = std::max(columns, l.size());
  const double pitch = (kSheetHeight - 2 * kMargin) / kLinesPerSheet;
  // The type is sized to fill the line pitch, then shrunk if the widest line would overrun the 540
  // points between the margins. With an advance of 0.6 em, 132 columns allow at most 540 / 79.2,
  // about 6.8 points.
  double size = pitch / pdf_->height_em;
  const double usable = kSheetWidth - 2 * kMargin;
  if (static_cast<double>(columns) * pdf_->advance_em * size > usable) {
    size = usable / (static_cast<double>(columns) * pdf_->advance_em);
  }
  const double advance = pdf_->advance_em * size;
  // Counting at least kSheetColumns columns gives sheets of short lines the same left edge.
  const double left = (kSheetWidth - static_cast<double>(columns) * advance) / 2;

  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_font_face(cr, pdf_->font);
  cairo_set_font_size(cr, size);
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  std::string utf8;
  for (size_t row = 0; row < lines_.size(); ++row) {
    const std::string& l = lines_[row];
    if (l.empty()) continue;
    glyphs.clear();
    clusters.clear();
    utf8.clear();
    const double baseline = kMargin + static_cast<double>(row) * pitch + pdf_->ascent_em * size;
    for (size_t col = 0; col < l.size(); ++col) {
      // The cast matters where char is signed: byte 0x90 would otherwise turn negative.
      const char32_t u = platform::cp437_to_unicode(static_cast<uint8_t>(l[col]));
      const size_t before = utf8.size();
      platform::append_utf8(utf8, u);
      glyphs.push_back(
          {FT_Get_Char_Index(pdf_->face, u), left + static_cast<double>(col) * advance, baseline});
      // Each cluster ties one glyph to its UTF-8 bytes (2 for É, 3 for a box character), so text
      // can be searched and copied in the PDF.
      clusters.push_back({static_cast<int>(utf8.size() - before), 1});
    }
    cairo_show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()), glyphs.data(),
                           static_cast<int>(glyphs.size()), clusters.data(),
                           static_cast<int>(clusters.size()), cairo_text_cluster_flags_t{});
  }
  cairo_show_page(cr);
  ++sheets_;
  lines_.clear();
  sheet_started_ = false;
}

}  // namespace corvane::print
