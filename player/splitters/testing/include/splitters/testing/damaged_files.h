// The truncation sweep and the byte-mutation loop every splitter runs over its
// real fixtures: however a file is cut or corrupted, the open fails or every
// stream ends (also after a seek) within a few seconds, and no exception escapes.
#pragma once

#include <gtest/gtest.h>
#include <splitters/testing/splitter_graph.h>

#include <functional>
#include <string>

namespace splitters::testing {

// Opens a splitter over the bytes; null when the open failed.
using SplitterOpener = std::function<CComPtr<CBaseSplitterFilter>(const Bytes& file)>;

template <class Filter>
SplitterOpener OpenerFor() {
  return [](const Bytes& file) -> CComPtr<CBaseSplitterFilter> {
    HRESULT hr = S_OK;
    CComPtr<MemoryOpened<Filter>> splitter = new MemoryOpened<Filter>(&hr);
    if (FAILED(hr) || FAILED(splitter->Open(file))) return nullptr;
    return CComPtr<CBaseSplitterFilter>(splitter.p);
  };
}

// Empty when the file fails to open or plays (from the start and from the middle) to the end of
// every stream within the wait; otherwise what went wrong. `opened` tells which of the two it was.
// A middle filter (a decoder) puts itself between the pins it takes and their sinks.
std::string EndsOrFailsToOpen(const Bytes& file, const SplitterOpener& open, DWORD timeoutMs = kEndOfStreamWaitMs,
                              const MiddleFilter& middle = {}, bool* opened = nullptr);

// The whole file must play; then cuts at `cuts` points spread over the whole length (a different
// offset within each stretch), and at every byte of the first `headBytes`, where the headers are.
::testing::AssertionResult EveryTruncationEnds(const Bytes& file, const SplitterOpener& open, size_t cuts = 200,
                                               size_t headBytes = 0, const MiddleFilter& middle = {});

// `rounds` copies of the file, each with one to four bytes overwritten (seeded, so a failure repeats);
// more than half of them must open, or the loop tested nothing.
::testing::AssertionResult EveryMutationEnds(const Bytes& file, const SplitterOpener& open, int rounds = 200,
                                             uint32_t seed = 12345, const MiddleFilter& middle = {});

}  // namespace splitters::testing
