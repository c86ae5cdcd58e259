/*
 * Builds the program a test drives, with a temporary folder, scripted devices and a Runtime over
 * them, and turns its screen into text that can be compared. The constructor makes only the
 * Runtime; a test that needs the record files calls open_all next. The dump functions go through
 * the grid row by row, counting from 1.
 */
#include "tests/support/harness.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace corvane::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

Harness::Harness(platform::FileSystem* fs, std::string database) {
  rt = std::make_unique<Runtime>(Seams{
      term, clock, printer, fs ? *fs : posix, dir.path(), dir.path(), {}, {}, std::move(database)});
}

void Harness::open_all() {
  for (int i = 0; i < storage::kFileCount; ++i) {
    auto f = static_cast<storage::FileId>(i);
    rt->db.OPEN(f);
    if (rt->db.ERRORCODE() == err::kFileNotFound) rt->db.CREATE(f);
    else if (rt->db.ERRORCODE() == err::kKeyFileMustBeRebuilt) rt->db.BUILD(f);
  }
}

std::string row_text(const platform::CellGrid& g, int row, int col, int width) {
  std::string s;
  // Stops at the last column: with 80 columns, col 70 and width 20 give 11 characters.
  for (int c = col; c < col + width && c <= platform::kCols; ++c)
    s += static_cast<char>(g.at(row, c).ch);
  return s;
}

uint8_t attr_at(const platform::CellGrid& g, int row, int col) { return g.at(row, col).attr; }

std::string dump_text(const platform::CellGrid& g) {
  std::string s;
  for (int r = 1; r <= platform::kRows; ++r) s += row_text(g, r) + "\n";
  return s;
}

std::string dump_attrs(const platform::CellGrid& g) {
  std::string s;
  char buf[4];
  for (int r = 1; r <= platform::kRows; ++r) {
    for (int c = 1; c <= platform::kCols; ++c) {
      std::snprintf(buf, sizeof buf, "%02X", g.at(r, c).attr);
      s += buf;
    }
    s += "\n";
  }
  return s;
}

}  // namespace corvane::testing
