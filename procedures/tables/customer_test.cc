#include "procedures/tables/table_fixture.h"
#include "procedures/tables/tables.h"

namespace corvane::tables::testing {
namespace {

class CustomerTest : public TableTest {};

TEST_F(CustomerTest, Explore) {
  for (int i = 1; i <= 20; ++i) add_subject(numbered("S", i), day(1990, 1, i), "MONI");
  keys({key::kPgDn});
  EXPECT_FALSE(run(CUSTOMER));
  std::printf("%s", corvane::testing::dump_text(screen()).c_str());
  std::printf("%s", golden_colours(1, 25).c_str());
}

}  // namespace
}  // namespace corvane::tables::testing
