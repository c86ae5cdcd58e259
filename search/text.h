// How Find reads a text: the words and the numbers in it, folded so that case and accents
// do not matter.
//
// Texts are code page 437, as the records hold them. Folding turns every letter into its
// upper-case ASCII letter without the accent (é É è ê ë -> E, ñ -> N, ß -> SS, æ -> AE),
// keeps digits, and makes every other character a separator. A word is a run of folded
// letters and digits. A number is a run of digit groups joined by the punctuation numbers
// are written with: "(714) 555-0199" is the number 7145550199, "123-45-6789" is 123456789;
// a blank alone does not join ("12 34" is two numbers).
//
// The index is fed the folded words and numbers (search/documents.h), and the matcher that
// checks a record read back uses the same functions, so the two always agree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::search {

// The folded form of one code page 437 character: its letter(s) or digit, or empty for a
// separator.
std::string_view fold_char(unsigned char c);

// A text folded character by character, separators as blanks.
std::string fold(std::string_view cp437);

struct Word {
  size_t begin, end;   // [begin, end) in the original text
  std::string folded;  // upper-case ASCII letters and digits
};
std::vector<Word> words(std::string_view cp437);
// The same into the first entries of *out, returning their count: the entries keep their
// memory from one text to the next (those past the count are left as they were), so that
// a matcher reading many records makes no allocation per word.
size_t words(std::string_view cp437, std::vector<Word>* out);

struct Number {
  size_t begin, end;  // from its first to after its last digit in the original text
  std::string digits;
  int groups = 1;  // digit groups joined by punctuation
  // Where each group after the first begins: in the original text, and in `digits`.
  struct Group {
    size_t begin, digit;
  };
  std::vector<Group> later_groups;
};
std::vector<Number> numbers(std::string_view cp437);
size_t numbers(std::string_view cp437, std::vector<Number>* out);

}  // namespace corvane::search
