#include "storage/key_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <algorithm>
#include <random>
#include <set>

#include "platform/memory_files.h"
#include "base/errors.h"
#include "storage/engine_test_support.h"
#include "storage/key_build.h"
#include "storage/key_check.h"
#include "storage/key_file_index.h"
#include "storage/key_node.h"

namespace corvane::storage {
namespace {

const FileDecl& kSubject = decl_of(FileId::Subject);
const KeyDecl& kSubKey = kSubject.key;
constexpr const char* kPath = "SUBJECT.K01";

std::string hex(std::string_view s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// A SUB:SUB_KEY value for a name: upper case, padded to 30.
std::string sub_key(std::string name) {
  for (auto& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  name.resize(30, ' ');
  return name;
}
std::string name_of(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "N%04d", i);
  return buf;
}

struct KeyFileTest : ::testing::Test {
  platform::MemoryFileSystem fs;
  Io io{fs, nullptr};
  std::unique_ptr<KeyFile> kf;

  void SetUp() override { ASSERT_EQ(KeyFile::create(io, kPath, kSubKey, &kf), 0); }
  std::vector<uint8_t> bytes() { return fs.contents(kPath); }
  const uint8_t* node(const std::vector<uint8_t>& b, uint32_t n) { return b.data() + 512 * n; }
  void reopen() {
    kf.reset();
    ASSERT_EQ(KeyFile::open(io, kPath, kSubKey, platform::Access::ReadWrite, &kf), 0);
  }
  void expect_sound() {
    KeyCheck c = check_key_bytes(bytes(), kSubKey);
    for (auto& p : c.problems) ADD_FAILURE() << p;
  }
  // One random change to the key file and to the ordered set it must match: k added under
  // the next record number, or else one of the set's entries, chosen at random, removed.
  using Ref = std::set<std::pair<std::string, uint32_t>>;
  void add_or_remove(Ref& ref, bool grow, const std::string& k, uint32_t& next_rec,
                     std::mt19937& rng) {
    if (grow || ref.empty()) {
      kf->insert(k, next_rec);
      ref.insert({k, next_rec++});
    } else {
      auto it = ref.begin();
      std::advance(it, rng() % ref.size());
      kf->remove(it->first, it->second);
      ref.erase(it);
    }
  }
  // Record numbers of the leaf entries, in order.
  std::vector<uint32_t> leaf(uint32_t n) {
    auto b = bytes();
    std::vector<uint32_t> out;
    for (unsigned i = 0; i < node(b, n)[0]; ++i) out.push_back(get32(node(b, n) + 13 + i * 34));
    return out;
  }
};

TEST(KeyEncoding, ComponentsEncodeInValueOrder) {
  const FileDecl& con = decl_of(FileId::Contacts);
  std::vector<uint8_t> rec(con.data_length, ' ');
  std::memcpy(rec.data(), "Doe", 3);
  int32_t date = 69035;
  std::memcpy(rec.data() + 30, &date, 4);
  EXPECT_EQ(hex(encode_key(con, rec.data())),
            hex(std::string("DOE") + std::string(27, ' ') + "\x80\x01\x0D\xAB"));

  const FileDecl& his = decl_of(FileId::History);
  struct Case {
    double v;
    const char* bytes;
  } cases[] = {
      {0.0, "80 00 00 00 00 00 00 00"},
      {-1.0, "40 0F FF FF FF FF FF FF"},
      {1.0, "BF F0 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> h(his.data_length, ' ');
    std::memcpy(h.data() + 30, &c.v, 8);
    EXPECT_EQ(hex(encode_key(his, h.data()).substr(30)), c.bytes) << c.v;
  }
  int32_t neg = -1;
  std::memcpy(rec.data() + 30, &neg, 4);
  EXPECT_EQ(hex(encode_key(con, rec.data()).substr(30)), "7F FF FF FF");
}

// The string bytes of a key fold a-z to A-Z and keep every other byte: every byte value
// alone, then random records, against the fold written out byte by byte.
TEST(KeyEncoding, CaseFoldKeepsEveryByteButLowerCaseLetters) {
  const FileDecl& con = decl_of(FileId::Contacts);
  const FieldDecl& name = con.fields[con.key.components[0]];
  ASSERT_EQ(name.type, FieldType::String);
  auto expected = [&](const std::vector<uint8_t>& rec) {
    std::string k = encode_key(con, rec.data());
    for (unsigned i = 0; i < name.width; ++i) {
      const uint8_t c = rec[name.offset + i];
      k[i] = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return k;
  };
  std::vector<uint8_t> rec(con.data_length, ' ');
  for (unsigned b = 0; b < 256; ++b) {
    std::memset(rec.data() + name.offset, int(b), name.width);
    EXPECT_EQ(hex(encode_key(con, rec.data())), hex(expected(rec))) << b;
  }
  std::mt19937 rng(17);
  for (int n = 0; n < 2000; ++n) {
    for (auto& c : rec) c = uint8_t(rng());
    EXPECT_EQ(encode_key(con, rec.data()), expected(rec));
  }
}

TEST(KeyEncoding, BlankKeys) {
  const FileDecl& con = decl_of(FileId::Contacts);
  std::vector<uint8_t> rec(con.data_length, ' ');
  std::memset(rec.data() + 30, 0, 4);
  EXPECT_TRUE(blank_key(con, rec.data()));
  int32_t date = 1;
  std::memcpy(rec.data() + 30, &date, 4);
  EXPECT_FALSE(blank_key(con, rec.data())) << "blank name with a date is entered";
  std::memset(rec.data() + 30, 0, 4);
  rec[29] = 'x';
  EXPECT_FALSE(blank_key(con, rec.data()));
  const FileDecl& his = decl_of(FileId::History);
  std::vector<uint8_t> h(his.data_length, ' ');
  double minus_zero = -0.0;
  std::memcpy(h.data() + 30, &minus_zero, 8);
  EXPECT_TRUE(blank_key(his, h.data()));
}

TEST_F(KeyFileTest, NewFileIsHeaderAndOneZeroNode) {
  auto b = bytes();
  ASSERT_EQ(b.size(), 1024u);
  std::vector<uint8_t> want(1024, 0);
  want[0] = 1;   // root
  want[8] = 1;   // nodes
  want[12] = 1;  // last leaf
  want[28] = 0x30;
  want[29] = 14;
  want[30] = 1;
  want[31] = 34;
  want[33] = 1;
  EXPECT_EQ(b, want);
  KeyEntry e;
  EXPECT_FALSE(kf->first(&e));
  EXPECT_FALSE(kf->last(&e));
  EXPECT_FALSE(kf->seek_ge(sub_key("A"), 0, &e));
}

TEST_F(KeyFileTest, FifteenAscendingFillTheFirstLeafThenStartASecond) {
  for (int i = 1; i <= 15; ++i) kf->insert(sub_key(name_of(i)), uint32_t(i));
  auto b = bytes();
  ASSERT_EQ(b.size(), 4u * 512);
  EXPECT_EQ(get32(&b[0]), 3u);    // root
  EXPECT_EQ(get32(&b[4]), 15u);   // entries
  EXPECT_EQ(get32(&b[8]), 3u);    // nodes
  EXPECT_EQ(get32(&b[12]), 2u);   // last leaf
  EXPECT_EQ(get32(&b[16]), 15u);  // last record
  EXPECT_EQ(get32(&b[20]), 1u);   // first record
  EXPECT_EQ(get16(&b[33]), 2u);   // levels
  EXPECT_EQ(node(b, 1)[0], 14);
  EXPECT_EQ(get32(node(b, 1) + 1), 2u);  // next
  EXPECT_EQ(get32(node(b, 1) + 9), 3u);  // parent
  EXPECT_EQ(node(b, 2)[0], 1);
  EXPECT_EQ(get32(node(b, 2) + 5), 1u);  // previous
  const uint8_t* root = node(b, 3);
  ASSERT_EQ(root[0], 2);
  EXPECT_EQ(get32(root + 13), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(root + 17), 30), sub_key(name_of(14)));
  EXPECT_EQ(get32(root + 13 + 34), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(root + 17 + 34), 30), sub_key(name_of(15)));
  expect_sound();
}

TEST_F(KeyFileTest, DeletingEveryEntryLeavesAnEmptyRootLeaf) {
  for (int i = 1; i <= 40; ++i) kf->insert(sub_key(name_of(i)), uint32_t(i));
  uint32_t nodes = get32(&bytes()[8]);
  for (int i = 40; i >= 1; i -= 2) kf->remove(sub_key(name_of(i)), uint32_t(i));
  expect_sound();
  for (int i = 1; i <= 39; i += 2) kf->remove(sub_key(name_of(i)), uint32_t(i));
  auto b = bytes();
  EXPECT_EQ(get32(&b[8]), nodes);
  EXPECT_EQ(b.size(), 512u * (nodes + 1));
  EXPECT_EQ(get32(&b[4]), 0u);
  EXPECT_EQ(get32(&b[16]), 0u);
  EXPECT_EQ(get32(&b[20]), 0u);
  EXPECT_EQ(get16(&b[33]), 1u);
  uint32_t root = get32(&b[0]);
  EXPECT_EQ(get32(&b[12]), root);
  for (size_t i = 512; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << "byte " << i;
  expect_sound();
  EXPECT_EQ(kf->first_record(), 0u);
}

TEST_F(KeyFileTest, RemovingAMissingEntryIsFatal46) {
  kf->insert(sub_key("SMITH"), 4);
  try {
    kf->remove(sub_key("SMITH"), 5);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, 46);
    EXPECT_EQ(e.file, kPath);
  }
}

// A full leaf hands an entry to its previous leaf when that one has room.
TEST_F(KeyFileTest, FullLeafHandsAnEntryToItsLeftNeighbour) {
  // Leaf 1: names 10..140 step 10 (14), leaf 2: 150..; then make room in leaf 1.
  for (int i = 1; i <= 28; ++i) kf->insert(sub_key(name_of(i * 10)), uint32_t(i));
  kf->remove(sub_key(name_of(10)), 1);
  kf->remove(sub_key(name_of(20)), 2);
  ASSERT_EQ(leaf(1).size(), 12u);
  ASSERT_EQ(leaf(2).size(), 14u);
  // Belongs inside leaf 2: leaf 2's first entry (record 15) moves to the end of leaf 1.
  kf->insert(sub_key(name_of(155)), 100);
  EXPECT_EQ(leaf(1).back(), 15u);
  EXPECT_EQ(leaf(1).size(), 13u);
  EXPECT_EQ(leaf(2).front(), 100u);
  EXPECT_EQ(leaf(2).size(), 14u);
  // Belongs before leaf 2's first entry: the new entry itself goes to leaf 1.
  kf->insert(sub_key(name_of(152)), 101);
  EXPECT_EQ(leaf(1).back(), 101u);
  EXPECT_EQ(leaf(2).front(), 100u);
  EXPECT_EQ(get32(&bytes()[8]), 3u) << "no node was added";
  expect_sound();
}

// A full root leaf splits: the new node 2 takes the first 7 entries and comes before it.
TEST_F(KeyFileTest, SplitPlacesTheNewEntryByItsPosition) {
  struct Case {
    int name;
    size_t in_new, in_old;
  } cases[] = {
      {5, 8, 7},    // before everything: position 0
      {135, 8, 7},  // position 6
      {145, 8, 7},  // position 7 = max/2: still into the new node
      {170, 7, 8},  // position 8: into the old leaf
      {275, 7, 8},  // position 13, not behind the last entry
  };
  for (const auto& c : cases) {
    kf.reset();
    ASSERT_EQ(KeyFile::create(io, kPath, kSubKey, &kf), 0);
    for (int i = 1; i <= 14; ++i) kf->insert(sub_key(name_of(i * 20)), uint32_t(i));
    kf->insert(sub_key(name_of(c.name)), 99);
    EXPECT_EQ(leaf(2).size(), c.in_new) << c.name;
    EXPECT_EQ(leaf(1).size(), c.in_old) << c.name;
    auto b = bytes();
    EXPECT_EQ(get32(&b[0]), 3u);
    EXPECT_EQ(get32(node(b, 2) + 1), 1u);  // new node's next is the old leaf
    EXPECT_EQ(get32(node(b, 1) + 5), 2u);
    EXPECT_EQ(get32(node(b, 3) + 13), 2u) << "the root lists the new node first";
    EXPECT_EQ(get32(&b[20]), c.name == 5 ? 99u : 1u);
    expect_sound();
  }
}

TEST_F(KeyFileTest, DuplicatesAreOrderedByRecordNumberAcrossLeaves) {
  for (uint32_t r = 1; r <= 40; ++r) kf->insert(sub_key("Smith"), r * 3);
  kf->insert(sub_key("Adams"), 2);
  kf->insert(sub_key("Smith"), 61);
  KeyEntry e;
  ASSERT_TRUE(kf->seek_ge(sub_key("SMITH"), 61, &e));
  EXPECT_EQ(e.recno, 61u);
  ASSERT_TRUE(kf->find_equal(sub_key("SMITH"), &e));
  EXPECT_EQ(e.recno, 3u);
  ASSERT_TRUE(kf->seek_ge(sub_key("SMITH"), 119, &e));
  EXPECT_EQ(e.recno, 120u);
  EXPECT_FALSE(kf->seek_ge(sub_key("SMITH"), 121, &e));
  EXPECT_FALSE(kf->find_equal(sub_key("JONES"), &e));
  expect_sound();
}

// A seek asked again gives the same answer without a search only while the tree is unchanged:
// an entry inserted at the bound, or the found entry removed, must show in the next answer.
TEST_F(KeyFileTest, RepeatedSeekSeesInsertAndRemoveInBetween) {
  for (uint32_t r = 1; r <= 40; ++r) kf->insert(sub_key(name_of(int(r) * 2)), r * 2);
  KeyEntry e;
  const std::string bound = sub_key(name_of(31));
  ASSERT_TRUE(kf->seek_ge(bound, 0, &e));
  EXPECT_EQ(e.recno, 32u);
  kf->insert(bound, 31);
  ASSERT_TRUE(kf->seek_ge(bound, 0, &e));
  EXPECT_EQ(e.recno, 31u) << "the inserted entry is the first >= the bound";
  kf->remove(bound, 31);
  kf->remove(sub_key(name_of(32)), 32);
  ASSERT_TRUE(kf->seek_ge(bound, 0, &e));
  EXPECT_EQ(e.recno, 34u);
  const std::string beyond = sub_key(name_of(99));
  EXPECT_FALSE(kf->seek_ge(beyond, 0, &e));
  kf->insert(beyond, 99);
  ASSERT_TRUE(kf->seek_ge(beyond, 0, &e)) << "behind the end before the insert, found after it";
  EXPECT_EQ(e.recno, 99u);
  ASSERT_TRUE(kf->next_after(KeyEntry{sub_key(name_of(80)), 80}, &e));
  EXPECT_EQ(e.recno, 99u);
  expect_sound();
}

TEST(KeyFileOpen, ChecksInOrder) {
  platform::MemoryFileSystem fs;
  Io io{fs, nullptr};
  std::unique_ptr<KeyFile> kf;
  auto open = [&] { return KeyFile::open(io, kPath, kSubKey, platform::Access::ReadWrite, &kf); };
  EXPECT_EQ(open(), 46);
  ASSERT_EQ(KeyFile::create(io, kPath, kSubKey, &kf), 0);
  kf.reset();
  auto good = fs.contents(kPath);
  auto with = [&](auto change) {
    auto b = good;
    change(b);
    fs.set_contents(kPath, b);
  };
  with([](auto& b) { b.resize(34); });
  EXPECT_EQ(open(), 38);
  with([](auto& b) { b[31] = 35; });
  EXPECT_EQ(open(), 27);
  struct Fatal {
    void (*change)(std::vector<uint8_t>&);
    int code;
  } fatal[] = {
      {[](auto& b) { b[28] = 0x20; }, 42},
      {[](auto& b) { b[0] = 2; }, 38},       // root beyond the node count
      {[](auto& b) { b.resize(600); }, 38},  // root node cut short
      {[](auto& b) { b[512] = 15; }, 38},    // more entries than fit
  };
  for (const auto& f : fatal) {
    with(f.change);
    try {
      open();
      ADD_FAILURE() << "no fatal error for code " << f.code;
    } catch (const FatalError& e) {
      EXPECT_EQ(e.code, f.code);
      EXPECT_EQ(e.file, kPath);
    }
  }
}

// Damaged links end in FatalError 38, never in a hang or a read out of bounds.
TEST_F(KeyFileTest, DamagedLinksAreFatal) {
  for (int i = 1; i <= 60; ++i) kf->insert(sub_key(name_of(i)), uint32_t(i));
  kf.reset();
  auto good = bytes();
  struct Case {
    const char* what;
    uint32_t node;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"next link back to the first leaf", 2, 1, 1},
      {"next link to itself", 1, 1, 1},
      {"next link out of range", 4, 1, 999},
      {"child out of range", 0, 13, 999},  // node 0 stands for the root below
  };
  for (const auto& c : cases) {
    auto b = good;
    uint32_t n = c.node ? c.node : get32(&good[0]);
    put32(&b[512 * n + c.at], c.value);
    fs.set_contents(kPath, b);
    ASSERT_EQ(KeyFile::open(io, kPath, kSubKey, platform::Access::ReadWrite, &kf), 0);
    try {
      KeyEntry e;
      for (bool more = kf->first(&e); more; more = kf->next_after(e, &e)) {}
      for (bool more = kf->last(&e); more; more = kf->prev_before(e, &e)) {}
      for (int i = 61; i <= 80; ++i) kf->insert(sub_key(name_of(i)), uint32_t(i));
      ADD_FAILURE() << c.what;
    } catch (const FatalError& e) { EXPECT_EQ(e.code, 38) << c.what; }
    kf.reset();
  }
}

// Random inserts and removes against an ordered set, with walks in both directions and the
// integrity check after each phase; a reopen and a cache change between phases.
TEST_F(KeyFileTest, RandomChangesMatchAnOrderedSet) {
  Ref ref;
  std::mt19937 rng(7);
  uint32_t next_rec = 1;
  unsigned max_levels = 0;
  auto random_key = [&] { return sub_key(name_of(int(rng() % 150))); };
  for (int phase = 0; phase < 12; ++phase) {
    for (int op = 0; op < 400; ++op) {
      const bool grow = ref.empty() || rng() % 100 < (phase % 4 == 3 ? 25u : 60u);
      add_or_remove(ref, grow, grow ? random_key() : std::string(), next_rec, rng);
      if (op % 50 == 0) {
        std::string k = random_key();
        uint32_t r = rng() % next_rec;
        KeyEntry e;
        auto it = ref.lower_bound({k, r});
        bool found = kf->seek_ge(k, r, &e);
        ASSERT_EQ(found, it != ref.end());
        if (found) { ASSERT_EQ(std::make_pair(e.key, e.recno), *it); }
        auto eq = ref.lower_bound({k, 0});
        bool has = eq != ref.end() && eq->first == k;
        ASSERT_EQ(kf->find_equal(k, &e), has);
        if (has) { ASSERT_EQ(e.recno, eq->second); }
      }
    }
    ASSERT_EQ(kf->entries(), ref.size());
    ASSERT_EQ(kf->first_record(), ref.empty() ? 0 : ref.begin()->second);
    ASSERT_EQ(kf->last_record(), ref.empty() ? 0 : ref.rbegin()->second);
    KeyEntry e;
    auto it = ref.begin();
    for (bool more = kf->first(&e); more; more = kf->next_after(e, &e), ++it) {
      ASSERT_NE(it, ref.end());
      ASSERT_EQ(std::make_pair(e.key, e.recno), *it);
    }
    ASSERT_EQ(it, ref.end());
    auto rit = ref.rbegin();
    for (bool more = kf->last(&e); more; more = kf->prev_before(e, &e), ++rit) {
      ASSERT_NE(rit, ref.rend());
      ASSERT_EQ(std::make_pair(e.key, e.recno), *rit);
    }
    ASSERT_EQ(rit, ref.rend());
    KeyCheck c = check_key_bytes(bytes(), kSubKey);
    ASSERT_TRUE(c.problems.empty()) << "phase " << phase << ": " << c.problems.front();
    ASSERT_EQ(c.entries.size(), ref.size());
    max_levels = std::max<unsigned>(max_levels, get16(&bytes()[33]));
    reopen();
    if (phase % 3 == 1) kf->cache(0.25);
    if (phase % 3 == 2) kf->free_cache();
  }
  EXPECT_GE(max_levels, 3u) << "inner nodes were split";
}

struct KeyBuildTest : ::testing::Test {
  platform::MemoryFileSystem fs;
  Io io{fs, nullptr};

