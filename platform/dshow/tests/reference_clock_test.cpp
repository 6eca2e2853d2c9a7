/*
 * Checks the base reference clock against a time that the tests set by hand, so nothing depends on
 * how fast real time passes. ManualClock::Set stores the new time and wakes the clock's thread,
 * which then signals the advises that are due. Short waits show that a handle stays quiet, longer
 * ones leave the thread time to signal it.
 */
#include <gtest/gtest.h>

#include "manual_clock.h"

namespace {

// A successful wait takes one count from a semaphore, whereas the manual-reset event used here
// stays signalled.
bool Signalled(HANDLE h, DWORD ms = 2000) { return WaitForSingleObject(h, ms) == WAIT_OBJECT_0; }

}  // namespace

TEST(ReferenceClock, TimeNeverRunsBackwards) {
    Held<ManualClock> clock(new ManualClock);
    REFERENCE_TIME t = 0;
    EXPECT_EQ(clock->GetTime(&t), S_OK);
    EXPECT_EQ(t, 1000);
    EXPECT_EQ(clock->GetTime(&t), S_FALSE);  // unchanged
    clock->Set(500);
    EXPECT_EQ(clock->GetTime(&t), S_FALSE);
    // The private time went back to 500, but the clock repeats the highest time it has given out.
    EXPECT_EQ(t, 1000);
    clock->Set(2000);
    EXPECT_EQ(clock->GetTime(&t), S_OK);
    EXPECT_EQ(t, 2000);
    EXPECT_EQ(clock->GetTime(nullptr), E_POINTER);
}

TEST(ReferenceClock, AdvisesFireWhenTheirTimeComesAndNotBefore) {
    Held<ManualClock> clock(new ManualClock);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 100, nullptr);
    DWORD_PTR once = 0, periodic = 0;
    // Base and offset are added, so this one is due at 10000.
    ASSERT_EQ(clock->AdviseTime(5000, 5000, reinterpret_cast<HEVENT>(event), &once), S_OK);
    // Due first at 2000 and then every 1000.
    ASSERT_EQ(clock->AdvisePeriodic(2000, 1000, reinterpret_cast<HSEMAPHORE>(semaphore), &periodic), S_OK);
    EXPECT_NE(once, periodic);
    EXPECT_FALSE(Signalled(event, 50));
    EXPECT_FALSE(Signalled(semaphore, 50));

    clock->Set(2000);
    EXPECT_TRUE(Signalled(semaphore));
    EXPECT_FALSE(Signalled(event, 50));
    clock->Set(3000);
    EXPECT_TRUE(Signalled(semaphore));
    // Jumps from 3000 over the periods at 4000 to 10000, seven in all, of which a single release
    // is expected.
    clock->Set(10000);
    EXPECT_TRUE(Signalled(event));
    EXPECT_TRUE(Signalled(semaphore));
    EXPECT_FALSE(Signalled(semaphore, 50));  // periods missed are skipped, not fired in a burst

    EXPECT_EQ(clock->Unadvise(once), S_FALSE);  // a one-shot advise is gone once fired
    EXPECT_EQ(clock->Unadvise(periodic), S_OK);
    EXPECT_EQ(clock->PendingAdvises(), 0u);
    clock->Set(20000);
    EXPECT_FALSE(Signalled(semaphore, 50));
    CloseHandle(event);
    CloseHandle(semaphore);
}

TEST(ReferenceClock, BadAdvisesAreRefused) {
    Held<ManualClock> clock(new ManualClock);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Starts as nonzero so that the check below shows the refused call resetting it.
    DWORD_PTR cookie = 1;
    EXPECT_EQ(clock->AdviseTime(0, 100, 0, &cookie), E_INVALIDARG);
    EXPECT_EQ(cookie, 0u);
    // Base plus offset must be above zero.
    EXPECT_EQ(clock->AdviseTime(0, 0, reinterpret_cast<HEVENT>(event), &cookie), E_INVALIDARG);
    EXPECT_EQ(clock->AdviseTime(100, 100, reinterpret_cast<HEVENT>(event), nullptr), E_POINTER);
    // The event stands in for a semaphore, which works because the call is refused before the
    // handle is used.
    EXPECT_EQ(clock->AdvisePeriodic(0, 0, reinterpret_cast<HSEMAPHORE>(event), &cookie), E_INVALIDARG);
    EXPECT_EQ(clock->Unadvise(12345), S_FALSE);
    CloseHandle(event);
}
