// The subject lookup of the small forms: makes sure that the name in a form field is the
// name of a subject on file, offering the subject list as picker when it is not.
#pragma once

#include "storage/declarations.h"

namespace corvane {
class Runtime;
}

namespace corvane::forms {

class FormRun;

enum class Lookup { Found, Picked, Declined };

// Looks the name held in `var` (the variable of form field `field`) up in SUBJECT.DAT by
// SUB:SUB_KEY. Found: the subject stands in the subject buffer. Not found: the subject
// list runs as picker with ACTION 4; a picked subject's name goes into `var` and the field
// is shown again; when nothing was picked the form beeps and goes back to the field.
// ACTION is as it was on return.
Lookup subject_lookup(Runtime& rt, FormRun& form, storage::FieldId var, int field);

}  // namespace corvane::forms