  // Builds from pairs given in record order.
  bool build(const KeyDecl& key, const std::vector<std::pair<uint32_t, std::string>>& pairs,
             size_t budget, const std::string& path) {
    size_t i = 0;
    PairSource src = [&](uint32_t* r, std::string* k) {
      if (i == pairs.size()) return false;
      *r = pairs[i].first;
      *k = pairs[i++].second;
      return true;
    };
    return build_key_file(io, path, key, src, budget, "T.KTP", "T.BLD");
  }
};

TEST_F(KeyBuildTest, SortedRunsGiveTheSameBytesAsTheInMemoryBuild) {
  std::vector<std::pair<uint32_t, std::string>> pairs;
  std::mt19937 rng(3);
  // Half the names share their first 20 letters, so that their order is settled past the
  // bytes the sort compares first.
  for (uint32_t r = 1; r <= 500; ++r) {
    std::string name = name_of(int(rng() % 200));
    pairs.push_back({r, sub_key(r % 2 ? name : "A LONG COMMON PREFIX" + name)});
  }
  EXPECT_FALSE(build(kSubKey, pairs, 64u << 20, "MEM.K01"));
  EXPECT_FALSE(fs.exists("T.KTP"));
  EXPECT_FALSE(build(kSubKey, pairs, 34 * 9, "RUNS.K01"));
  EXPECT_FALSE(fs.exists("T.KTP")) << "the temporary file is removed";
  auto mem = fs.contents("MEM.K01");
  EXPECT_EQ(fs.contents("RUNS.K01"), mem);
  KeyCheck c = check_key_bytes(mem, kSubKey);
  for (auto& p : c.problems) ADD_FAILURE() << p;
  // 500 entries: 36 leaves (35 full), 3 nodes above them, the root: 40 nodes, root 1.
  EXPECT_EQ(get32(&mem[0]), 1u);
  EXPECT_EQ(get32(&mem[8]), 40u);
  EXPECT_EQ(get32(&mem[12]), 40u);
  EXPECT_EQ(get16(&mem[33]), 3u);
  EXPECT_EQ(mem[512 * 5], 14);  // first leaf packed
  EXPECT_EQ(mem[512 * 40], 500 - 35 * 14);
  EXPECT_FALSE(fs.exists("T.BLD"));
}

TEST_F(KeyBuildTest, NoPairsGiveTheEmptyFile) {
  std::unique_ptr<KeyFile> kf;
  ASSERT_EQ(KeyFile::create(io, "NEW.K01", kSubKey, &kf), 0);
  kf.reset();
  build(kSubKey, {}, 1000, "B.K01");
  EXPECT_EQ(fs.contents("B.K01"), fs.contents("NEW.K01"));
}

TEST_F(KeyBuildTest, KeyWithoutDuplicatesReportsThem) {
  KeyDecl unique = kSubKey;
  unique.flags = 0x20;
  std::vector<std::pair<uint32_t, std::string>> pairs = {{1, sub_key("B")}, {2, sub_key("A")},
                                                         {3, sub_key("B")}, {4, sub_key("C")},
                                                         {5, sub_key("B")}, {6, sub_key("C")}};
  EXPECT_TRUE(build(unique, pairs, 1 << 20, "U.K01"));
  auto b = fs.contents("T.BLD");
  std::string text(b.begin(), b.end());
  std::string path = std::filesystem::absolute("U.K01").lexically_normal().string();
  EXPECT_EQ(text, "The Following record numbers are duplicates for:\r\n" + path +
                      "\r\n\r\nRECORD NUMBER: 1\r\nRECORD NUMBER: 3\r\nRECORD NUMBER: 5\r\n"
                      "\r\nRECORD NUMBER: 4\r\nRECORD NUMBER: 6\r\n");
  KeyCheck c = check_key_bytes(fs.contents("U.K01"), unique);
  EXPECT_EQ(c.entries.size(), 6u);
}

// The integrity check itself finds damage.
TEST_F(KeyFileTest, IntegrityCheckFindsDamage) {
  for (int i = 1; i <= 30; ++i) kf->insert(sub_key(name_of(i)), uint32_t(i));
  kf.reset();
  auto good = bytes();
  ASSERT_TRUE(check_key_bytes(good, kSubKey).problems.empty());
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"entry count", 4, 99},                  // header entries
      {"leaf order", 512 + 13 + 4, 'Z'},       // first key of leaf 1
      {"parent key", 512 * 3 + 13 + 10, 'Q'},  // a key in the root (node 3)
      {"zero tail", 512 * 2 + 500, 1},
      {"first record", 20, 7},
  };
  for (const auto& c : cases) {
    auto b = good;
    b[c.at] = c.value;
    EXPECT_FALSE(check_key_bytes(b, kSubKey).problems.empty()) << c.what;
  }
}

}  // namespace
}  // namespace corvane::storage

