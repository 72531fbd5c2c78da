/*
 * Runs tables of operands through DivideRoundHalfEven and ProgressPercent, where an exact half
 * goes to the even neighbour and a zero divisor gives 0. A failed row prints its operands, so it
 * can be found in the table.
 */
#include "text/Rounding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(Rounding, QuotientsRoundHalvesToEven) {
  struct Case {
    int64_t Numerator, Denominator, Expected;
  };
  // 5/2 is 2.5 and goes to 2, while 7/2 is 3.5 and goes to 4. The last two rows sit at the ends of
  // int64_t, where adding half the denominator or negating the numerator first would overflow.
  const Case cases[] = {
      {0, 4, 0},   {1, 2, 0},    {3, 2, 2},    {5, 2, 2},   {7, 2, 4},    {1, 3, 0},   {2, 3, 1},
      {5, 4, 1},   {10, 4, 2},   {15, 4, 4},   {25, 4, 6},  {35, 4, 9},   {-5, 2, -2}, {-7, 2, -4},
      {-2, 3, -1}, {5, -2, -2},  {-5, -2, 2},  {9, 0, 0},   {0, 0, 0},
      {std::numeric_limits<int64_t>::min(), 2, std::numeric_limits<int64_t>::min() / 2},
      {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DivideRoundHalfEven(c.Numerator, c.Denominator), c.Expected) << c.Numerator << "/" << c.Denominator;
  }
}

// The progress bars of the installation and of the replay.
TEST(Rounding, ProgressPercentOfARun) {
  struct Case {
    size_t Done, Count;
    int Percent;
  };
  // 1/8 is 12.5 percent and gives 12, 3/8 is 37.5 and gives 38. 100 can appear before the end:
  // 99999 of 100000 already rounds up to it.
  const Case cases[] = {
      {0, 4, 0},      {1, 4, 25},     {3, 4, 75},     {1, 5, 20},      {2, 5, 40},     {3, 5, 60},
      {4, 5, 80},     {1, 8, 12},     {3, 8, 38},     {5, 8, 62},      {7, 8, 88},     {1, 200, 0},
      {3, 200, 2},    {5, 200, 2},    {1, 40, 2},     {3, 40, 8},      {1, 3, 33},     {2, 3, 67},
      {1, 7, 14},     {1, 1, 100},    {7, 7, 100},    {0, 0, 0},       {1, 0, 0},      {99999, 100000, 100},
      {1, 100000, 0}, {50, 100000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressPercent(c.Done, c.Count), c.Percent) << c.Done << "/" << c.Count;
}

}  // namespace
