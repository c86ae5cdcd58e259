/*
 * Hands SQLite's FTS5 the callbacks that cut text into lower-case words. register_tokenizer
 * fetches the FTS5 interface of one connection and registers create, destroy and tokenize there.
 * FTS5 gets a handle from create, and tokenize passes the words of a text one by one to the
 * callback it is given.
 */
#include "search/tokenizer.h"

#include <sqlite3.h>

#include <string>

namespace corvane::search {
namespace {

// The tokenizer keeps no settings: every table gets the same one.
struct Tokenizer {};

int create(void*, const char**, int n_args, Fts5Tokenizer** out) {
  *out = nullptr;
  // Arguments after the tokenizer's name are refused, with *out left null.
  if (n_args != 0) return SQLITE_ERROR;
  *out = reinterpret_cast<Fts5Tokenizer*>(new Tokenizer);
  return SQLITE_OK;
}

void destroy(Fts5Tokenizer* t) { delete reinterpret_cast<Tokenizer*>(t); }

bool in_word(unsigned char c) {
  return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

using TokenFn = int (*)(void*, int, const char*, int, int, int);

int tokenize(Fts5Tokenizer*, void* ctx, int, const char* text, int size, TokenFn token) {
  constexpr int kShort = 128;  // longer words (rare) are folded on the heap
  char buf[kShort];
  std::string longer;
  int i = 0;
  while (i < size) {
    while (i < size && !in_word(static_cast<unsigned char>(text[i]))) ++i;
    if (i == size) break;
    int end = i + 1;
    while (end < size && in_word(static_cast<unsigned char>(text[end]))) ++end;
    const int n = end - i;
    char* out = buf;
    // A word of exactly 128 bytes still fits buf; one of 129 goes to the heap.
    if (n > kShort) {
      longer.resize(size_t(n));
      out = longer.data();
    }
    for (int k = 0; k < n; ++k) out[k] = lower(text[i + k]);
    // Lower-casing keeps the length, so i and end are the word's byte offsets in the original
    // text. Any answer but SQLITE_OK ends the scan and is passed back.
    const int rc = token(ctx, 0, out, n, i, end);
    if (rc != SQLITE_OK) return rc;
    i = end;
  }
  return SQLITE_OK;
}

}  // namespace

bool register_tokenizer(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return false;
  }
  // Stepping the SELECT makes fts5() store its interface pointer in api, which otherwise stays
  // null.
  sqlite3_bind_pointer(s, 1, &api, "fts5_api_ptr", nullptr);
  sqlite3_step(s);
  sqlite3_finalize(s);
  if (api == nullptr || api->iVersion < 2) return false;
  fts5_tokenizer methods = {create, destroy, tokenize};  // FTS5 keeps a copy
  return api->xCreateTokenizer(api, kTokenizer, nullptr, &methods, nullptr) == SQLITE_OK;
}

}  // namespace corvane::search
