// Whole numbers from a quotient, rounded to the nearest one with halves to
// the even one (so that a run of halves does not drift one way): the
// progress bars of both programs and the width of the uninstaller's
// publisher panel.
#pragma once

#include <cstddef>
#include <cstdint>

// Numerator / Denominator rounded to the nearest whole number, halves to the
// even one: 5 / 2 gives 2, 7 / 2 gives 4, -5 / 2 gives -2. 0 when
// Denominator is 0.
int64_t DivideRoundHalfEven(int64_t Numerator, int64_t Denominator);

// Done / Count * 100 rounded as above: the share of a run that is done, in
// per cent. 0 when Count is 0.
int ProgressPercent(size_t Done, size_t Count);
