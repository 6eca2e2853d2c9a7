/*
 * Smooths time stamps against a running expectation: Stamp sets the reference, Advance moves it on
 * by the length of what was played or passed, and the next Stamp is compared with it. Both the
 * differences and the corrections go into a ring of kHistory entries for Statistics.
 */
#include <audio/syncer.h>

#include <cmath>

namespace audio {

double Syncer::Stamp(double time) {
  double diff = m_haveReference ? time - m_expected : 0;
  double result = time;
  // With a threshold of 0.1 and 2.00 expected, a stamp of 2.03 becomes 2.00, while 2.50 is kept
  // and becomes the new reference.
  if (smoothing && m_haveReference && std::fabs(diff) <= threshold) result = m_expected;
  m_diffs[m_next] = diff;
  m_corrections[m_next] = result - time;
  m_next = (m_next + 1) % kHistory;
  if (m_count < kHistory) ++m_count;
  m_expected = result;
  m_haveReference = true;
  return result;
}

void Syncer::Advance(double seconds) {
  if (m_haveReference) m_expected += seconds;
}

// The history stays; only the reference is dropped, so the next stamp passes unchanged.
void Syncer::Reset() {
  m_haveReference = false;
  m_expected = 0;
}

// An empty history gives zeros, and a null result pointer is skipped.
void Syncer::MeanAndDeviation(const double* values, int count, double* mean, double* deviation) {
  double sum = 0, squares = 0;
  for (int i = 0; i < count; ++i) sum += values[i];
  double m = count ? sum / count : 0;
  for (int i = 0; i < count; ++i) squares += (values[i] - m) * (values[i] - m);
  if (mean) *mean = m;
  if (deviation) *deviation = count ? std::sqrt(squares / count) : 0;
}

void Syncer::Statistics(double* timeMean, double* timeStdDev, double* correctionMean,
                        double* correctionStdDev) const {
  MeanAndDeviation(m_diffs, m_count, timeMean, timeStdDev);
  MeanAndDeviation(m_corrections, m_count, correctionMean, correctionStdDev);
}

}  // namespace audio
