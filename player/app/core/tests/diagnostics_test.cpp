/*
 * Checks that a rejection reaches the innermost capture, even from another thread, and that the
 * outer one receives again once the inner has ended.
 */
#include <app/core/diagnostics.h>

#include <gtest/gtest.h>

#include <thread>

TEST(diagnostics, CaptureTakesReasonsFromAnyThreadAndNests) {
    diag::ScopedCapture outer;
    diag::Reject(L"avi", L"stream %d: %ls", 3, L"bad header");
    {
        diag::ScopedCapture inner;
        std::thread([] { diag::Reject(L"matroska", L"cut at %u", 17u); }).join();
        EXPECT_TRUE(inner.Has(L"matroska", L"cut at 17"));
        EXPECT_FALSE(inner.Has(L"avi"));
    }
    diag::Reject(L"sami", L"%ls", std::wstring(2000, L'x').c_str());  // over-long text is cut, not overrun
    auto taken = outer.Taken();
    // The matroska reason went to the inner capture alone, leaving avi and sami here.
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].reason, L"stream 3: bad header");
    EXPECT_FALSE(outer.Has(L"matroska"));
    EXPECT_EQ(taken[1].reason.size(), 511u);
}
