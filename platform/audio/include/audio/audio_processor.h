// The processing stages between decoding and output: mixer matrix and gains,
// automatic gain and range compression, bass redirection, delay, level meters.
#pragma once

#include <cstddef>
#include <vector>

#include <audio/speaker_format.h>

namespace audio {

struct PlanarBlock;

using sample_matrix_t = double[CH_COUNT][CH_COUNT];  // [input channel][output channel], kit order

struct AudioProcessorState {
  bool auto_gain = true;
  bool normalize = false;
  double attack = 100.0;
  double release = 50.0;
  bool auto_matrix = true;
  bool normalize_matrix = true;
  bool expand_stereo = true;  // derive centre
  bool voice_control = true;  // derive surround
  double master = 1.0;
  double gain = 1.0;  // read only
  double clev = 1.0;
  double slev = 1.0;
  double lfelev = 1.0;
  double input_gains[CH_COUNT] = {1, 1, 1, 1, 1, 1};
  double output_gains[CH_COUNT] = {1, 1, 1, 1, 1, 1};
  double input_levels[CH_COUNT] = {};   // read only
  double output_levels[CH_COUNT] = {};  // read only
  sample_matrix_t matrix = {};
  bool drc = false;
  double drc_power = 0;
  double drc_level = 1.0;  // read only
  bool bass_redir = false;
  int bass_freq = 0;
  bool delay = false;
  int delay_units = 0;
  float delays[CH_COUNT] = {};
};

enum DelayUnits { DELAY_SP = 0, DELAY_MS = 1, DELAY_M = 2, DELAY_CM = 3, DELAY_FT = 4, DELAY_IN = 5 };

// Computes and applies the mixing matrix from the input to the output mask.
class Mixer {
 public:
  void SetMasks(int inMask, int outMask);
  void CalcMatrix();
  void Process(const PlanarBlock& in, PlanarBlock& out) const;
  // True when Process would copy each input channel to itself unchanged.
  bool IsPassThrough() const;

  bool auto_matrix = true;
  bool normalize_matrix = true;
  bool expand_stereo = true;
  bool voice_control = true;
  double master = 1.0;
  double clev = 1.0, slev = 1.0, lfelev = 1.0;
  double input_gains[CH_COUNT] = {1, 1, 1, 1, 1, 1};
  double output_gains[CH_COUNT] = {1, 1, 1, 1, 1, 1};
  sample_matrix_t matrix = {};
  int in_mask = 0, out_mask = 0;
};

// Automatic gain (a limiter that recovers) and dynamic range compression.
class AGC {
 public:
  // peak: the block's largest magnitude. False when the block was left as it was.
  bool Process(PlanarBlock& block, double peak);
  void Reset() { gain = 1.0; drc_level = 1.0; }

  bool auto_gain = true;
  bool normalize = false;
  double attack = 100.0, release = 50.0;  // dB per second
  bool drc = false;
  double drc_power = 0;  // dB
  double gain = 1.0;
  double drc_level = 1.0;
};

// Adds the low-passed sum of every channel into the low-frequency channel.
class BassRedir {
 public:
  void SetFreq(int hz, int sampleRate);
  // False when the block was left as it was.
  bool Process(PlanarBlock& block);
  void Reset();
  bool enabled = false;
  int freq = 0;

 private:
  void Design();
  int m_rate = 0;
  double m_b0 = 1, m_b1 = 0, m_b2 = 0, m_a1 = 0, m_a2 = 0;
  double m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
};

// Per-channel delays; a delay is kept to at most one second of audio.
class Delay {
 public:
  static double SamplesPerUnit(int units, int sampleRate);
  void SetUnits(int newUnits, int sampleRate);
  // False when the block was left as it was.
  bool Process(PlanarBlock& block);
  void Reset();
  bool enabled = false;
  int units = DELAY_SP;
  float delays[CH_COUNT] = {};

 private:
  std::vector<float> m_lines[CH_COUNT];
};

// Peak levels of each block, kept with the block's time.
class Levels {
 public:
  void Measure(const PlanarBlock& block, double time);
  // The peaks of each channel bit (0 for channels the block lacks), measured elsewhere.
  void Store(const double levels[CH_COUNT], double time);
  void Get(double time, double levels[CH_COUNT]) const;
  void Reset();

 private:
  struct Entry {
    double time;
    double levels[CH_COUNT];
  };
  static constexpr int kEntries = 32;
  Entry m_entries[kEntries] = {};
  int m_next = 0;
  int m_count = 0;
};

class AudioProcessor {
 public:
  void SetFormats(int inMask, int outMask, int sampleRate);
  // out receives the mix; in is left with unspecified contents (a mix that
  // would copy its input takes the input's planes).
  void Process(PlanarBlock& in, PlanarBlock& out, double time);
  void Reset();

  void GetState(AudioProcessorState& state, double time) const;
  void SetState(const AudioProcessorState& state);

  Mixer mixer;
  AGC agc;
  BassRedir bass;
  Delay delay;
  Levels in_levels, out_levels;

 private:
  int m_rate = 0;
};

}  // namespace audio
