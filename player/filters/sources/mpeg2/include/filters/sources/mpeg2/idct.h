// The inverse transforms a project can choose (iDCT_Algorithm): 1 and 2 a 16-bit fixed-point
// separable transform (2 only differs in the instructions it was once written with, so both give the
// same pictures), 3 a floating-point butterfly transform, 4 the double-precision reference transform.
// Each works in place on 64 coefficients in natural order; any other choice leaves them as they are.
// The SSE2 forms, for processors that have it, give exactly the pictures of the plain ones (the
// floating-point ones so where the FPU rounds to double precision, as the decoder sets it).
#pragma once

#include <cstdint>

namespace mpeg2 {

using IdctFunction = void (*)(int16_t* block);

IdctFunction IdctFor(int choice, bool sse2 = false);

void IdctFixed(int16_t* block);
void IdctFloat(int16_t* block);
void IdctReference(int16_t* block);
void IdctFixedSse2(int16_t* block);
void IdctFloatSse2(int16_t* block);
void IdctReferenceSse2(int16_t* block);

}  // namespace mpeg2
