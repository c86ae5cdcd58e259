// The subject's fields as the subject form names and shows them: the label the form gives
// each (without the blanks and the colon after it) and, for numbers shown in a digit
// picture, that picture. Find names the field a match stands in by its label and matches
// numbers as the picture shows them; a test keeps the subject form to the same labels.
#pragma once

#include <string_view>

#include "base/picture.h"
#include "storage/declarations.h"

namespace corvane::storage {

struct SubjectLabel {
  std::string_view label;
  FieldId field;
  Picture picture{};  // none: a string field, shown as it is
};

// The fields Find reads, in the order it ranks them.
inline constexpr SubjectLabel kSubjectLabels[] = {
    {"NAME", SUB.NAME},
    {"MONIKER", SUB.MONIKER},
    {"GANGNAME", SUB.GANGNAME},
    {"ADDRESS", SUB.ADDRESS},
    {"CITYSTATE", SUB.CITYSTATE},
    {"PHONE", SUB.PHONE, kPhonePicture},
    {"ZIP", SUB.ZIP, kZipPicture},
    {"WORKADDRESS", SUB.WORKADDRESS},
    {"WORKCITYSTAT", SUB.WORKCITYSTAT},
    {"WORKPHONE", SUB.WORKPHONE, kPhonePicture},
    {"WORKZIP", SUB.WORKZIP, kZipPicture},
    {"SSN", SUB.SSN, kSsnPicture},
    {"DL#", SUB.DLNUMBER},
    {"FBI#", SUB.FBINUMBER},
    {"STATE#", SUB.STATENUMBER},
    {"DEPT #", SUB.DEPTNUMBER},
    {"JAIL #", SUB.JAILNUMBER},
    {"LICENSE", SUB.LICENSENUM},
    {"MAKE", SUB.MAKE},
    {"MODEL", SUB.MODEL},
    {"COLOR", SUB.COLOR},
    {"SCARS", SUB.SCARS},
    {"HANGOUTS", SUB.HANGOUTS},
    {"PROB OFFICER", SUB.PROBATIONOFC},
    {"PROB OFC PH", SUB.PROPHONE, kPhonePicture},
    {"ON PROB FOR", SUB.PROBATION},
    {"PAROLE OFFICER", SUB.PAROLEOFC},
    {"PAROLE OFC PH", SUB.PAOPHONE, kPhonePicture},
    {"ON PAROLE FOR", SUB.PAROLE},
};

}  // namespace corvane::storage
