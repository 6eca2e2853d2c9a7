/*
 * Takes a planar block through mixing, bass redirection, gain control and delay, and records peak
 * levels before and after. AudioProcessor::Process runs the stages in that order, and SetFormats
 * has to give the masks and rate first. Bass, gain and delay work in place and return whether they
 * may have changed the block; while none has, the input's peaks are reused instead of being
 * searched for again. Filter history, delay lines and gains carry over from block to block until
 * Reset, SetState or a changed setting touches them. GetState and SetState copy the settings out
 * and in.
 */
#include <audio/audio_processor.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "planar_block.h"
#include "plane_peak.h"

namespace audio {
namespace {

// One over the square root of two: a channel split over two outputs at this gain keeps its total
// power.
constexpr double kHalfPower = 0.7071067811865476;
constexpr double kPi = 3.14159265358979323846;
// Integer input reaches one step past +1.0 (-32768 / 32767): that is not clipping.
constexpr double kFullScale = 32768.0 / 32767.0;

double BlockPeak(const PlanarBlock& block) {
  float peak = 0;
  for (int c = 0, n = block.Channels(); c < n; ++c) peak = std::max(peak, PlanePeak(block.planes[c].data(), block.frames));
  return peak;
}

// By channel bit; 0 for a channel the block lacks.
void ChannelPeaks(const PlanarBlock& block, double levels[CH_COUNT]) {
  for (int ch = 0; ch < CH_COUNT; ++ch) {
    // The cast is only there to call Plane; the samples are read, not written.
    const float* plane = const_cast<PlanarBlock&>(block).Plane(ch);
    levels[ch] = plane ? PlanePeak(plane, block.frames) : 0;
  }
}

}  // namespace

// With auto_matrix off the matrix stays as it was set, whatever the new masks are.
void Mixer::SetMasks(int inMask, int outMask) {
  in_mask = inMask;
  out_mask = outMask;
  if (auto_matrix) CalcMatrix();
}

// Builds matrix[from][to] from the masks and levels: channels present on both sides go straight
// across, then those the output lacks are folded into what it has. The add helper ignores a pair
// when either channel is absent, so the folding rules need not check the input themselves. It has
// to run again after a change to a mask, a level or one of the option flags.
void Mixer::CalcMatrix() {
  std::memset(matrix, 0, sizeof matrix);
  auto has = [](int mask, int bit) { return (mask & (1 << bit)) != 0; };
  const int in = in_mask, out = out_mask;
  auto add = [&](int from, int to, double g) {
    if (has(in, from) && has(out, to)) matrix[from][to] += g;
  };
  // What the output carries as it is.
  for (int ch = 0; ch < CH_COUNT; ++ch) {
    double g = ch == CH_C ? clev : (ch == CH_SL || ch == CH_SR) ? slev : ch == CH_LFE ? lfelev : 1.0;
    add(ch, ch, g);
  }
  bool outFront = has(out, CH_L) && has(out, CH_R);
  // Centre missing: into left and right.
  if (!has(out, CH_C) && outFront) {
    add(CH_C, CH_L, kHalfPower * clev);
    add(CH_C, CH_R, kHalfPower * clev);
  }
  // Left and right missing (mono): into the centre.
  if (!outFront && has(out, CH_C)) {
    add(CH_L, CH_C, kHalfPower);
    add(CH_R, CH_C, kHalfPower);
    add(CH_SL, CH_C, kHalfPower * slev);
    add(CH_SR, CH_C, kHalfPower * slev);
  }
  // Surround folding.
  bool outSL = has(out, CH_SL), outSR = has(out, CH_SR);
  bool inSingleSurround = has(in, CH_SL) && !has(in, CH_SR);
  if (inSingleSurround && outSL && outSR) {
    // Assigned, not added: the direct path above already put slev here. One surround now feeds two
    // speakers, each at half power.
    matrix[CH_SL][CH_SL] = kHalfPower * slev;
    add(CH_SL, CH_SR, kHalfPower * slev);
  }
  if (outSL && !outSR) add(CH_SR, CH_SL, kHalfPower * slev);
  if (!outSL && outFront) {
    // A single surround goes to both fronts at half power; a pair goes left to left and right to
    // right at full slev.
    double g = inSingleSurround ? kHalfPower * slev : slev;
    add(CH_SL, CH_L, g);
    add(CH_SR, CH_R, g);
    if (inSingleSurround) add(CH_SL, CH_R, g);
  }
  // Low frequency missing: into the fronts.
  if (!has(out, CH_LFE)) {
    if (outFront) {
      add(CH_LFE, CH_L, kHalfPower * lfelev);
      add(CH_LFE, CH_R, kHalfPower * lfelev);
    } else {
      add(CH_LFE, CH_C, lfelev);
    }
  }
  bool inFrontOnly = has(in, CH_L) && has(in, CH_R) && !has(in, CH_C);
  if (expand_stereo && inFrontOnly && has(out, CH_C)) {
    matrix[CH_L][CH_C] += kHalfPower * clev;
    matrix[CH_R][CH_C] += kHalfPower * clev;
  }
  bool inNoSurround = !has(in, CH_SL) && !has(in, CH_SR) && has(in, CH_L) && has(in, CH_R);
  // The surrounds get the difference of left and right, with opposite signs. What both fronts
  // share cancels out: 0.5 in each gives 0.5 * slev - 0.5 * slev = 0.
  if (voice_control && inNoSurround && outSL) {
    matrix[CH_L][CH_SL] += slev;
    matrix[CH_R][CH_SL] -= slev;
    if (outSR) {
      matrix[CH_L][CH_SR] -= slev;
      matrix[CH_R][CH_SR] += slev;
    }
  }
  // The divisor is the largest sum of gains into one output, so full-scale inputs cannot add up
  // past full scale there. For 5.1 into stereo with all levels at 1, left sums to 1 + 0.707 + 1 +
  // 0.707 = 3.414, and its direct gain becomes 0.293. One divisor serves the whole matrix, which
  // keeps the balance between channels.
  if (normalize_matrix) {
    double largest = 0;
    for (int o = 0; o < CH_COUNT; ++o) {
      double sum = 0;
      for (int i = 0; i < CH_COUNT; ++i) sum += std::fabs(matrix[i][o]);
      largest = std::max(largest, sum);
    }
    if (largest > 0)
      for (auto& row : matrix)
        for (double& v : row) v /= largest;
  }
}

// Has to apply the same gain product and the same skips as Process, because AudioProcessor swaps
// the planes instead of mixing when this says true.
bool Mixer::IsPassThrough() const {
  if (in_mask != out_mask) return false;
  // Each output channel takes its own input at a gain of exactly 1 and nothing else, as Process would.
  for (int o = 0; o < CH_COUNT; ++o) {
    if (!(out_mask & (1 << o))) continue;
    for (int i = 0; i < CH_COUNT; ++i) {
      double g = matrix[i][o] * master * input_gains[i] * output_gains[o];
      if (g == 0 || !(in_mask & (1 << i))) continue;
      if (i != o || float(g) != 1.0f) return false;
    }
    // A zero gain was skipped in the loop, yet Process would write silence for it, not a copy.
    if (matrix[o][o] * master * input_gains[o] * output_gains[o] == 0) return false;
  }
  return true;
}

// The input has to carry the channels of in_mask and be a different block from out, since one
// output plane is finished while later ones still read the inputs. The first source overwrites the
// plane and later ones add to it, so no clearing pass is needed; a plane without a source is
// zeroed.
void Mixer::Process(const PlanarBlock& in, PlanarBlock& out) const {
  out.sample_rate = in.sample_rate;
  out.Resize(out_mask, in.frames);
  for (int o = 0; o < CH_COUNT; ++o) {
    if (!(out_mask & (1 << o))) continue;
    float* dst = out.Plane(o);
    bool written = false;
    for (int i = 0; i < CH_COUNT; ++i) {
      double g = matrix[i][o] * master * input_gains[i] * output_gains[o];
      if (g == 0 || !(in_mask & (1 << i))) continue;
      const float* src = const_cast<PlanarBlock&>(in).Plane(i);
      const float gf = float(g);
      if (!written && gf == 1.0f)
        std::memcpy(dst, src, in.frames * sizeof(float));
      else if (!written)
        for (size_t n = 0; n < in.frames; ++n) dst[n] = src[n] * gf;
      else
        for (size_t n = 0; n < in.frames; ++n) dst[n] += src[n] * gf;
      written = true;
    }
    if (!written) std::memset(dst, 0, in.frames * sizeof(float));
  }
}

// Works out one gain per block from its peak and applies it to all channels alike, so their
// balance holds. Rates are in decibels per second and scaled by the block's duration, which makes
// the result depend little on block size. Returns false when the samples were left alone.
bool AGC::Process(PlanarBlock& block, double peak) {
  if (block.frames == 0 || block.sample_rate <= 0) return false;
  double seconds = double(block.frames) / block.sample_rate;
  if (drc) {
    // The quieter the block, the more it is raised, up to the DRC power.
    double most = std::pow(10.0, drc_power / 20.0);
    // The square root halves the distance to full scale in decibels: a peak of 0.25 asks for a
    // gain of 2 and lands at 0.5, if drc_power allows that much. Silence asks for the full power.
    double target = peak > 0 ? std::min(most, std::sqrt(1.0 / peak)) : most;
    double rise = std::pow(10.0, release * seconds / 20.0);
    // Down at once, up only at the release rate, so a loud block is not met with the gain of a
    // quiet one.
    drc_level = target < drc_level ? target : std::min(target, drc_level * rise);
  } else {
    drc_level = 1.0;
  }
  if (auto_gain) {
    double fall = std::pow(10.0, -attack * seconds / 20.0);
    double rise = std::pow(10.0, release * seconds / 20.0);
    double scaled = peak * drc_level;
    if (scaled * gain > kFullScale) {
      // The gain falls no faster than attack allows. With a peak of 2, a gain of 1, attack 50 and
      // a block of 0.032 s, fall is 0.832, so the gain becomes 0.832 and not yet 0.5; later blocks
      // carry on from there.
      gain = std::max(1.0 / scaled, gain * fall);
    } else if (!normalize && gain < 1.0) {
      // Recovers towards 1 at the release rate, but stops where this block's peak would pass full
      // scale. With normalize on this branch is skipped, so the gain only goes down.
      gain = std::min(1.0, gain * rise);
      if (scaled * gain > kFullScale) gain = 1.0 / scaled;
    }
  } else {
    gain = 1.0;
  }
  float g = float(gain * drc_level);
  if (g == 1.0f) return false;
  for (int c = 0, n = block.Channels(); c < n; ++c)
    for (size_t i = 0; i < block.frames; ++i) block.planes[c][i] *= g;
  return true;
}

void BassRedir::SetFreq(int hz, int sampleRate) {
  freq = hz;
  m_rate = sampleRate;
  Design();
}

void BassRedir::Design() {
  m_b0 = 1;
  m_b1 = m_b2 = m_a1 = m_a2 = 0;
  // At half the sample rate the tangent below has its pole and above it turns negative, so such
  // cut-offs keep the plain y = x coefficients set above.
  if (freq < 10 || m_rate <= 0 || freq * 2 >= m_rate) return;
  // Second-order Butterworth low-pass by the bilinear transform.
  double k = std::tan(kPi * freq / m_rate);
  double norm = 1.0 / (1.0 + std::sqrt(2.0) * k + k * k);
  // The three b terms add up to 4 * k * k * norm, which equals 1 + a1 + a2, so the gain at 0 Hz is
  // exactly 1.
  m_b0 = k * k * norm;
  m_b1 = 2 * m_b0;
  m_b2 = m_b0;
  m_a1 = 2 * (k * k - 1) * norm;
  m_a2 = (1 - std::sqrt(2.0) * k + k * k) * norm;
}

void BassRedir::Reset() { m_x1 = m_x2 = m_y1 = m_y2 = 0; }

bool BassRedir::Process(PlanarBlock& block) {
  if (!enabled || !(block.mask & MASK_LFE)) return false;
  if (block.sample_rate != m_rate) SetFreq(freq, block.sample_rate);
  float* lfe = block.Plane(CH_LFE);
  // Relies on the low frequency plane being the last one in the block. The other planes are summed
  // first, so one filter and one history serve them all; they keep their own bass.
  int others = block.Channels() - 1;
  for (size_t i = 0; i < block.frames; ++i) {
    double x = 0;
    for (int c = 0; c < others; ++c) x += block.planes[c][i];
    double y = m_b0 * x + m_b1 * m_x1 + m_b2 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2;
    m_x2 = m_x1;
    m_x1 = x;
    m_y2 = m_y1;
    m_y1 = y;
    lfe[i] += float(y);
  }
  return true;
}

double Delay::SamplesPerUnit(int units, int sampleRate) {
  switch (units) {
    case DELAY_MS: return sampleRate / 1000.0;
    // Distances: a speaker farther away needs less delay, so the sign turns.
    case DELAY_M: return -sampleRate / 330.0;
    case DELAY_CM: return -sampleRate / 33000.0;
    case DELAY_FT: return -sampleRate / (330.0 * 3.28);
    case DELAY_IN: return -sampleRate / (330.0 * 39.37);
    default: return 1.0;
  }
}

void Delay::SetUnits(int newUnits, int sampleRate) {
  if (newUnits < DELAY_SP || newUnits > DELAY_IN) return;
  int rate = sampleRate > 0 ? sampleRate : 48000;
  // Values are converted so that the delay in samples stays the same: at 48000 Hz, 1 m is -145.45
  // samples and 1 ms is 48, so 1 m becomes -3.03 ms. Negative values are fine, as Process counts
  // from the smallest.
  double factor = SamplesPerUnit(units, rate) / SamplesPerUnit(newUnits, rate);
  for (float& d : delays) d = float(d * factor);
  units = newUnits;
}

void Delay::Reset() {
  for (auto& line : m_lines) line.clear();
}

bool Delay::Process(PlanarBlock& block) {
  if (!enabled || block.sample_rate <= 0) return false;
  double perUnit = SamplesPerUnit(units, block.sample_rate);
  long samples[CH_COUNT];
  long least = 0;
  for (int ch = 0; ch < CH_COUNT; ++ch) {
    samples[ch] = std::lround(delays[ch] * perUnit);
    // Only differences matter, so the smallest delay becomes zero. At 48000 Hz with the centre at
    // 2 m and the rest at 3 m, the values are -291 and -436: the centre waits 145 samples and the
    // others none.
    least = ch == 0 ? samples[ch] : std::min(least, samples[ch]);
  }
  for (int ch = 0; ch < CH_COUNT; ++ch) {
    float* plane = block.Plane(ch);
    if (!plane) continue;
    // Capped at one second of samples, which also bounds the size of the line.
    size_t d = size_t(std::min<long>(samples[ch] - least, block.sample_rate));
    std::vector<float>& line = m_lines[ch];
    // A changed delay starts from silence, dropping what the line held.
    if (line.size() != d) line.assign(d, 0.0f);
    if (d == 0) continue;
    // line holds the last d samples not yet output.
    std::vector<float> joined(line);
    // Putting the line in front of the block also covers blocks shorter than the delay: with d = 4
    // and 3 frames, joined has 7 samples, 3 go out and 4 stay.
    joined.insert(joined.end(), plane, plane + block.frames);
    std::memcpy(plane, joined.data(), block.frames * sizeof(float));
    line.assign(joined.end() - d, joined.end());
  }
  return true;
}

void Levels::Measure(const PlanarBlock& block, double time) {
  double levels[CH_COUNT];
  ChannelPeaks(block, levels);
  Store(levels, time);
}

void Levels::Store(const double levels[CH_COUNT], double time) {
  Entry& e = m_entries[m_next];
  e.time = time;
  for (int ch = 0; ch < CH_COUNT; ++ch) e.levels[ch] = levels[ch];
  // A ring: m_next is the slot to write next, which holds the oldest entry once all are filled.
  m_next = (m_next + 1) % kEntries;
  m_count = std::min(m_count + 1, kEntries);
}

void Levels::Get(double time, double levels[CH_COUNT]) const {
  for (int ch = 0; ch < CH_COUNT; ++ch) levels[ch] = 0;
  // The latest block at or before the time; the oldest kept one when all are later.
  const Entry* best = nullptr;
  // Walks from the newest entry back; a time of 0 or less takes the newest at once. With nothing
  // stored the levels stay 0.
  for (int k = 1; k <= m_count; ++k) {
    const Entry& e = m_entries[(m_next - k + kEntries) % kEntries];
    best = &e;
    if (time <= 0 || e.time <= time) break;
  }
  if (best)
    for (int ch = 0; ch < CH_COUNT; ++ch) levels[ch] = best->levels[ch];
}

void Levels::Reset() {
  m_next = 0;
  m_count = 0;
}

void AudioProcessor::SetFormats(int inMask, int outMask, int sampleRate) {
  m_rate = sampleRate;
  mixer.SetMasks(inMask, outMask);
  bass.SetFreq(bass.freq, sampleRate);
}

void AudioProcessor::Process(PlanarBlock& in, PlanarBlock& out, double time) {
  double inPeaks[CH_COUNT];
  ChannelPeaks(in, inPeaks);
  in_levels.Store(inPeaks, time);
  // While the block passes every stage untouched its peaks are the input's: they are not searched for again.
  bool untouched = mixer.IsPassThrough();
  if (untouched) {
    // The mix would copy every plane as it is: the planes change hands instead.
    out.mask = in.mask;
    out.sample_rate = in.sample_rate;
    out.frames = in.frames;
    // Afterwards the input holds the output's former planes under its old mask and frame count, so
    // the caller must not read its samples again.
    for (int c = 0; c < CH_COUNT; ++c) out.planes[c].swap(in.planes[c]);
  } else {
    mixer.Process(in, out);
  }
  if (bass.Process(out)) untouched = false;
  double peak = 0;
  if (untouched) {
    // BlockPeak's answer: the largest of the planes' peaks.
    float most = 0;
    for (double p : inPeaks) most = std::max(most, float(p));
    peak = most;
  } else {
    // Measured after the bass stage, which can raise the low frequency plane, so that the gain
    // control sees what it will scale.
    peak = BlockPeak(out);
  }
  if (agc.Process(out, peak)) untouched = false;
  if (delay.Process(out)) untouched = false;
  if (untouched)
    out_levels.Store(inPeaks, time);
  else
    out_levels.Measure(out, time);
}

// Clears what depends on earlier samples. The settings stay, and so does agc.gain.
void AudioProcessor::Reset() {
  agc.drc_level = 1.0;
  bass.Reset();
  delay.Reset();
  in_levels.Reset();
  out_levels.Reset();
}

void AudioProcessor::GetState(AudioProcessorState& s, double time) const {
  s.auto_gain = agc.auto_gain;
  s.normalize = agc.normalize;
  s.attack = agc.attack;
  s.release = agc.release;
  s.auto_matrix = mixer.auto_matrix;
  s.normalize_matrix = mixer.normalize_matrix;
  s.expand_stereo = mixer.expand_stereo;
  s.voice_control = mixer.voice_control;
  s.master = mixer.master;
  // Reported with the master volume included; SetState does not read it back.
  s.gain = agc.gain * mixer.master;
  s.clev = mixer.clev;
  s.slev = mixer.slev;
  s.lfelev = mixer.lfelev;
  std::memcpy(s.input_gains, mixer.input_gains, sizeof s.input_gains);
  std::memcpy(s.output_gains, mixer.output_gains, sizeof s.output_gains);
  in_levels.Get(time, s.input_levels);
  out_levels.Get(time, s.output_levels);
  std::memcpy(s.matrix, mixer.matrix, sizeof s.matrix);
  s.drc = agc.drc;
  s.drc_power = agc.drc_power;
  s.drc_level = agc.drc_level;
  s.bass_redir = bass.enabled;
  s.bass_freq = bass.freq;
  s.delay = delay.enabled;
  s.delay_units = delay.units;
  std::memcpy(s.delays, delay.delays, sizeof s.delays);
}

void AudioProcessor::SetState(const AudioProcessorState& s) {
  agc.auto_gain = s.auto_gain;
  agc.normalize = s.normalize;
  agc.attack = s.attack;
  agc.release = s.release;
  mixer.auto_matrix = s.auto_matrix;
  mixer.normalize_matrix = s.normalize_matrix;
  mixer.expand_stereo = s.expand_stereo;
  mixer.voice_control = s.voice_control;
  // The gain was learned at the old volume, so it starts over. The comparison has to come before
  // master is overwritten.
  if (mixer.master != s.master) agc.gain = 1.0;
  mixer.master = s.master;
  mixer.clev = s.clev;
  mixer.slev = s.slev;
  mixer.lfelev = s.lfelev;
  std::memcpy(mixer.input_gains, s.input_gains, sizeof s.input_gains);
  std::memcpy(mixer.output_gains, s.output_gains, sizeof s.output_gains);
  // Comes after the levels and flags above, since CalcMatrix reads them.
  if (mixer.auto_matrix)
    mixer.CalcMatrix();
  else
    std::memcpy(mixer.matrix, s.matrix, sizeof s.matrix);
  agc.drc = s.drc;
  agc.drc_power = s.drc_power;
  // Old filter history would leak into the first samples after switching on, so it is cleared
  // while the former state can still be seen.
  if (s.bass_redir && !bass.enabled) bass.Reset();
  bass.enabled = s.bass_redir;
  bass.SetFreq(s.bass_freq, m_rate);
  delay.enabled = s.delay;
  // The delays copied below are already in these units, hence no conversion through SetUnits.
  delay.units = s.delay_units >= DELAY_SP && s.delay_units <= DELAY_IN ? s.delay_units : DELAY_SP;
  std::memcpy(delay.delays, s.delays, sizeof s.delays);
}

}  // namespace audio
