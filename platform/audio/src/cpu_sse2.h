// Whether the processor has SSE2, read once at start-up; the kit's SSE2 code runs only then.
#pragma once

namespace audio {

bool HaveSse2();

}  // namespace audio
