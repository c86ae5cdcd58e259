// The values of the records held to the forms' rules: the check names them, the repair
// mends them, and the files stay sound.
#include "tools/corvane-check/values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_files.h"
#include "storage/engine.h"
#include "storage/folder_check.h"

namespace corvane::check {
namespace {

using namespace storage;

// Values no form could have stored. A contact filed under "Garcia Rosa" sorts among GARCIA
// ROSA's (the key ignores case) but no screen shows it, and the screens' reading of her
// contacts stops at it. The check names each such value; --rebuild mends them, filing each
// record anew where upper-casing changes its key (JOSé LUIS becomes JOSÉ LUIS), and the files
// stay sound.
TEST(CheckValues, LowerCaseInAnUpperCaseFieldIsReportedAndMended) {
  platform::MemoryFileSystem fs;
  {
    Engine e(fs, "v", nullptr);
    for (int i = 0; i < kFileCount; ++i) e.CREATE(FileId(i));
    for (const char* name : {"GARCIA ROSA", "JOS\x82 LUIS"}) {
      e.CLEAR(FileId::Subject);
      e.set(SUB.NAME, name);
      e.set(SUB.GMADMIT, "Y");
      e.ADD(FileId::Subject);
    }
    struct Contact {
      const char* name;
      int date;
      const char* officer;
      const char* note;
    };
    for (const Contact& c : {Contact{"GARCIA ROSA", 70000, "DLM", "PARK"},
                             Contact{"Garcia Rosa", 70001, "DLM", "seen at the park"},
                             Contact{"GARCIA ROSA", 70002, "jrk", ""}}) {
      e.CLEAR(FileId::Contacts);
      e.set(CON.NAME, c.name);
      e.set(CON.DATE, c.date);
      e.set(CON.OFFICER, c.officer);
      e.memo(CON.TEXT).set_text(c.note);
      e.ADD(FileId::Contacts);
    }
    ASSERT_EQ(e.ERRORCODE(), 0);
    e.close_all();
  }
  const ValueReport before = check_values(fs, "v");
  EXPECT_EQ(before.faults,
            (std::vector<std::string>{
                "SUBJECT.DAT record 2: SUB:NAME: lower case in an upper-case field: JOSé LUIS",
                "CONTACTS.DAT record 2: CON:NAME: lower case in an upper-case field: Garcia Rosa",
                "CONTACTS.DAT record 2: CON:TEXT: lower case in an upper-case field",
                "CONTACTS.DAT record 3: CON:OFFICER: lower case in an upper-case field: jrk",
            }));
  EXPECT_EQ(before.mendable, 4u);
  std::vector<std::string> lines;
  ASSERT_TRUE(mend_values(fs, "v", &lines));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "SUBJECT.DAT: values mended in 1 record (upper case, leading blanks), "
                       "SUBJECT.K01 kept in step",
                       "CONTACTS.DAT: values mended in 2 records (upper case, leading blanks), "
                       "CONTACTS.K01 kept in step",
                   }));
  EXPECT_EQ(check_values(fs, "v").count, 0u);
  for (auto& p : check_folder(fs, "v")) ADD_FAILURE() << p;
  Engine e(fs, "v", nullptr);
  e.set(SUB.NAME, "JOS\x90 LUIS");
  e.GET(FileId::Subject, SUB.SUB_KEY);
  EXPECT_EQ(e.ERRORCODE(), 0);
  // GARCIA ROSA's contacts as the screens read them: in key order while the name is hers.
  e.CLEAR(FileId::Contacts);
  e.set(CON.NAME, "GARCIA ROSA");
  e.SET(CON.CONTACT_KEY, CON.CONTACT_KEY);
  int shown = 0;
  for (e.NEXT(FileId::Contacts); e.ERRORCODE() == 0 && e.str(CON.NAME).starts_with("GARCIA ROSA ");
       e.NEXT(FileId::Contacts))
    ++shown;
  EXPECT_EQ(shown, 3);
}

}  // namespace
}  // namespace corvane::check
