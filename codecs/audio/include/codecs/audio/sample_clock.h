// Output times counted in samples from one anchor, so that consecutive
// outputs join without gaps or overlaps; a stamp of the stream moves the
// anchor only when it is further off than the stamps' own jitter.
#pragma once

#include <dshow_base.h>

#include <cstdint>

class SampleClock {
 public:
  // Matroska stamps are in milliseconds and AVI ones come from frame counts: a tenth of a second
  // apart is a real gap, less is rounding.
  static constexpr REFERENCE_TIME kTolerance = 1000000;

  void Reset() { m_anchored = false; }
  // A stamp for the samples that come next.
  void Offer(REFERENCE_TIME stamp, int rate) {
    if (rate <= 0) return;
    if (m_anchored && m_rate == rate) {
      const REFERENCE_TIME expected = Now();
      if (stamp >= expected - kTolerance && stamp <= expected + kTolerance) return;
    }
    m_anchor = stamp;
    m_rate = rate;
    m_frames = 0;
    m_anchored = true;
  }
  bool Anchored() const { return m_anchored; }
  // The samples that come next are of another rate: they count on from where the clock stands.
  void ChangeRate(int rate) {
    if (!m_anchored || rate <= 0 || rate == m_rate) return;
    m_anchor = Now();
    m_frames = 0;
    m_rate = rate;
  }
  // The times of the next `frames` samples, which are then counted.
  void Take(int64_t frames, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    *start = Now();
    m_frames += frames;
    *stop = Now();
  }

 private:
  REFERENCE_TIME Now() const {
    // Whole seconds apart from the rest, so that the product cannot overflow in any stream's life.
    const int64_t seconds = m_frames / m_rate, rest = m_frames % m_rate;
    return m_anchor + seconds * 10000000 + rest * 10000000 / m_rate;
  }
  bool m_anchored = false;
  REFERENCE_TIME m_anchor = 0;
  int m_rate = 0;
  int64_t m_frames = 0;
};
