// The words of the Find index, as its tables and the queries put to them are cut into words.
//
// The documents hold words already folded (search/documents.h): upper-case ASCII letters
// and digits, one blank between them. The tokenizer "corvane" cuts a text at every byte
// that is not an ASCII letter or digit (a byte from 0x80 up belongs to a word) and gives
// each word in lower case. These are the words SQLite's own "ascii" tokenizer gives for the
// same text, made without its general handling, since the index's time to build is spent
// for the most part on the words of its documents.
#pragma once

struct sqlite3;

namespace corvane::search {

// Its name, as the index's schema gives it (tokenize=corvane).
inline constexpr const char* kTokenizer = "corvane";

// Makes the tokenizer known to the connection; every connection that reads or writes an
// index table needs it. False when the connection has no FTS5.
bool register_tokenizer(sqlite3* db);

}  // namespace corvane::search
