// Variables as fields see them: the screen's own (Local) ones here, the others through the
// host; the screen value of a field's variable, and the value a screen value stores.
#include "screen/layer_internal.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace corvane::screen {
namespace {

// Moves values between a field and its variable. A Local variable is an index into the open
// screen's locals, which hold pointers to an int32_t, a double or a string; other kinds go to rt.
// screen_value and take_variable read through get_num or get_str to make the field's text, and
// store brings the edited text back through put. An index past the locals reads as the number 0
// and is ignored on writing.
int32_t to_long(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

}  // namespace

bool Impl::numeric(const OpenScreen& s, const Var& v) const {
  if (v.kind != Var::Kind::Local) return rt.numeric(v);
  return v.local < s.locals.size() && !std::holds_alternative<std::string*>(s.locals[v.local]);
}

size_t Impl::capacity(const OpenScreen& s, const Var& v) const {
  if (v.kind != Var::Kind::Local) return rt.capacity(v);
  if (v.local < s.locals.size()) {
    // A string's present size serves as its capacity; put hands the same size to fit.
    if (auto* p = std::get_if<std::string*>(&s.locals[v.local]); p && *p) return (*p)->size();
  }
  return 0;
}

std::string Impl::get_str(const OpenScreen& s, const Var& v) const {
  if (v.kind != Var::Kind::Local) return rt.text_of(v);
  if (v.local < s.locals.size()) {
    if (auto* p = std::get_if<std::string*>(&s.locals[v.local]); p && *p) return **p;
  }
  return plain_number(get_num(s, v));
}

double Impl::get_num(const OpenScreen& s, const Var& v) const {
  if (v.kind != Var::Kind::Local) return rt.number_of(v);
  if (v.local >= s.locals.size()) return 0;
  if (auto* p = std::get_if<int32_t*>(&s.locals[v.local]); p && *p) return **p;
  if (auto* p = std::get_if<double*>(&s.locals[v.local]); p && *p) return **p;
  if (auto* p = std::get_if<std::string*>(&s.locals[v.local]); p && *p) return number_in(**p);
  return 0;
}

void Impl::put(const OpenScreen& s, const Var& v, std::string_view text) {
  if (v.kind != Var::Kind::Local) return rt.assign(v, text);
  if (v.local >= s.locals.size()) return;
  if (auto* p = std::get_if<std::string*>(&s.locals[v.local]); p && *p) {
    **p = fit(text, (*p)->size());
    return;
  }
  put(s, v, number_in(std::string(text)));
}

void Impl::put(const OpenScreen& s, const Var& v, double number) {
  if (v.kind != Var::Kind::Local) return rt.assign(v, number);
  if (v.local >= s.locals.size()) return;
  // to_long drops the fraction and clamps: 2.9 is stored as 2, -2.9 as -2, 3000000000 as
  // 2147483647, and a NaN or infinity as 0.
  if (auto* p = std::get_if<int32_t*>(&s.locals[v.local]); p && *p) {
    **p = to_long(number);
    return;
  }
  if (auto* p = std::get_if<double*>(&s.locals[v.local]); p && *p) {
    **p = number;
    return;
  }
  put(s, v, std::string_view(plain_number(number)));
}

std::string Impl::screen_value(const OpenScreen& s, int item) const {
  const Item& it = s.desc->items[item];
  if (it.var.none()) return {};
  if (is_digit_picture(it.picture)) return format(it.picture, get_num(s, it.var));
  if (it.kind == Kind::Entry && numeric(s, it.var)) {
    std::string t = get_str(s, it.var);
    return fit(t, it.picture.width);
  }
  return get_str(s, it.var);
}

void Impl::take_variable(OpenScreen& s, FieldState& fs, int k) const {
  const Item& it = s.desc->items[fs.item];
  fs.value[k] = screen_value(s, fs.item);
  // Cleared first, so that a number held for an earlier value is not paired with the new text.
  fs.held[k] = std::nullopt;
  if (!it.var.none() && is_digit_picture(it.picture)) fs.held[k] = get_num(s, it.var);
}

void Impl::store(const OpenScreen& s, int item, const std::string& value,
                 std::optional<double> held) {
  const Item& it = s.desc->items[item];
  if (it.var.none()) return;
  if (is_digit_picture(it.picture)) {
    // Unchanged text writes back the held number, so decimals the picture does not show survive:
    // where two are shown, 1.239 does not become 1.24 through a visit without edits. Otherwise the
    // text is parsed, and when that yields nothing the variable keeps its old value.
    if (held && format(it.picture, *held) == value) put(s, it.var, *held);
    else if (auto v = parse(it.picture, value, today())) put(s, it.var, *v);
    return;
  }
  if (numeric(s, it.var)) put(s, it.var, number_in(value));
  else put(s, it.var, std::string_view(value));
}

}  // namespace corvane::screen
