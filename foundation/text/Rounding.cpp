#include "text/Rounding.h"

int64_t DivideRoundHalfEven(int64_t Numerator, int64_t Denominator) {
  if (Denominator == 0) return 0;
  const bool negative = (Numerator < 0) != (Denominator < 0);
  // Magnitudes as unsigned numbers, so that the most negative value has one.
  const uint64_t n = Numerator < 0 ? 0 - static_cast<uint64_t>(Numerator) : static_cast<uint64_t>(Numerator);
  const uint64_t d = Denominator < 0 ? 0 - static_cast<uint64_t>(Denominator) : static_cast<uint64_t>(Denominator);
  uint64_t quotient = n / d;
  const uint64_t rest = n % d;
  // rest compared with d / 2 without overflow: rest > d - rest means above half.
  if (rest > d - rest || (rest == d - rest && (quotient & 1) != 0)) ++quotient;
  return negative ? -static_cast<int64_t>(quotient) : static_cast<int64_t>(quotient);
}

int ProgressPercent(size_t Done, size_t Count) {
  if (Count == 0) return 0;
  return static_cast<int>(DivideRoundHalfEven(static_cast<int64_t>(Done) * 100, static_cast<int64_t>(Count)));
}
