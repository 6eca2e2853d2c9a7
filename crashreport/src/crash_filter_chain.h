#pragma once

namespace orvalon::report {

// At unload: drops the limit modules and takes the library's filter out of the
// system slot, so that the slot never points into an unloaded library.
void ShutdownCrashFilterChain();

}  // namespace orvalon::report
