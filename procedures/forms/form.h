// The update form engine: one loop shared by the six forms, driven by a per-form description.
//
// Every form screen has the same field sequence: field 1 a stop field at the end of the
// message line, the data fields, a stop field whose completion writes the record, and a
// pause field with an empty prompt at the same place, the delete confirmation. The caller
// hands over the operation in ACTION (1 add, 2 change, 3 delete) and the record in the
// file's buffer; ACTION is 0 on return when the operation was carried out (or a failed
// write was continued from the stop box), unchanged when the user left without writing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "procedures/procedures.h"
#include "screen/description.h"
#include "storage/declarations.h"

namespace corvane {
class Runtime;
}

namespace corvane::forms {

// What every form shares besides the procedures' colours and ACTION values.
inline constexpr uint8_t kMessageTag = 1;      // the message line's display field
inline constexpr size_t kErrorTextWidth = 32;  // the composed text of a failed write

// The message line: 30 characters shown bright.
constexpr screen::Item message_line(int row, int col) {
  return screen::display(row, col, kMessageWidth).with(screen::opt::kBright).id(kMessageTag);
}
// A title or label: constant text in yellow.
constexpr screen::Item label(int row, int col, std::string_view text) {
  return screen::text(row, col, text).own_colour(kLabelColour);
}

class FormRun;

// A field action: runs when its field completes forward.
struct FieldAction {
  int field;
  void (*run)(Runtime& rt, FormRun& form);
};

// What the subject form adds to the write: messages it shows before writing, and the
// write itself, which carries the subject's records along.
struct WriteRules {
  // The message of the delete confirmation; empty keeps "Press Enter to Delete".
  std::string (*delete_prompt)(Runtime& rt);
  // A warning the user must confirm (Enter or Ctrl-Enter) before an add or change is
  // written; empty when there is none.
  std::string (*warning)(Runtime& rt);
  // Carries out ACTION (1 add, 2 change, 3 delete), leaving its outcome in the error code.
  void (*write)(Runtime& rt);
};

struct FormDesc {
  const screen::ScreenDesc* screen;
  storage::FileId file;
  int last_field;        // the stop field whose completion writes
  bool rewrite_subject;  // the small forms put back the subject record after a write
  std::span<const FieldAction> actions{};
  // The field that must name a subject on file (0: none) and its variable. On completion
  // the name is looked up, unless the field has an action of its own; before an add or
  // change is written it is looked up again, so that no record is filed under a name that
  // is not a subject's.
  int subject_field = 0;
  storage::FieldId subject_var{};
  const WriteRules* rules = nullptr;
  // A subject's name the record is filed under that the caller sets and the form does not
  // show (the associate's owner), checked before an add or change is written: the subject
  // may have been deleted meanwhile from the subject list opened as picker.
  bool has_owner = false;
  storage::FieldId owner_var{};

  // The delete confirmation: the pause field that follows the writing stop field.
  constexpr int confirm_field() const { return last_field + 1; }
};

// One run of a form: the loop, the write and what field actions may ask of it.
class FormRun {
 public:
  FormRun(Runtime& rt, const FormDesc& desc) : rt_(rt), desc_(desc) {}

  // Runs the form to its end.
  void run();

  // For field actions: the next ACCEPT starts again at the field just completed.
  void reselect();
  // The next ACCEPT starts at `field`, waiting for keys (complete mode ends).
  void go_back_to(int field);

 private:
  void select(int field);
  bool last_field_done();  // true: written
  bool subject_on_file();
  bool owner_on_file();
  void write();
  void show_message(std::string_view text);

  Runtime& rt_;
  const FormDesc& desc_;
  // Where the next ACCEPT starts (the screen's current field), followed here because the
  // message line rule depends on it.
  int current_ = 1;
  // The message the confirmation field shows instead of the action message (the delete
  // prompt or a warning), kept when a wrong key is pressed there.
  std::string confirm_message_;
  // The confirmation field is asking the user to confirm a warning, not a delete.
  bool warning_pending_ = false;
};

// The screen of each file's form. Its fields' pictures and options (upper case, the
// widths, the digit pictures, the choices of a menu) say what a form can store in each
// field of the file: the import brings what it loads to that, and the check holds the
// files to it (tools/records-io/fields.h).
const screen::ScreenDesc& form_screen(storage::FileId f);
const screen::ScreenDesc& subject_form_screen();
const screen::ScreenDesc& contact_form_screen();
const screen::ScreenDesc& associate_form_screen();
const screen::ScreenDesc& relcase_form_screen();
const screen::ScreenDesc& history_form_screen();
const screen::ScreenDesc& address_form_screen();

// Runs the form described by `desc` (what each form procedure does).
void run_form(Runtime& rt, const FormDesc& desc);

// "Error: " + error text + " " + the write-failure text of `action` for the file word,
// cut to 32 characters.
std::string write_failure_text(std::string_view error_text, int16_t action,
                               std::string_view file_word);

// Puts the subject record back after a small form's write, but only when the subject
// buffer holds exactly what is stored for the current subject record, so that a buffer
// cleared or edited meanwhile never overwrites a subject. Reports nothing.
void rewrite_subject(Runtime& rt);

}  // namespace corvane::forms
