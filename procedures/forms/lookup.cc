/*
 * Checks a typed name against the subject file by key and, on a miss, borrows the subject list as
 * a picker, using rt.ACTION both to ask for a pick and to learn its outcome.
 */
#include "procedures/forms/lookup.h"

#include "procedures/forms/form.h"
#include "procedures/procedures.h"
#include "runtime/runtime.h"

namespace corvane::forms {

using storage::SUB;

Lookup subject_lookup(Runtime& rt, FormRun& form, storage::FieldId var, int field) {
  auto& db = rt.db;
  db.set(SUB.NAME, db.str(var));
  db.GET(storage::FileId::Subject, SUB.SUB_KEY);
  if (db.ERRORCODE() == 0) return Lookup::Found;

  const int16_t saved = rt.ACTION;
  rt.ACTION = action::kPick;
  CUSTOMER(rt);
  const bool picked = rt.ACTION == action::kDone;
  // The outcome is read first, since restoring ACTION overwrites it; both paths below then return
  // with the caller's value.
  rt.ACTION = saved;
  if (!picked) {
    // The name stays to be corrected; the beep says that nothing was taken.
    rt.BEEP();
    form.reselect();
    return Lookup::Declined;
  }
  db.set(var, db.str(SUB.NAME));
  rt.screen.DISPLAY(field);
  return Lookup::Picked;
}

}  // namespace corvane::forms
