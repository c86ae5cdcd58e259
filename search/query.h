// A Find query: what the user typed, read as terms, and the test of a record against it.
//
// Terms, all of which a record must match (in any order, in any of its places):
//   word      letters (and digits) outside quotes: any word that begins with it (JO finds
//             JOSE and JOSÉ); a single letter or digit only itself (an initial); punctuation
//             inside a word splits it into a phrase (O'BRIEN)
//   "phrase"  the words one after another, each whole; while the closing quote is not yet
//             typed the last word may be the beginning of one
//   number    digits and no letters. Written with punctuation (555-0199, 123-45-6789) its
//             groups are found one after another in a number written with any punctuation
//             ((714) 555-0199, 714.555.0199); digits alone (123456789, 5550199, 0199) are
//             the start of a number's digits from any of its groups on (123-45-6789,
//             (714) 555-0199)
// A query with no term (blanks, punctuation) finds nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "search/text.h"

namespace corvane::search {

struct Term {
  enum class Kind { Word, Phrase, Number };
  Kind kind = Kind::Word;
  std::vector<std::string> words;  // Word: one; Phrase: in order
  bool open = false;               // Word, Number: a prefix; Phrase: the last word is one
  std::string digits;              // Number: the start of a word or of a number's digits
};

struct Query {
  std::vector<Term> terms;
  bool empty() const { return terms.empty(); }
  bool has_words() const;  // a term other than a number
};

Query parse_query(std::string_view cp437);

// The most words and numbers the index is asked for in one expression (the longest of the
// query's, each once); the test of each record read back holds the others.
inline constexpr size_t kMostIndexedPieces = 8;

// The full-text expression of the index (search/index.h) for the query: word and phrase
// terms in the columns `word_columns` ("name txt" or "name"), numbers in any column (at
// most kMostIndexedPieces of them: more records than the query finds). With
// `cut` above 0, the beginning of a word (not of digits) longer than `cut` letters is asked
// for by its first `cut` only: more records than the query finds, which the test of each
// record sorts out.
// REQUIRES: !q.empty().
std::string match_expression(const Query& q, std::string_view word_columns, size_t cut = 0);

// The text-search expression (a tsquery in its text form) a database's server is asked
// for the query's candidates with: the store keeps each record's folded words (those of
// every place, and the digits of numbers written in groups), and each word of a name place
// once more with kFindNameMark before it (storage/store.h). With names_only, word and phrase
// terms are asked for as marked words; numbers are always asked for as they are; a
// beginning as a prefix (WORD:*). More records than the query finds, which the test of each
// record sorts out. REQUIRES: !q.empty().
std::string text_query(const Query& q, bool names_only);

// True when q is `wider` typed further: its terms are wider's, in the same order, with the
// last of them perhaps made longer, and perhaps more terms after them. Every record q
// finds, wider finds too, and so does every record whose names q finds (Verdict::
// name_match), when wider has a word. Conservative: false when unsure.
bool narrows(const Query& q, const Query& wider);

// One place of a record that Find looks in: a field, or a note, with the label it is shown
// under ("MONIKER", "contact 11/03/26").
struct Place {
  std::string label;
  std::string text;   // code page 437, trailing blanks dropped
  bool name = false;  // a name: the subject's name and moniker, an associate's name
};

struct Span {
  size_t begin, end;  // [begin, end) in the place's text
  bool operator==(const Span&) const = default;
};

struct Verdict {
  bool match = false;       // every term is found in some place
  bool name_match = false;  // ... and every word and phrase term in a name place
  int place = -1;           // the place to show: the one holding most terms, the first of equals
  std::vector<Span> spans;  // where the terms are in that place, in text order
};

Verdict check(const Query& q, const std::vector<Place>& places);
// Memory check() works in, kept by a caller that checks many records so that the words,
// numbers and spans of one record reuse those of the record before.
struct CheckScratch {
  std::vector<Word> words;
  std::vector<Number> numbers;
  std::vector<std::vector<Span>> spans;
};
Verdict check(const Query& q, const std::vector<Place>& places, CheckScratch& scratch);

}  // namespace corvane::search
