#include "procedures/forms/form.h"

#include "procedures/forms/lookup.h"
#include "procedures/forms/subject_records.h"
#include "runtime/runtime.h"
#include "base/text.h"
#include "base/keys.h"

namespace corvane::forms {

namespace {

// The action messages shown on the message line.
constexpr std::string_view kAddMessage = "Record will be Added";
constexpr std::string_view kChangeMessage = "Record will be Changed";
constexpr std::string_view kDeleteMessage = "Press Enter to Delete";
// The owner of the record is no longer a subject: the record cannot be written.
constexpr std::string_view kOwnerGone = "Subject no longer on file";
// The stop box of a change or delete refused because another officer changed or deleted
// the record meanwhile (a shared database only): the record as it now is comes back.
constexpr std::string_view kChangedByOther = "Changed by another user: Enter to reload";
static_assert(kOwnerGone.size() <= kMessageWidth);

}  // namespace

void run_form(Runtime& rt, const FormDesc& desc) { FormRun(rt, desc).run(); }

const screen::ScreenDesc& form_screen(storage::FileId f) {
  switch (f) {
    case storage::FileId::Subject: return subject_form_screen();
    case storage::FileId::Contacts: return contact_form_screen();
    case storage::FileId::Associat: return associate_form_screen();
    case storage::FileId::Relcase: return relcase_form_screen();
    case storage::FileId::History: return history_form_screen();
    case storage::FileId::Address: break;
  }
  return address_form_screen();
}

void FormRun::select(int field) {
  rt_.screen.SELECT(field);
  current_ = field;
}

void FormRun::reselect() {
  rt_.screen.SELECT_SAME();
  current_ = rt_.screen.FIELD();
}

void FormRun::go_back_to(int field) {
  rt_.screen.SELECT_SAME();  // ends complete mode
  select(field);
}

// The message line at once, also while complete mode runs forward (which leaves it alone).
void FormRun::show_message(std::string_view text) {
  rt_.MESSAGE = Runtime::CENTER(text.substr(0, kMessageWidth), kMessageWidth);
  rt_.screen.assign(kMessageTag, rt_.MESSAGE);
}

void FormRun::run() {
  auto& s = rt_.screen;
  auto guard = s.open(*desc_.screen);
  rt_.SETCURSOR();
  s.DISPLAY();
  current_ = 1;

  for (;;) {
    // MESSAGE holds at most 30 characters; it is shown centred.
    rt_.MESSAGE =
        Runtime::CENTER(std::string_view(rt_.MESSAGE).substr(0, kMessageWidth), kMessageWidth);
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

    // A warning is confirmed only on the confirmation field, right after it was shown.
    if (field != desc_.confirm_field()) warning_pending_ = false;

    if (field == 1) {
      if (keycode == key::kEsc) return;
      if (rt_.ACTION == action::kDelete) {
        confirm_message_.clear();
        if (desc_.rules && desc_.rules->delete_prompt)
          confirm_message_ = desc_.rules->delete_prompt(rt_);
        if (!confirm_message_.empty()) rt_.MESSAGE = confirm_message_;
        select(desc_.confirm_field());
      }
    } else if (field == desc_.last_field) {
      if (last_field_done()) return;
    } else if (field == desc_.confirm_field()) {
      if (warning_pending_ && (keycode == key::kEnter || keycode == 0)) {
        // Enter, or a Ctrl-Enter (complete mode completes the field without a key).
        write();
        return;
      }
      if (!warning_pending_ && keycode == key::kEnter) {
        select(desc_.last_field);
      } else {
        rt_.BEEP();
        if (!confirm_message_.empty()) rt_.MESSAGE = confirm_message_;
        select(desc_.confirm_field());
      }
    } else {
      bool has_action = false;
      for (const FieldAction& a : desc_.actions) {
        if (a.field == field) {
          a.run(rt_, *this);
          has_action = true;
        }
      }
      if (!has_action && field == desc_.subject_field)
        subject_lookup(rt_, *this, desc_.subject_var, desc_.subject_field);
    }
  }
}

// The last field completed: write, unless the name is not a subject's (back to the name)
// or a warning must be confirmed first (on to the confirmation field).
bool FormRun::last_field_done() {
  const bool add_or_change = rt_.ACTION == action::kAdd || rt_.ACTION == action::kChange;
  if (add_or_change && !subject_on_file()) return false;
  if (add_or_change && !owner_on_file()) return false;
  if (add_or_change && desc_.rules && desc_.rules->warning) {
    std::string warning = desc_.rules->warning(rt_);
    if (!warning.empty()) {
      confirm_message_ = warning;
      warning_pending_ = true;
      go_back_to(desc_.confirm_field());
      show_message(warning);
      return false;
    }
  }
  write();
  return true;
}

// The subject field (if the form has one) names a subject on file, looked up again here:
// a Ctrl-Enter on a later field takes the screen's values without passing the field's own
// lookup. When the user picks none, the form goes back to the field.
bool FormRun::subject_on_file() {
  if (desc_.subject_field == 0) return true;
  if (subject_lookup(rt_, *this, desc_.subject_var, desc_.subject_field) != Lookup::Declined)
    return true;
  go_back_to(desc_.subject_field);
  return false;
}

// The owner (if the form has one) names a subject on file. It is not on the form, so it
// cannot be corrected here: the form beeps, says so and goes back to the subject field (or
// the first data field), from where the user leaves with Esc.
bool FormRun::owner_on_file() {
  if (!desc_.has_owner) return true;
  if (subjects_named(rt_.db, rt_.db.str(desc_.owner_var), 0) > 0) return true;
  rt_.BEEP();
  go_back_to(desc_.subject_field != 0 ? desc_.subject_field : 2);
  show_message(kOwnerGone);
  return false;
}

void FormRun::write() {
  auto& db = rt_.db;
  const storage::FileId file = desc_.file;
  const bool wrote =
      rt_.ACTION == action::kAdd || rt_.ACTION == action::kChange || rt_.ACTION == action::kDelete;
  if (wrote && desc_.rules && desc_.rules->write) {
    desc_.rules->write(rt_);
  } else {
    switch (rt_.ACTION) {
      case action::kAdd: db.ADD(file); break;
      case action::kChange: db.PUT(file); break;
      case action::kDelete: db.DELETE(file); break;
      default: break;
    }
  }
  if (wrote && db.ERRORCODE() == storage::kChangedByOther) {
    rt_.STOP(kChangedByOther);
  } else if (wrote) {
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
