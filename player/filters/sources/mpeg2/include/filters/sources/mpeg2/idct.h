// The inverse transforms a project can choose (iDCT_Algorithm): 1 and 2 a 16-bit fixed-point
// separable transform (2 only differs in the instructions it was once written with, so both give the
// same pictures), 3 a floating-point butterfly transform, 4 the double-precision reference transform.
// Each works in place on 64 coefficients in natural order; any other choice leaves them as they are.
#pragma once

#include <cstdint>

namespace mpeg2 {

using IdctFunction = void (*)(int16_t* block);

IdctFunction IdctFor(int choice);

void IdctFixed(int16_t* block);
void IdctFloat(int16_t* block);
void IdctReference(int16_t* block);

}  // namespace mpeg2
