// Smooths input time stamps: a stamp close to where the stream is expected
// to be is replaced by the expected time, so that jitter in the container's
// times does not reach the output.
#pragma once

namespace audio {

class Syncer {
 public:
  // The time to give output that starts at an input stamp.
  double Stamp(double time);
  // Moves the expected time past output of this length.
  void Advance(double seconds);
  void Reset();
  void Statistics(double* timeMean, double* timeStdDev, double* correctionMean, double* correctionStdDev) const;

  double value1 = 0;    // kept for the settings page; the kit gives them no meaning of its own
  double value2 = 1.0;
  bool smoothing = true;
  double threshold = 0.1;  // seconds

 private:
  static constexpr int kHistory = 64;
  static void MeanAndDeviation(const double* values, int count, double* mean, double* deviation);
  bool m_haveReference = false;
  double m_expected = 0;
  double m_diffs[kHistory] = {};
  double m_corrections[kHistory] = {};
  int m_next = 0;
  int m_count = 0;
};

}  // namespace audio
