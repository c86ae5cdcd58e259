// Records filed under no subject's name, found per file and listed for refiling by hand.
#include "storage/orphans.h"

#include <gtest/gtest.h>

#include "platform/memory_files.h"
#include "storage/engine.h"

namespace corvane::check {
namespace {

using namespace storage;

TEST(Orphans, FoundPerFileWithTheirNameAndDate) {
  platform::MemoryFileSystem fs;
  {
    Engine e(fs, "d", nullptr);
    for (int i = 0; i < kFileCount; ++i) e.CREATE(FileId(i));
    auto add = [&](FileId f, std::string_view name, FieldId second, auto value) {
      e.CLEAR(f);
      e.set(FieldId{f, 0}, name);
      e.set(second, value);
      e.ADD(f);
      ASSERT_EQ(e.ERRORCODE(), 0);
    };
    add(FileId::Subject, "GARCIA ROSA", SUB.SEX, "F");
    add(FileId::Subject, "GONE", SUB.SEX, "M");
    e.GET(FileId::Subject, 2);
    e.DELETE(FileId::Subject);                                    // GONE's records stay behind
    add(FileId::Contacts, "GARCIA ROSA", CON.DATE, 69035.0);      // 1: hers
    add(FileId::Contacts, "Garcia Rosa", CON.DATE, 69036.0);      // 2: hers, other letter case
    add(FileId::Contacts, "GONE", CON.DATE, 69035.0);             // 3
    add(FileId::Contacts, "", CON.DATE, 0.0);                     // 4: under no name at all
    add(FileId::Associat, "GONE", ASS.ASSOCIATE, "THE KID");      // 1
    add(FileId::Associat, "GARCIA ROSA", ASS.ASSOCIATE, "Gone");  // 2: hers, naming no subject
    add(FileId::Associat, "GARCIA ROSA", ASS.ASSOCIATE, "garcia rosa");  // 3: a subject
    add(FileId::Relcase, "GARCIA ROSA", REL.CASE_NUMBER, "C-1");         // 1: hers
    add(FileId::Relcase, "GARCIA-LOPEZ ROSA", REL.CASE_NUMBER, "C-2");   // 2: a rename left it
    add(FileId::History, "GONE", HIS.DATE, 69035.0);                     // 1
    add(FileId::Address, "GARCIA ROSA", ADD.DATE, 0.0);                  // 1: hers
    add(FileId::Contacts, "GONE", CON.DATE, 69037.0);                    // 5
    e.GET(FileId::Contacts, 5);
    e.DELETE(FileId::Contacts);  // deleted: not an orphan
    e.close_all();
  }

  const OrphanReport rep = find_orphans(fs, "d");
  ASSERT_TRUE(rep.subjects_read);
  std::vector<std::string> lines;
  for (const auto& o : rep.orphans) lines.push_back(orphan_line(o));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "CONTACTS.DAT record 3: GONE, dated 01/01/1990",
                       "CONTACTS.DAT record 4: (blank name), no date",
                       "ASSOCIAT.DAT record 1: GONE, associate THE KID",
                       "RELCASE.DAT record 2: GARCIA-LOPEZ ROSA, case number C-2",
                       "HISTORY.DAT record 1: GONE, dated 01/01/1990",
                   }));
  EXPECT_EQ(orphan_counts(rep), (std::vector<std::string>{
                                    "CONTACTS.DAT: 2 records filed under no subject",
                                    "ASSOCIAT.DAT: 1 record filed under no subject",
                                    "RELCASE.DAT: 1 record filed under no subject",
                                    "HISTORY.DAT: 1 record filed under no subject",
                                    "ASSOCIAT.DAT: 2 associate entries name no subject",
                                }));
  lines.clear();
  for (const auto& o : rep.unknown_associates) lines.push_back(orphan_line(o));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "ASSOCIAT.DAT record 1: GONE, associate THE KID, no subject of that name",
                       "ASSOCIAT.DAT record 2: GARCIA ROSA, associate Gone, no subject of that "
                       "name",
                   }));
  EXPECT_TRUE(rep.unreadable.empty());
}

// Without a readable subject file nothing can be called an orphan; a damaged dependent file
// is named, not read past its end.
TEST(Orphans, MissingOrDamagedFiles) {
  platform::MemoryFileSystem fs;
  {
    Engine e(fs, "d", nullptr);
    for (int i = 0; i < kFileCount; ++i) e.CREATE(FileId(i));
    e.CLEAR(FileId::Contacts);
    e.set(CON.NAME, "NOBODY");
    e.ADD(FileId::Contacts);
    e.close_all();
  }
  auto contacts = fs.contents("d/CONTACTS.DAT");
  fs.set_contents("d/CONTACTS.DAT", std::vector<uint8_t>(contacts.begin(), contacts.begin() + 40));
  OrphanReport rep = find_orphans(fs, "d");
  EXPECT_TRUE(rep.orphans.empty());
  EXPECT_EQ(rep.unreadable, std::vector<std::string>{"CONTACTS.DAT"});

  // A slot count far beyond the file's end reads only the slots the file holds.
  fs.set_contents("d/CONTACTS.DAT", contacts);
  contacts[5] = contacts[6] = contacts[7] = contacts[8] = 0xFF;
  fs.set_contents("d/CONTACTS.DAT", contacts);
  rep = find_orphans(fs, "d");
  EXPECT_EQ(rep.orphans.size(), 1u);

  fs.remove("d/SUBJECT.DAT");
  rep = find_orphans(fs, "d");
  EXPECT_FALSE(rep.subjects_read);
  EXPECT_TRUE(rep.orphans.empty());
}

}  // namespace
}  // namespace corvane::check
