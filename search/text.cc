#include "search/text.h"

#include <array>
#include <cstdint>

namespace corvane::search {
namespace {

// Code page 437 0x80-0xA5 and 0xE1: the accented letters and ligatures.
constexpr std::array<std::string_view, 0x26> kHigh = {
    "C", "U",  "E",  "A", "A", "A", "A", "C",  // 80 Ç ü é â ä à å ç
    "E", "E",  "E",  "I", "I", "I", "A", "A",  // 88 ê ë è ï î ì Ä Å
    "E", "AE", "AE", "O", "O", "O", "U", "U",  // 90 É æ Æ ô ö ò û ù
    "Y", "O",  "U",  "",  "",  "",  "",  "F",  // 98 ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    "A", "I",  "O",  "U", "N", "N",            // A0 á í ó ú ñ Ñ
};
constexpr unsigned char kSharpS = 0xE1;  // ß

// Letters used as single-character views.
constexpr std::string_view kAscii = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// fold_char() of every character, as up to two letters and their count: the words of the
// many records Find reads back are folded from it, a lookup per character.
struct Folded {
  char c[2] = {0, 0};
  uint8_t n = 0;
};
constexpr std::array<Folded, 256> make_folds() {
  std::array<Folded, 256> t{};
  for (int c = 0; c < 256; ++c) {
    std::string_view f;
    if (c >= '0' && c <= '9') f = kAscii.substr(size_t(c - '0'), 1);
    else if (c >= 'A' && c <= 'Z') f = kAscii.substr(size_t(10 + (c - 'A')), 1);
    else if (c >= 'a' && c <= 'z') f = kAscii.substr(size_t(10 + (c - 'a')), 1);
    else if (c >= 0x80 && c < 0x80 + int(kHigh.size())) f = kHigh[size_t(c - 0x80)];
    else if (c == kSharpS) f = "SS";
    t[size_t(c)].n = uint8_t(f.size());
    for (size_t i = 0; i < f.size(); ++i) t[size_t(c)].c[i] = f[i];
  }
  return t;
}
constexpr std::array<Folded, 256> kFolds = make_folds();

}  // namespace

std::string_view fold_char(unsigned char c) {
  if (is_digit(c)) return kAscii.substr(c - '0', 1);
  if (c >= 'A' && c <= 'Z') return kAscii.substr(10 + (c - 'A'), 1);
  if (c >= 'a' && c <= 'z') return kAscii.substr(10 + (c - 'a'), 1);
  if (c >= 0x80 && c < 0x80 + kHigh.size()) return kHigh[c - 0x80];
  if (c == kSharpS) return "SS";
  return {};
}

std::string fold(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (unsigned char c : t) {
    std::string_view f = fold_char(c);
    if (f.empty()) out += ' ';
    else out += f;
  }
  return out;
}

std::vector<Word> words(std::string_view t) {
  std::vector<Word> out;
  out.resize(words(t, &out));
  return out;
}

size_t words(std::string_view t, std::vector<Word>* out) {
  size_t used = 0;
  size_t i = 0;
  while (i < t.size()) {
    if (kFolds[static_cast<unsigned char>(t[i])].n == 0) {
      ++i;
      continue;
    }
    if (used == out->size()) out->emplace_back();
    Word& w = (*out)[used++];
    w.begin = i;
    w.folded.clear();
    for (; i < t.size(); ++i) {
      const Folded& f = kFolds[static_cast<unsigned char>(t[i])];
      if (f.n == 0) break;
      w.folded.append(f.c, f.n);
    }
    w.end = i;
  }
  return used;
}

std::vector<Number> numbers(std::string_view t) {
  std::vector<Number> out;
  out.resize(numbers(t, &out));
  return out;
}

size_t numbers(std::string_view t, std::vector<Number>* out) {
  size_t used = 0;
  auto digit_at = [&](size_t k) {
    return k < t.size() && is_digit(static_cast<unsigned char>(t[k]));
  };
  size_t i = 0;
  while (i < t.size()) {
    if (!digit_at(i)) {
      ++i;
      continue;
    }
    if (used == out->size()) out->emplace_back();
    Number& n = (*out)[used++];
    n.begin = n.end = i;
    n.digits.clear();
    n.groups = 1;
    n.later_groups.clear();
    for (;;) {
      while (digit_at(i)) n.digits += t[i++];
      n.end = i;
      // The punctuation between the groups of a written number: - . / ) and ") ".
      size_t j = i;
      if (j < t.size() && (t[j] == '-' || t[j] == '.' || t[j] == '/')) {
        ++j;
      } else if (j < t.size() && t[j] == ')') {
        ++j;
        if (j < t.size() && (t[j] == ' ' || t[j] == '-')) ++j;
      }
      if (j == i || !digit_at(j)) break;
      i = j;
      ++n.groups;
      n.later_groups.push_back({i, n.digits.size()});
    }
  }
  return used;
}

}  // namespace corvane::search
