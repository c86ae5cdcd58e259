// Files cut short by another program while the engine has them open (the sharing lock is
// only advisory): reads that reach past the new end report the file as damaged, through
// the mapped reads of the real files as much as through plain reads.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "platform/files.h"
#include "storage/engine.h"

namespace corvane::storage {
namespace {

struct Cut {
  const char* file;
  uint64_t keep;  // bytes left
  int code;       // the fatal error a full pass over the file then gives
};

class ShortenedFiles : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvane-cut-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_P(ShortenedFiles, ReadsPastTheNewEndAreDamageNotACrash) {
  const Cut cuts[] = {
      {"CONTACTS.DAT", 251 + 10 * 85 + 3, err::kInvalidDataFile},  // within slot 11
      {"CONTACTS.MEM", 6 + 256 * 5, err::kInvalidMemoFile},
      {"CONTACTS.K01", 2 * 512, err::kInvalidKeyFile},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.file);
    platform::PosixFileSystem fs(GetParam());
    {
      Engine db(fs, dir_, nullptr, EngineOptions{.durable = false});
      db.CREATE(FileId::Contacts);
      ASSERT_EQ(db.ERRORCODE(), 0);
      for (int i = 0; i < 60; ++i) {
        db.CLEAR(FileId::Contacts);
        db.set(CON.NAME, "SUBJECT " + std::to_string(i * 7919 % 60));
        db.set(CON.DATE, 69035 + i);
        db.memo(CON.TEXT).set_text(std::string(300, char('a' + i % 26)));
        db.ADD(FileId::Contacts);
        ASSERT_EQ(db.ERRORCODE(), 0);
      }
    }
    Engine db(fs, dir_, nullptr);
    db.OPEN(FileId::Contacts);
    ASSERT_EQ(db.ERRORCODE(), 0);
    db.SET(CON.CONTACT_KEY);
    db.NEXT(FileId::Contacts);  // the files have been read through before they are cut
    ASSERT_EQ(db.ERRORCODE(), 0);
    ASSERT_EQ(::truncate((dir_ + "/" + cut.file).c_str(), off_t(cut.keep)), 0);
    db.FREE(CON.CONTACT_KEY);  // the leaves read with the first are read again from the file
    int code = 0;
    try {
      db.SET(CON.CONTACT_KEY);
      while (!db.EOF_(FileId::Contacts)) db.NEXT(FileId::Contacts);
    } catch (const FatalError& e) { code = e.code; }
    EXPECT_EQ(code, cut.code);
  }
}

INSTANTIATE_TEST_SUITE_P(MappedAndPlain, ShortenedFiles, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Mapped" : "Plain"; });

}  // namespace
}  // namespace corvane::storage
