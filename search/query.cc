#include "search/query.h"

#include <algorithm>
#include <span>

#include "base/text.h"
#include "search/text.h"
#include "storage/store.h"

namespace corvane::search {
namespace {

bool has_letter(std::string_view folded) {
  return std::any_of(folded.begin(), folded.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// A piece typed outside quotes: a word, a phrase of the words punctuation splits it into,
// or a number.
void add_bare(Query& q, std::string_view piece) {
  const std::string folded = fold(piece);
  std::vector<std::string> ws;
  for (Word& w : words(piece)) ws.push_back(std::move(w.folded));
  if (!has_letter(folded)) {
    if (ws.size() == 1) q.terms.push_back({Term::Kind::Number, {}, ws[0].size() > 1, ws[0]});
    else if (!ws.empty()) q.terms.push_back({Term::Kind::Phrase, std::move(ws), true, {}});
    return;
  }
  if (ws.size() == 1) {
    const bool open = ws[0].size() > 1;
    q.terms.push_back({Term::Kind::Word, std::move(ws), open, {}});
  } else if (!ws.empty()) q.terms.push_back({Term::Kind::Phrase, std::move(ws), true, {}});
}

void add_phrase(Query& q, std::string_view inside, bool closed) {
  std::vector<std::string> ws;
  for (Word& w : words(inside)) ws.push_back(std::move(w.folded));
  if (ws.empty()) return;
  q.terms.push_back({Term::Kind::Phrase, std::move(ws), !closed, {}});
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Words that begin with p (open) or are p.
bool word_match(std::span<const Word> ws, std::string_view p, bool open, std::vector<Span>* out) {
  bool any = false;
  for (const Word& w : ws) {
    if (open ? !starts_with(w.folded, p) : w.folded != p) continue;
    any = true;
    out->push_back({w.begin, w.end});
  }
  return any;
}

// A text of ASCII characters only: its words are its runs of letters and digits, folded
// to capitals, so that words can be matched where they stand without folding them first.
bool plain_ascii(std::string_view t) {
  return std::all_of(t.begin(), t.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// word_match() over the words of an ASCII text, read where they stand.
bool ascii_word_match(std::string_view t, std::string_view p, bool open, std::vector<Span>* out) {
  bool any = false;
  for (size_t i = 0; i < t.size();) {
    if (!ascii_alnum(t[i])) {
      ++i;
      continue;
    }
    const size_t begin = i;
    size_t k = 0;
    bool same = true;  // the word so far agrees with p
    for (; i < t.size() && ascii_alnum(t[i]); ++i, ++k)
      if (same && (k >= p.size() || ascii_upper(t[i]) != p[k])) same = k >= p.size() && open;
    if (!same || k < p.size()) continue;
    any = true;
    out->push_back({begin, i});
  }
  return any;
}

// Where term t is in one place's words and numbers; false when it is not there.
bool find_term(const Term& t, std::span<const Word> ws, std::span<const Number> ns,
               std::vector<Span>* out) {
  switch (t.kind) {
    case Term::Kind::Number: {
      bool any = word_match(ws, t.digits, t.open, out);
      for (const Number& n : ns) {
        if (n.groups < 2) continue;
        // The digits from the start of a group to the number's end, but the last group's
        // (a word, matched above).
        for (size_t g = 0; g + 1 < size_t(n.groups); ++g) {
          const size_t from = g == 0 ? 0 : n.later_groups[g - 1].digit;
          const std::string_view rest = std::string_view(n.digits).substr(from);
          if (!(t.open ? starts_with(rest, t.digits) : rest == t.digits)) continue;
          any = true;
          out->push_back({g == 0 ? n.begin : n.later_groups[g - 1].begin, n.end});
          break;
        }
      }
      return any;
    }
    case Term::Kind::Word: return word_match(ws, t.words[0], t.open, out);
    case Term::Kind::Phrase: {
      bool any = false;
      const size_t n = t.words.size();
      for (size_t i = 0; i + n <= ws.size(); ++i) {
        bool ok = true;
        for (size_t k = 0; k < n && ok; ++k) {
          const bool last_open = t.open && k + 1 == n;
          ok = last_open ? starts_with(ws[i + k].folded, t.words[k])
                         : ws[i + k].folded == t.words[k];
        }
        if (!ok) continue;
        any = true;
        out->push_back({ws[i].begin, ws[i + n - 1].end});
      }
      return any;
    }
  }
  return false;
}

// Every word (or number) that `typed` finds, `was` finds too: the same, or `was` a
// beginning of `typed`.
bool longer(std::string_view typed, bool typed_open, std::string_view was, bool was_open) {
  if (!was_open) return !typed_open && typed == was;
  return starts_with(typed, was);
}

// Every place where term t is found, term w is found too.
bool implies(const Term& t, const Term& w) {
  if (t.kind != w.kind) return false;
  switch (t.kind) {
    case Term::Kind::Number: return longer(t.digits, t.open, w.digits, w.open);
    case Term::Kind::Word: return longer(t.words[0], t.open, w.words[0], w.open);
    case Term::Kind::Phrase: {
      const size_t n = t.words.size();
      if (n != w.words.size()) return false;
      for (size_t k = 0; k + 1 < n; ++k)
        if (t.words[k] != w.words[k]) return false;
      return longer(t.words[n - 1], t.open, w.words[n - 1], w.open);
    }
  }
  return false;
}

void quote_into(std::string& out, std::string_view folded_words) {
  out += '"';
  out += folded_words;
  out += '"';
}

}  // namespace

bool Query::has_words() const {
  return std::any_of(terms.begin(), terms.end(),
                     [](const Term& t) { return t.kind != Term::Kind::Number; });
}

bool narrows(const Query& q, const Query& wider) {
  if (wider.empty() || wider.terms.size() > q.terms.size()) return false;
  for (size_t k = 0; k < wider.terms.size(); ++k)
    if (!implies(q.terms[k], wider.terms[k])) return false;
  return true;
}

Query parse_query(std::string_view t) {
  Query q;
  size_t i = 0;
  while (i < t.size()) {
    if (t[i] == ' ') {
      ++i;
      continue;
    }
    if (t[i] == '"') {
      const size_t close = t.find('"', i + 1);
      const bool closed = close != std::string_view::npos;
      const size_t end = closed ? close : t.size();
      add_phrase(q, t.substr(i + 1, end - i - 1), closed);
      i = closed ? close + 1 : t.size();
      continue;
    }
    size_t j = i;
    while (j < t.size() && t[j] != ' ' && t[j] != '"') ++j;
    add_bare(q, t.substr(i, j - i));
    i = j;
  }
  return q;
}

// The index keeps which columns hold a word, not where (detail=column): a phrase is asked
// for as all of its words, and the test of the record read back finds them in order.
std::string match_expression(const Query& q, std::string_view word_columns, size_t cut) {
  // The pieces the index is asked for, each with its length (a longer word is found in
  // fewer records). A piece asked for twice is asked for once; of more than
  // kMostIndexedPieces only the longest are asked for: each costs the index the list of
  // its records in memory, and the test of each record read back holds every term anyway.
  struct Piece {
    std::string text;
    size_t length;
  };
  std::vector<Piece> pieces;
  // Digits are asked for whole: few words begin with the same digits.
  auto term = [cut](std::string_view columns, std::string_view word, bool prefix) {
    const std::string_view asked =
        prefix && cut > 0 && has_letter(word) ? word.substr(0, cut) : word;
    std::string out = "{";
    out += columns;
    out += "} : ";
    quote_into(out, asked);
    if (prefix) out += '*';
    return Piece{std::move(out), asked.size()};
  };
  auto add = [&pieces](Piece p) {
    for (const Piece& other : pieces)
      if (other.text == p.text) return;
    pieces.push_back(std::move(p));
  };
  for (const Term& t : q.terms) {
    switch (t.kind) {
      case Term::Kind::Number: {
        Piece p = term("name txt", t.digits, t.open);
        p.text = "(" + p.text + " OR {num} : ";
        quote_into(p.text, t.digits);
        if (t.open) p.text += '*';
        p.text += ')';
        add(std::move(p));
        break;
      }
      case Term::Kind::Word: add(term(word_columns, t.words[0], t.open)); break;
      case Term::Kind::Phrase:
        for (size_t k = 0; k < t.words.size(); ++k)
          add(term(word_columns, t.words[k], t.open && k + 1 == t.words.size()));
        break;
    }
  }
  std::vector<size_t> kept(pieces.size());
  for (size_t i = 0; i < kept.size(); ++i) kept[i] = i;
  if (kept.size() > kMostIndexedPieces) {
    std::stable_sort(kept.begin(), kept.end(),
                     [&](size_t a, size_t b) { return pieces[a].length > pieces[b].length; });
    kept.resize(kMostIndexedPieces);
    std::sort(kept.begin(), kept.end());
  }
  std::string out;
  for (size_t i : kept) {
    if (!out.empty()) out += " AND ";
    out += pieces[i].text;
  }
  return out;
}

std::string text_query(const Query& q, bool names_only) {
  std::string out;
  // Folded words hold capitals and digits only: quoted, they need no escape.
  auto piece = [&](std::string_view word, bool prefix, bool name) {
    if (!out.empty()) out += " & ";
    out += '\'';
    if (name) out += storage::kFindNameMark;
    out += word.substr(0, storage::kFindLongestWord);
    out += '\'';
    if (prefix) out += ":*";
  };
  for (const Term& t : q.terms) {
    switch (t.kind) {
      case Term::Kind::Number: piece(t.digits, t.open, false); break;
      case Term::Kind::Word: piece(t.words[0], t.open, names_only); break;
      case Term::Kind::Phrase:
        for (size_t k = 0; k < t.words.size(); ++k)
          piece(t.words[k], t.open && k + 1 == t.words.size(), names_only);
        break;
    }
  }
  return out;
}

Verdict check(const Query& q, const std::vector<Place>& places) {
  CheckScratch scratch;
  return check(q, places, scratch);
}

Verdict check(const Query& q, const std::vector<Place>& places, CheckScratch& scratch) {
  Verdict v;
  if (q.empty()) return v;
  const size_t np = places.size(), nt = q.terms.size();
  std::vector<std::vector<Span>>& spans = scratch.spans;
  if (spans.size() < np) spans.resize(np);
  for (size_t p = 0; p < np; ++p) spans[p].clear();
  std::vector<int> held(np, 0);
  std::vector<bool> found(nt, false), in_name(nt, false);
  const bool words_only = std::all_of(q.terms.begin(), q.terms.end(),
                                      [](const Term& t) { return t.kind == Term::Kind::Word; });
  for (size_t p = 0; p < np; ++p) {
    const std::string_view text = places[p].text;
    const bool direct = words_only && plain_ascii(text);
    std::span<const Word> ws;
    std::span<const Number> ns;
    if (!direct) {
      // The counts first: filling may move the entries.
      const size_t nw = words(text, &scratch.words);
      const size_t nn = numbers(text, &scratch.numbers);
      ws = {scratch.words.data(), nw};
      ns = {scratch.numbers.data(), nn};
    }
    for (size_t k = 0; k < nt; ++k) {
      const Term& t = q.terms[k];
      if (direct ? !ascii_word_match(text, t.words[0], t.open, &spans[p])
                 : !find_term(t, ws, ns, &spans[p]))
        continue;
      found[k] = true;
      if (places[p].name) in_name[k] = true;
      ++held[p];
    }
  }
  v.match = std::all_of(found.begin(), found.end(), [](bool b) { return b; });
  if (!v.match) return v;
  v.name_match = q.has_words();
  for (size_t k = 0; k < nt; ++k)
    if (q.terms[k].kind != Term::Kind::Number && !in_name[k]) v.name_match = false;
  v.place = int(std::max_element(held.begin(), held.end()) - held.begin());
  // A match keeps its spans: a copy without the room of every term's (a word typed many
  // times holds a span of each), which would make each match found cost memory per term.
  std::vector<Span>& mine = spans[size_t(v.place)];
  std::sort(mine.begin(), mine.end(), [](const Span& a, const Span& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
  });
  mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
  v.spans.assign(mine.begin(), mine.end());
  return v;
}

}  // namespace corvane::search
