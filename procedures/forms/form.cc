#include "procedures/forms/form.h"

#include "runtime/runtime.h"
#include "base/text.h"
#include "base/keys.h"

namespace corvane::forms {

namespace {

// The action messages shown on the message line.
constexpr std::string_view kAddMessage = "Record will be Added";
constexpr std::string_view kChangeMessage = "Record will be Changed";
constexpr std::string_view kDeleteMessage = "Press Enter to Delete";

}  // namespace

void run_form(Runtime& rt, const FormDesc& desc) { FormRun(rt, desc).run(); }

void FormRun::select(int field) {
  rt_.screen.SELECT(field);
  current_ = field;
}

void FormRun::reselect() {
  rt_.screen.SELECT_SAME();
  current_ = rt_.screen.FIELD();
}

void FormRun::run() {
  auto& s = rt_.screen;
  auto guard = s.open(*desc_.screen);
  rt_.SETCURSOR();
  s.DISPLAY();
  current_ = 1;

  for (;;) {
    // MESSAGE holds at most 30 characters; it is shown centred.
    rt_.MESSAGE = Runtime::CENTER(std::string_view(rt_.MESSAGE).substr(0, kMessageWidth), kMessageWidth);
    // While complete mode runs forward the message line is left as it stands.
    const bool completing_forward = s.FIELD() > 1 && s.KEYCODE() == 0 && current_ > s.FIELD();
    if (!completing_forward) s.assign(kMessageTag, rt_.MESSAGE);

    s.ALERT();
    s.ALERT(key::kCtrlEnter);
    s.ALERT(key::kCtrlEsc);
    s.ACCEPT();
    const int field = s.FIELD();
    const uint16_t keycode = s.KEYCODE();
    current_ = field + 1;

    if (keycode == key::kCtrlEsc) return;

    switch (rt_.ACTION) {
      case action::kAdd: rt_.MESSAGE = kAddMessage; break;
      case action::kChange: rt_.MESSAGE = kChangeMessage; break;
      case action::kDelete: rt_.MESSAGE = kDeleteMessage; break;
      default: break;
    }

    if (keycode == key::kCtrlEnter) {
      // Take every value on the screen and complete the fields from this one on.
      s.UPDATE();
      reselect();
      s.SELECT();
      continue;
    }

    if (field == 1) {
      if (keycode == key::kEsc) return;
      if (rt_.ACTION == action::kDelete) select(desc_.confirm_field());
    } else if (field == desc_.last_field) {
      write();
      return;
    } else if (field == desc_.confirm_field()) {
      if (keycode == key::kEnter) {
        select(desc_.last_field);
      } else {
        rt_.BEEP();
        select(desc_.confirm_field());
      }
    } else {
      for (const FieldAction& a : desc_.actions) {
        if (a.field == field) a.run(rt_, *this);
      }
    }
  }
}

void FormRun::write() {
  auto& db = rt_.db;
  const storage::FileId file = desc_.file;
  bool wrote = true;
  switch (rt_.ACTION) {
    case action::kAdd: db.ADD(file); break;
    case action::kChange: db.PUT(file); break;
    case action::kDelete: db.DELETE(file); break;
    default: wrote = false; break;
  }
  if (wrote) {
    const std::string error = db.ERROR();
    if (!all_blank(error)) {
      rt_.STOP(write_failure_text(error, rt_.ACTION, storage::decl_of(file).label));
    }
  }
  if (desc_.rewrite_subject) rewrite_subject(rt_);
  rt_.ACTION = action::kDone;
}

std::string write_failure_text(std::string_view error_text, int16_t act,
                               std::string_view file_word) {
  std::string text = "Error: ";
  text += error_text;
  text += ' ';
  switch (act) {
    case action::kAdd: text += "Adding to "; break;
    case action::kChange: text += "Changing "; break;
    case action::kDelete: text += "Deleting from "; break;
    default: break;
  }
  text += file_word;
  if (text.size() > kErrorTextWidth) text.resize(kErrorTextWidth);
  return text;
}

void rewrite_subject(Runtime& rt) {
  constexpr storage::FileId kSubject = storage::FileId::Subject;
  auto& db = rt.db;
  const int32_t current = db.POINTER(kSubject);
  if (current == 0) return;
  // Compare the buffer with the stored record; the buffer itself is left as it was.
  const storage::RecordBuffer held = db.record(kSubject);
  db.GET(kSubject, current);
  const bool unchanged = db.ERRORCODE() == 0 && db.record(kSubject) == held;
  db.record(kSubject) = held;
  if (unchanged) db.PUT(kSubject);
}

}  // namespace corvane::forms