namespace corvane::storage {
namespace {

// The caches follow the tree as it grows: once every node has been read, lookups and
// inserts read nothing more from the file (the tree is far below the leaf budget).
TEST(KeyFileCache, HoldsTheWholeTreeAsItGrows) {
  testing::WatchedReads files;
  Io io{files, nullptr};
  std::unique_ptr<KeyFile> kf;
  ASSERT_EQ(KeyFile::create(io, kPath, kSubKey, &kf), 0);
  std::mt19937 rng(11);
  std::vector<std::string> keys;
  const int kEntries = 60000;  // about 6000 leaves grown by random inserts, 4 levels
  for (int i = 0; i < kEntries; ++i) {
    keys.push_back(sub_key(name_of(int(rng() % 9000)) + std::to_string(i)));
    kf->insert(keys.back(), uint32_t(i + 1));
  }
  const uint64_t nodes = files.inner.contents(kPath).size() / 512 - 1;
  ASSERT_GT(nodes, 5000u);

  kf.reset();
  ASSERT_EQ(KeyFile::open(io, kPath, kSubKey, platform::Access::ReadWrite, &kf), 0);
  KeyEntry e;
  for (const std::string& k : keys) ASSERT_TRUE(kf->find_equal(k, &e));  // inner nodes come in
  files.reads = 0;
  for (int i = 0; i < 2000; ++i)
    kf->insert(sub_key("Z" + std::to_string(i)), uint32_t(kEntries + i + 1));
  for (const std::string& k : keys) ASSERT_TRUE(kf->find_equal(k, &e));
  EXPECT_EQ(files.reads, 0u);
  EXPECT_GT(kf->cache_bytes(), nodes * 512);

  // Opened anew, in random order: no node is read twice, and leaves come in with their
  // neighbours, many to a read.
  kf.reset();
  const uint64_t all_nodes = files.inner.contents(kPath).size() / 512 - 1;
  ASSERT_EQ(KeyFile::open(io, kPath, kSubKey, platform::Access::ReadWrite, &kf), 0);
  std::shuffle(keys.begin(), keys.end(), rng);
  files.reads = 0;
  for (const std::string& k : keys) ASSERT_TRUE(kf->find_equal(k, &e));
  EXPECT_LE(files.reads, all_nodes / 4);
}

// The node copies of every key file on one Io come out of one memory budget, less what the
// write-behind buffer may hold: the files together take no more, but for inner nodes that
// came after the leaves had filled it; lookups stay right when leaves cannot be kept, and
// closing a file gives its share back.
TEST(KeyFileCache, LeavesShareOneBudgetWithTheWriteBehindBuffer) {
  struct Case {
    size_t budget, behind;
    bool all_leaves_held;
  } cases[] = {
      {size_t(64) << 20, 0, true},
      {size_t(768) << 10, 0, false},
      {(size_t(64) << 20) + (size_t(512) << 10), size_t(64) << 20, false},  // buffer takes most
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    testing::WatchedReads files;
    Io io{files, nullptr};
    io.set_memory_budget(c.budget);
    io.set_write_behind(c.behind);
    std::unique_ptr<KeyFile> a, b;
    ASSERT_EQ(KeyFile::create(io, "A.K01", kSubKey, &a), 0);
    ASSERT_EQ(KeyFile::create(io, "B.K01", kSubKey, &b), 0);
    std::mt19937 rng(5);
    std::vector<std::string> keys;
    for (int i = 0; i < 20000; ++i) {  // about 2000 leaves in each file, 1 MB
      keys.push_back(sub_key(name_of(int(rng() % 9000)) + std::to_string(i)));
      a->insert(keys.back(), uint32_t(i + 1));
      b->insert(keys.back(), uint32_t(i + 1));
    }
    io.flush_behind();
    KeyEntry e;
    for (int pass = 0; pass < 2; ++pass) {
      files.reads = 0;
      for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_TRUE(a->find_equal(keys[i], &e));
        ASSERT_EQ(e.recno, i + 1);
        ASSERT_TRUE(b->find_equal(keys[i], &e));
      }
    }
    EXPECT_EQ(files.reads == 0, c.all_leaves_held);  // on the second pass
    // Over the budget by no more than the inner nodes and slot tables of the two trees
    // (under 512 KB), some made after the leaves had filled it.
    EXPECT_LE(io.cache_taken() + c.behind, c.budget + (size_t(512) << 10));
    a.reset();
    b.reset();
    EXPECT_EQ(io.cache_taken(), 0u);
  }
}

// The leaf index against a plain lower bound over the same separators: few distinct
// values, so that equal prefixes and long runs of equal separators are common, with keys
// shorter than the compared prefix and longer than it.
TEST(LeafIndexTable, GivesTheLeafOfTheFirstSeparatorNotBelowTheKey) {
  std::mt19937 rng(5);
  for (size_t klen : {size_t(3), size_t(12), size_t(30)}) {
    for (size_t n : {size_t(1), size_t(2), size_t(7), size_t(64), size_t(1000)}) {
      // Each byte from a small alphabet, the middle ones mostly equal.
      auto random_key = [&] {
        std::string k(klen, 'A');
        for (size_t i = 0; i < klen; ++i)
          k[i] = char('A' + rng() % (i == 0 || i == klen - 1 ? 4 : (rng() % 4 == 0 ? 3 : 1)));
        return k;
      };
      std::vector<std::string> seps(n);
      for (auto& k : seps) k = random_key();
      std::sort(seps.begin(), seps.end());
      std::string keys;
      std::vector<uint32_t> leaves;
      for (size_t i = 0; i < n; ++i) {
        keys += seps[i];
        leaves.push_back(uint32_t(100 + i));
      }
      LeafIndex index;
      index.assign(klen, reinterpret_cast<const uint8_t*>(keys.data()), leaves.data(), n);
      for (int probe = 0; probe < 400; ++probe) {
        const std::string k = probe % 4 == 0 ? seps[rng() % n] : random_key();
        const size_t r = size_t(std::lower_bound(seps.begin(), seps.end(), k) - seps.begin());
        ASSERT_EQ(index.leaf_for(reinterpret_cast<const uint8_t*>(k.data())),
                  leaves[std::min(r, n - 1)])
            << "klen " << klen << " n " << n << " key " << k;
      }
    }
  }
}

// Through random inserts and removes (splits, leaves left empty, the root giving way), with
// separators sharing long prefixes and repeated values: after every change the index,
// kept or made anew, leads to the leaf the descent from the root ends in, and searches
// answer as an ordered set does.
TEST_F(KeyFileTest, LeafIndexLeadsWhereTheDescentDoes) {
  Ref ref;
  std::mt19937 rng(23);
  uint32_t next_rec = 1;
  auto random_key = [&] {
    const int v = int(rng() % 3000);
    return sub_key((v % 3 ? "SHARED PREFIX " : "") + name_of(v % 7 == 0 ? 7 : v));
  };
  unsigned indexed = 0, max_levels = 0;
  for (int phase = 0; phase < 8; ++phase) {
    const unsigned grow_pct = phase % 4 == 3 ? 15u : 75u;
    for (int op = 0; op < 1500; ++op) {
      const bool grow = ref.empty() || rng() % 100 < grow_pct;
      add_or_remove(ref, grow, grow ? random_key() : std::string(), next_rec, rng);
      for (int probe = 0; probe < 3; ++probe) {
        const std::string k = probe == 0 ? sub_key("") : probe == 1 ? sub_key("ZZZ") : random_key();
        const KeyFile::LeafChoice c = kf->leaf_choice(k);
        if (c.index != 0) {
          ++indexed;
          ASSERT_EQ(c.index, c.descent) << "phase " << phase << " op " << op << " key " << k;
        }
      }
      const std::string k = random_key();
      KeyEntry e;
      auto eq = ref.lower_bound({k, 0});
      const bool has = eq != ref.end() && eq->first == k;
      ASSERT_EQ(kf->find_equal(k, &e), has);
      if (has) { ASSERT_EQ(e.recno, eq->second); }
      const uint32_t r = rng() % next_rec;
      auto ge = ref.lower_bound({k, r});
      ASSERT_EQ(kf->seek_ge(k, r, &e), ge != ref.end());
      if (ge != ref.end()) { ASSERT_EQ(std::make_pair(e.key, e.recno), *ge); }
    }
    max_levels = std::max<unsigned>(max_levels, get16(&bytes()[33]));
    expect_sound();
  }
  EXPECT_GE(max_levels, 4u);
  EXPECT_GT(indexed, 4000u);
}

// A tree whose inner levels are not shaped as the descent takes them to be gets no index:
// the descent alone decides, as before.
TEST_F(KeyFileTest, LeafIndexRefusesInnerLevelsOutOfShape) {
  for (int i = 1; i <= 400; ++i) kf->insert(sub_key(name_of(i * 7 % 400)), uint32_t(i));
  kf.reset();
  const auto good = bytes();
  const uint32_t root = get32(&good[0]);
  ASSERT_GE(get16(&good[33]), 3u);
  const uint32_t first_inner = get32(&good[512 * root + 13]);  // the root's first child
  const uint32_t second_inner = get32(&good[512 * root + 13 + 34]);
  struct Case {
    const char* what;
    uint32_t node;
    size_t entry;  // the entry whose key value is changed
    char first;    // its new first byte
  } cases[] = {
      {"separators out of order on the level", second_inner, 0, 'A'},
      {"the parent's separator differs from the child's last", root, 0, 'M'},
  };
  for (const auto& c : cases) {
    auto b = good;
    b[512 * c.node + 13 + c.entry * 34 + 4] = uint8_t(c.first);
    fs.set_contents(kPath, b);
    ASSERT_EQ(KeyFile::open(io, kPath, kSubKey, platform::Access::ReadWrite, &kf), 0);
    EXPECT_EQ(kf->leaf_choice(sub_key(name_of(200))).index, 0u) << c.what;
    kf.reset();
  }
  // The last node of a level linked to a next one.
  auto b = good;
  const uint8_t root_count = b[512 * root];
  const uint32_t last_inner = get32(&b[512 * root + 13 + (root_count - 1) * 34]);
  put32(&b[512 * last_inner + 1], first_inner);
  fs.set_contents(kPath, b);
  ASSERT_EQ(KeyFile::open(io, kPath, kSubKey, platform::Access::ReadWrite, &kf), 0);
  EXPECT_EQ(kf->leaf_choice(sub_key(name_of(200))).index, 0u) << "next link on the last node";
  kf.reset();
  fs.set_contents(kPath, good);
  ASSERT_EQ(KeyFile::open(io, kPath, kSubKey, platform::Access::ReadWrite, &kf), 0);
  const KeyFile::LeafChoice c = kf->leaf_choice(sub_key(name_of(200)));
  EXPECT_NE(c.index, 0u);
  EXPECT_EQ(c.index, c.descent);
}

}  // namespace
}  // namespace corvane::storage
