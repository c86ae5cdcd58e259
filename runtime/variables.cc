// The variables the screen layer reaches through its host: record fields, memo buffers and
// the five program-wide variables. A string takes text cut or padded to its length; a number
// takes a text's leading decimal; ACTION, PAGE_NO and LINE_NO saturate rather than wrap.
#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "runtime/runtime.h"
#include "base/picture.h"

namespace corvane {
namespace {

using screen::Global;
using screen::Var;

// The fraction is dropped toward zero before the limits apply, so -2.9 gives -2 and 40000.7 gives
// 32767.
int16_t to_short(double v) {
  // This test has to come first: clamp lets a NaN through, and casting one to int16_t is
  // undefined. Infinities also end as 0, not at a limit.
  if (!std::isfinite(v)) return 0;
  return static_cast<int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0));
}

bool numeric_global(Global g) {
  return g == Global::ACTION || g == Global::PAGE_NO || g == Global::LINE_NO;
}

}  // namespace

// Memos fall to the default and count as text, even when they hold digits.
bool Runtime::numeric(const Var& v) const {
  switch (v.kind) {
    case Var::Kind::Field: return storage::decl_of(v.field).type != storage::FieldType::String;
    case Var::Kind::Global: return numeric_global(v.global);
    default: return false;
  }
}

// 0 means there is no text length to fit to, as for numeric fields and the three numeric globals.
size_t Runtime::capacity(const Var& v) {
  switch (v.kind) {
    case Var::Kind::Field: return numeric(v) ? 0 : storage::decl_of(v.field).width;
    case Var::Kind::Memo: return db.memo(v.memo).length();
    case Var::Kind::Global:
      if (v.global == Global::MESSAGE) return MESSAGE.size();
      if (v.global == Global::CURRENT_SUBJECT) return CURRENT_SUBJECT.size();
      return 0;
    default: return 0;
  }
}

std::string Runtime::text_of(const Var& v) {
  switch (v.kind) {
    case Var::Kind::Field: return numeric(v) ? plain_number(db.num(v.field)) : db.str(v.field);
    case Var::Kind::Memo: return db.memo(v.memo).text();
    case Var::Kind::Global:
      if (v.global == Global::MESSAGE) return MESSAGE;
      if (v.global == Global::CURRENT_SUBJECT) return CURRENT_SUBJECT;
      // The two text globals have returned by now, so number_of() reads a stored number here and
      // parses nothing.
      return plain_number(number_of(v));
    default: return {};
  }
}

double Runtime::number_of(const Var& v) {
  switch (v.kind) {
    case Var::Kind::Field: return numeric(v) ? db.num(v.field) : number_in(db.str(v.field));
    case Var::Kind::Memo: return number_in(db.memo(v.memo).text());
    case Var::Kind::Global:
      switch (v.global) {
        case Global::ACTION: return ACTION;
        case Global::PAGE_NO: return PAGE_NO;
        case Global::LINE_NO: return LINE_NO;
        case Global::MESSAGE: return number_in(MESSAGE);
        case Global::CURRENT_SUBJECT: return number_in(CURRENT_SUBJECT);
      }
      return 0;
    default: return 0;
  }
}

// Text for a numeric global goes through the double overload to pick up its saturation: "40000"
// for PAGE_NO is stored as 32767.
void Runtime::assign(const Var& v, std::string_view text) {
  switch (v.kind) {
    case Var::Kind::Field:
      if (numeric(v)) db.set(v.field, number_in(std::string(text)));
      else db.set(v.field, text);
      return;
    case Var::Kind::Memo: db.memo(v.memo).set_text(text); return;
    case Var::Kind::Global:
      // The current size serves as the fixed length, so capacity() gives the same answer after the
      // store.
      if (v.global == Global::MESSAGE) MESSAGE = fit(text, MESSAGE.size());
      else if (v.global == Global::CURRENT_SUBJECT)
        CURRENT_SUBJECT = fit(text, CURRENT_SUBJECT.size());
      else assign(v, number_in(std::string(text)));
      return;
    default: return;
  }
}

void Runtime::assign(const Var& v, double number) {
  switch (v.kind) {
    case Var::Kind::Field:
      if (numeric(v)) db.set(v.field, number);
      else db.set(v.field, plain_number(number));
      return;
    case Var::Kind::Memo: db.memo(v.memo).set_text(plain_number(number)); return;
    case Var::Kind::Global:
      switch (v.global) {
        case Global::ACTION: ACTION = to_short(number); return;
        case Global::PAGE_NO: PAGE_NO = to_short(number); return;
        case Global::LINE_NO: LINE_NO = to_short(number); return;
        // MESSAGE and CURRENT_SUBJECT land here. The text overload stores both itself, so the two
        // overloads do not call each other endlessly. The temporary string outlives the call,
        // which keeps the view valid.
        default: assign(v, std::string_view(plain_number(number))); return;
      }
    default: return;
  }
}

// The database folder comes first, then the path entries in their order, duplicates kept. Empty
// entries are skipped: ":/a::/b" adds /a and /b.
std::vector<std::string> Runtime::help_folders() const {
  std::vector<std::string> folders{db.dir()};
  std::string_view path = seams_.path_env;
  while (!path.empty()) {
    const size_t colon = path.find(':');
    std::string dir(path.substr(0, colon));
    if (!dir.empty()) folders.push_back(std::move(dir));
    // Without the npos test, npos + 1 would wrap to 0 and the last entry would be read again
    // forever.
    path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
  }
  return folders;
}

}  // namespace corvane
