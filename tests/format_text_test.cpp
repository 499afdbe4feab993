// format_text gives the whole text whatever its length, on either side of
// the buffer it formats short texts in.

#include <gtest/gtest.h>

#include <string>

#include "core/report.h"

namespace {

TEST(FormatText, EveryLengthComesOutWhole) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{510}, size_t{511}, size_t{512}, size_t{513}, size_t{5000}}) {
    const std::string part(n, 'x');
    EXPECT_EQ(format_text("%s", part.c_str()), part) << n;
    EXPECT_EQ(format_text("[%s]%d", part.c_str(), 42), "[" + part + "]42") << n;
  }
  EXPECT_EQ(format_text("%.2f of %s", 1.5, "two"), "1.50 of two");
}

}  // namespace
