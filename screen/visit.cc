// What every field editor shares: reading a key (complete mode, help, alert keys), the
// insert/overwrite mode of a visit, the cursor, and the solid-block refusal of a required field.
#include <string>

#include "screen/layer_internal.h"
#include "base/keys.h"

namespace corvane::screen {

// Gives a field editor its next key and keeps the state of a visit. Outside complete mode, key()
// takes the key kept by refuse_blank first, then a carried one, and only then reads from im; an
// alert key comes back as Enter with alert set. starting_insert and toggle_insert use the mode in
// im.st unless the field's options fix it.
uint16_t Visit::key() {
  pasted = false;
  if (s.complete_mode) return key::kEnter;
  for (;;) {
    uint16_t k;
    if (pending) {
      k = *pending;
      pasted = pending_pasted;
      pending.reset();
    } else if (im.st.carried) {
      k = *im.st.carried;
      im.st.carried.reset();
      im.set_keycode(k);
    } else {
      k = im.read_key();
      pasted = im.pasted();
      std::string& trailing = im.st.trailing;
      // Typed keys that match trailing are swallowed one by one; the first other key, or pasted
      // input, drops the rest and is handled as usual.
      if (!trailing.empty()) {
        const bool own = !pasted && k == static_cast<unsigned char>(trailing[0]);
        if (own) trailing.erase(0, 1);
        else trailing.clear();
        if (own) continue;
      }
    }
    if (pasted) return k;  // text: no help, no alert key
    if ((k == key::kF1 || k == key::kShiftF1)) {
      std::string topic = im.help_topic(s, field);
      if (!topic.empty()) {
        im.show_help(s, field, row, col, int(im.width(s, item)));
        continue;
      }
    }
    if (im.alerted(k)) {
      alert = true;
      return key::kEnter;
    }
    return k;
  }
}

void Visit::beep() { im.beep(); }

bool Visit::starting_insert() const {
  if (fopts() & fopt::kOverwrite) return false;
  if (fopts() & fopt::kInsert) return true;
  return im.st.insert_mode;
}

void Visit::toggle_insert(bool& insert) {
  insert = !insert;
  if (!(fopts() & (fopt::kOverwrite | fopt::kInsert))) im.st.insert_mode = insert;
}

void Visit::refuse_blank(int width, int rows) {
  // key() answers Enter in complete mode before it looks at pending, so the mode must end here for
  // the key read below to be seen.
  s.complete_mode = false;
  beep();
  for (int r = 0; r < rows; ++r)
    im.write(row + r, col, std::string(size_t(std::max(width, 0)), char(kSolidBlock)),
             s.selected[item]);
  // Waits with the blocks on display; the key is kept with its pasted flag, so key() still checks
  // it for help and alerts.
  pending = im.read_key();
  pending_pasted = im.pasted();
}

// Both ends of an alert range count as inside it.
bool Impl::alerted(uint16_t k) const {
  for (const AlertEntry& a : st.alerts)
    if (k >= a.first && k <= a.last) return true;
  return false;
}

void Impl::set_cursor(int row, int col, bool insert) {
  rt.set_cursor(row, col,
                insert ? platform::CursorShape::Insert : platform::CursorShape::Overwrite);
}

void Impl::hide_cursor() { rt.set_cursor(0, 0, platform::CursorShape::Hidden); }

}  // namespace corvane::screen
