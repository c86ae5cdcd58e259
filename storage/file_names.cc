/*
 * Works out the names of a file set's files from the declared data name, and tests names against
 * the 8.3 form and the engine's own extensions. All of it is plain string work without state or
 * disk access.
 */
#include "storage/file_names.h"

#include <cstring>

#include "base/text.h"

namespace corvane::storage {
namespace {

constexpr size_t kBaseMax = 8, kExtMax = 3;

std::string extension_of(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool dos_name_char(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  // The zero test must come first: strchr also finds a string's closing zero, so a zero byte would
  // pass.
  return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

}  // namespace

std::string data_name(const FileDecl& d) {
  std::string n(trim_right(d.data_name));
  if (n.find('.') == std::string::npos) n += ".DAT";
  return n;
}

std::string with_extension(const std::string& name, std::string_view ext) {
  size_t dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + std::string(ext);
}

bool valid_dos_name(const std::string& name) {
  // Splits at the first dot, so in "A.B.C" the second dot falls into ext and fails the character
  // test.
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > kBaseMax || ext.size() > kExtMax) return false;
  for (unsigned char c : base + ext)
    if (!dos_name_char(c)) return false;
  return true;
}

bool reserved_extension(const std::string& name) {
  const std::string e = ascii_upper(extension_of(name));
  if (e == "MEM" || e == "M00" || e == "LOG" || e == "T00") return true;
  return e.size() == 3 && (e[0] == 'K' || e[0] == 'I') && e[1] >= '0' && e[1] <= '9' &&
         e[2] >= '1' && e[2] <= '9';
}

}  // namespace corvane::storage
