// Coded text of the descriptions (FF c n runs, 00 transparent) and the texts of choices.
#include "screen/layer_internal.h"
#include "base/text.h"

#include <cctype>
#include <string>

namespace corvane::screen {
namespace {

constexpr size_t kRunBytes = 3;  // FF c n

}  // namespace

std::string decode_text(std::string_view coded) {
  std::string out;
  for (size_t i = 0; i < coded.size(); ++i) {
    auto b = static_cast<uint8_t>(coded[i]);
    // A mark without two bytes after it is copied as it stands.
    if (b == kRunMark && i + kRunBytes <= coded.size()) {
      // The count is read unsigned, so one run gives up to 255 characters: FF 00 4E becomes 78
      // transparent cells.
      out.append(static_cast<uint8_t>(coded[i + 2]), coded[i + 1]);
      i += kRunBytes - 1;
    } else {
      out += coded[i];
    }
  }
  return out;
}

std::string choice_text(std::string_view coded) {
  std::string t = decode_text(coded);
  // This follows decoding, since erasing 00 from the coded bytes would break runs such as FF 00
  // 4E.
  std::erase(t, static_cast<char>(kTransparent));
  t.resize(trim_right(t).size());
  return t;
}

// The first of equal texts wins, and case counts.
int choice_of_value(const OpenScreen& s, const FieldState& fs, std::string_view value) {
  value = trim_right(value);
  for (size_t c = 0; c < fs.choices.size(); ++c)
    if (choice_text(s.desc->items[fs.choices[c]].text) == value) return int(c);
  return -1;
}

char other_case(char c) {
  // A negative char would be undefined in the cctype calls.
  auto u = static_cast<unsigned char>(c);
  if (std::islower(u)) return static_cast<char>(std::toupper(u));
  if (std::isupper(u)) return static_cast<char>(std::tolower(u));
  return c;
}

}  // namespace corvane::screen
