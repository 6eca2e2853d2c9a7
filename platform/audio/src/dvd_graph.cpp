/*
 * Turns input chunks of PCM, AC-3, DTS, MPEG audio or S/PDIF data into a queue of output chunks.
 * process buffers compressed bytes, ParseFrames cuts them into frames, and Decide picks linear
 * PCM, passthrough or AC-3 encoding from the settings, mask and rate. Linear audio then goes
 * through proc and is written as PCM or encoded, while passed-through frames are only wrapped.
 * Everything is queued for get_chunk, with a pending time stamp going to the first chunk pushed
 * after it. The input has to be set before process accepts data.
 */
#include <audio/dvd_graph.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <audio/spdif.h>

#include "ac3_encoder.h"
#include "frame_decoders.h"
#include "pcm_convert.h"
#include "planar_block.h"

namespace audio {
namespace {

// Compressed bytes kept while a frame is incomplete: twice the largest DTS core frame.
constexpr size_t kMaxBuffered = 32768;
// Output buffers kept for reuse: as many as one input sample's frames, within reason.
constexpr size_t kMaxSpares = 256;

bool IsCompressed(int format) { return format == FORMAT_AC3 || format == FORMAT_DTS || format == FORMAT_MPA; }

std::string MaskText(int mask) {
  static const char* const kNames[CH_COUNT] = {"L", "C", "R", "SL", "SR", "LFE"};
  std::string text;
  for (int bit = 0; bit < CH_COUNT; ++bit)
    if (mask & (1 << bit)) {
      if (!text.empty()) text += ' ';
      text += kNames[bit];
    }
  return text.empty() ? "-" : text;
}

std::string FormatText(const SpeakerFormat& spk) {
  char line[160];
  std::snprintf(line, sizeof line, "%s %s %d Hz", FormatName(spk.format), MaskText(spk.mask).c_str(),
                spk.sample_rate);
  return line;
}

}  // namespace

DvdGraph::DvdGraph() : m_block(new PlanarBlock), m_mixed(new PlanarBlock) {
  m_user.format = FORMAT_PCM16;
  m_user.mask = MODE_STEREO;
  m_user.level = 32767.0;
}

DvdGraph::~DvdGraph() = default;

// Drops buffered input, queued output and the encoder's held samples without flushing them. The
// formats, settings and frame counts stay, and clearing the mode makes the next Decide choose
// afresh and reopen the encoder if needed.
void DvdGraph::reset() {
  m_buffer.clear();
  m_queue.clear();
  m_pendingSync = false;
  if (m_decoder) m_decoder->Reset();
  if (m_encoder) m_encoder->Close();
  m_mode = MODE_NONE;
  m_status = m_input.format ? m_status : SPDIF_NO_DATA;
  proc.Reset();
  syncer.Reset();
}

bool DvdGraph::query_input(const SpeakerFormat& spk) const {
  // A compressed input may leave its mask at 0, because the frame headers tell the channels.
  if (IsCompressed(spk.format)) return spk.mask == 0 || IsValidMask(spk.mask);
  if (IsPcm(spk.format)) return IsValidMask(spk.mask) && spk.sample_rate > 0 && spk.sample_rate <= 384000;
  // S/PDIF input is already wrapped: it can only go out as it is.
  if (spk.format == FORMAT_SPDIF) return spk.sample_rate > 0;
  return false;
}

bool DvdGraph::set_input(const SpeakerFormat& spk) {
  if (!query_input(spk)) return false;
  m_input = spk;
  // A new input gets another try at S/PDIF after an earlier refusal.
  m_refused = false;
  m_decoder.reset();
  if (IsCompressed(spk.format)) {
    m_decoder = CreateFrameDecoder(spk.format);
    if (!m_decoder) return false;
  }
  m_frames = m_errors = 0;
  // No real mask or rate is -1, so the next EmitLinear has to call SetFormats.
  m_procIn = m_procOut = m_procRate = -1;
  reset();
  return true;
}

bool DvdGraph::query_user(const SpeakerFormat& spk) const {
  if (!IsPcm(spk.format) || spk.format == FORMAT_PCM16_BE || spk.format == FORMAT_PCM24_BE ||
      spk.format == FORMAT_PCM32_BE)
    return false;
  if (spk.mask != 0 && !IsValidMask(spk.mask)) return false;
  // A rate is accepted but does not shape the output, which keeps the input's rate.
  return spk.sample_rate >= 0 && spk.level > 0;
}

bool DvdGraph::set_user(const SpeakerFormat& spk) {
  if (!query_user(spk)) return false;
  if (spk == m_user) return true;
  m_user = spk;
  // Comes before the mode is cleared: Drain flushes only in MODE_ENCODE, and get_output labels the
  // flushed chunks by the mode.
  Drain();
  m_mode = MODE_NONE;
  m_procIn = -1;
  return true;
}

void DvdGraph::set_spdif(const SpdifSettings& settings) {
  m_spdif = settings;
  Drain();
  m_mode = MODE_NONE;
  m_procIn = -1;
}

// Makes Decide settle on PCM until set_input lifts the refusal. Unlike set_spdif it does not
// drain, so no further S/PDIF chunk is queued; those already in the queue stay there.
void DvdGraph::refuse_spdif() {
  m_refused = true;
  m_mode = MODE_NONE;
  m_procIn = -1;
}

SpeakerFormat DvdGraph::OutputPcmFormat(int rate) const {
  SpeakerFormat out = m_user;
  if (out.mask == 0) out.mask = MODE_STEREO;
  out.sample_rate = rate;  // the kit does not resample
  return out;
}

// While the mode is still MODE_NONE this answers PCM, unless the input itself is S/PDIF, even if
// the next Decide goes on to choose passthrough or encoding. Each queued chunk carries the format
// it was really made with.
SpeakerFormat DvdGraph::get_output() const {
  if (m_mode == MODE_PASSTHROUGH || m_mode == MODE_ENCODE || m_input.format == FORMAT_SPDIF) {
    SpeakerFormat out;
    out.format = FORMAT_SPDIF;
    out.sample_rate = m_decidedRate ? m_decidedRate : m_input.sample_rate;
    return out;
  }
  return OutputPcmFormat(m_decidedRate ? m_decidedRate : m_input.sample_rate);
}

bool DvdGraph::RateAllowed(int rate) const {
  // Without the check the three rates that Ac3Encoder::Open accepts are still the limit; with it,
  // each one needs its own permission as well.
  if (!m_spdif.check_rate) return rate == 48000 || rate == 44100 || rate == 32000;
  return (rate == 48000 && m_spdif.allow_48) || (rate == 44100 && m_spdif.allow_44) ||
         (rate == 32000 && m_spdif.allow_32);
}

void DvdGraph::Decide(int inputMask, int rate, bool compressed) {
  if (m_mode != MODE_NONE && inputMask == m_decidedMask && rate == m_decidedRate) return;
  if (m_encoder && m_mode == MODE_ENCODE) {
    std::vector<std::vector<uint8_t>> frames;
    m_encoder->Flush(frames);
  }
  m_decidedMask = inputMask;
  m_decidedRate = rate;
  // PCM is the fallback for every exit below, including an encoder that fails to open.
  m_mode = MODE_PCM;
  m_status = SPDIF_DISABLED;
  if (!m_spdif.use_spdif || m_refused || !RateAllowed(rate)) return;
  // The bit number in the passthrough mask is the input's FORMAT_ value. This is tested before the
  // encoder, so a frame that can go out as it is is not decoded.
  if (compressed && (m_spdif.passthrough & (1 << m_input.format))) {
    m_mode = MODE_PASSTHROUGH;
    m_status = SPDIF_PASSTHROUGH;
    return;
  }
  // Only linear input counts here: a compressed stereo stream is still encoded when
  // keep_stereo_pcm is set.
  bool stereoPcm = !compressed && ChannelCount(inputMask) <= 2;
  if (m_spdif.use_encoder && !(m_spdif.keep_stereo_pcm && stereoPcm)) {
    if (!m_encoder) m_encoder.reset(new Ac3Encoder);
    int mask = m_user.mask ? m_user.mask : MODE_5_1;
    if (m_encoder->Open(mask, rate)) {
      m_mode = MODE_ENCODE;
      m_status = SPDIF_ENCODE;
    }
  }
}

bool DvdGraph::process(const Chunk& chunk) {
  if (chunk.sync) {
    // Kept until Push, since this chunk may not complete a frame and the stamp belongs to the next
    // output.
    m_pendingSync = true;
    m_pendingTime = chunk.time;
  }
  const int format = m_input.format;
  if (format == FORMAT_SPDIF) {
    if (chunk.size) {
      Owned out;
      out.spk = get_output();
      out.data.assign(chunk.raw, chunk.raw + chunk.size);
      // S/PDIF data is laid out as two 16-bit channels, 4 bytes a frame: 6144 bytes count as 1536
      // frames.
      Push(std::move(out), chunk.size / 4, out.spk.sample_rate);
    }
  } else if (IsPcm(format)) {
    if (chunk.size) {
      ReadPcm(format, m_input.mask, chunk.raw, chunk.size, *m_block);
      m_block->sample_rate = m_input.sample_rate;
      Decide(m_input.mask, m_input.sample_rate, false);
      if (m_block->frames) EmitLinear(*m_block);
    }
  } else if (IsCompressed(format)) {
    const uint8_t* p = chunk.raw;
    size_t left = chunk.size;
    // Taken in pieces, so that a sample of any size keeps the buffer bounded.
    while (left) {
      // There is room on each pass: ParseFrames stops only when a header is incomplete or when a
      // frame of at most kMaxBuffered bytes is larger than what has come. Otherwise n would be 0
      // and the loop would not end.
      size_t room = kMaxBuffered - m_buffer.size();
      size_t n = std::min(left, room);
      m_buffer.insert(m_buffer.end(), p, p + n);
      p += n;
      left -= n;
      ParseFrames(false);
    }
    if (chunk.eos) ParseFrames(true);
  } else {
    return false;
  }
  if (chunk.eos) {
    // The encoder's last frame has to be queued before the end marker, which carries no data.
    Drain();
    Owned end;
    end.spk = get_output();
    end.eos = true;
    m_queue.push_back(std::move(end));
  }
  return true;
}

// Scans the buffer for frames and hands each whole one to HandleFrame. Bytes that do not parse as
// a header are stepped over one at a time, which finds the next frame after damage or a start in
// mid-frame. The unused tail stays for the next call.
void DvdGraph::ParseFrames(bool eos) {
  const int format = m_input.format;
  const size_t headerSize = FrameHeaderSize(format);
  size_t pos = 0;
  for (;;) {
    size_t avail = m_buffer.size() - pos;
    if (avail < headerSize) break;
    FrameInfo info;
    if (!ParseFrameHeader(format, &m_buffer[pos], avail, info)) {
      ++pos;
      continue;
    }
    if (info.frame_size > avail) {
      // The header claims more than has come: wait, unless nothing more can come.
      if (!eos && info.frame_size <= kMaxBuffered) break;
      ++m_errors;
      ++pos;
      continue;
    }
    HandleFrame(&m_buffer[pos], info);
    // Read from m_lastFrame, not info, because HandleFrame sets it to 1 when decoding fails.
    pos += m_lastFrame.frame_size;
  }
  // Erased once at the end, so the remaining bytes are not shifted for every frame.
  m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::min(pos, m_buffer.size()));
}

void DvdGraph::HandleFrame(const uint8_t* frame, const FrameInfo& info) {
  // m_lastFrame.frame_size tells the parser how far to move: the whole frame, or one byte past a false header.
  m_lastFrame = info;
  Decide(info.mask, info.sample_rate, true);
  if (m_mode == MODE_PASSTHROUGH) {
    if (!WrapSpdifBurst(frame, info, m_scratch)) {
      ++m_errors;
      return;
    }
    ++m_frames;
    Owned out;
    out.spk = get_output();
    out.data = m_scratch;
    Push(std::move(out), size_t(info.samples), info.sample_rate);
    return;
  }
  if (!m_decoder || !m_decoder->Decode(frame, info, *m_block)) {
    ++m_errors;
    m_lastFrame.frame_size = 1;
    return;
  }
  ++m_frames;
  // MPEG audio may hold a frame back before its first output.
  if (m_block->frames == 0) return;
  if (m_block->mask != m_decidedMask || m_block->sample_rate != m_decidedRate)
    Decide(m_block->mask, m_block->sample_rate, true);
  EmitLinear(*m_block);
}

void DvdGraph::EmitLinear(PlanarBlock& block) {
  SpeakerFormat out = OutputPcmFormat(block.sample_rate);
  // In MODE_ENCODE this has to be the same mask that Decide gave to Open, since Encode refuses a
  // block with another one.
  int outMask = m_mode == MODE_ENCODE ? (m_user.mask ? m_user.mask : MODE_5_1) : out.mask;
  // SetFormats recalculates the mix matrix and the bass filter, so it is called only on a change.
  if (block.mask != m_procIn || outMask != m_procOut || block.sample_rate != m_procRate) {
    proc.SetFormats(block.mask, outMask, block.sample_rate);
    m_procIn = block.mask;
    m_procOut = outMask;
    m_procRate = block.sample_rate;
  }
  double time = m_pendingSync ? m_pendingTime : 0;
  proc.Process(block, *m_mixed, time);
  if (m_mode == MODE_ENCODE) {
    std::vector<std::vector<uint8_t>> frames;
    if (!m_encoder->Encode(*m_mixed, frames)) ++m_errors;
    // Often empty: a block of 512 samples fills a third of a frame, and the pending time stamp
    // then waits for a later block.
    for (const auto& f : frames) {
      FrameInfo info;
      if (ParseAc3Header(f.data(), f.size(), info) && f.size() >= info.frame_size) EmitSpdif(f.data(), info);
    }
    return;
  }
  Owned chunk;
  chunk.spk = out;
  // A buffer given back by get_chunk brings its capacity along, which saves an allocation.
  if (!m_spares.empty()) {
    chunk.data.swap(m_spares.back());
    m_spares.pop_back();
  }
  WritePcm(out.format, out.level, *m_mixed, chunk.data);
  Push(std::move(chunk), m_mixed->frames, block.sample_rate);
}

void DvdGraph::EmitSpdif(const uint8_t* frame, const FrameInfo& info) {
  if (!WrapSpdifBurst(frame, info, m_scratch)) return;
  Owned out;
  out.spk = get_output();
  out.data = m_scratch;
  Push(std::move(out), size_t(info.samples), info.sample_rate);
}

// Queues a chunk and moves the clock on by its duration: 1536 frames at 48000 Hz are 0.032 s.
// Stamping comes before advancing, so the time belongs to the chunk's start. Clearing
// m_pendingSync leaves later chunks unstamped until new input brings a time.
void DvdGraph::Push(Owned&& chunk, size_t frames, int rate) {
  if (m_pendingSync) {
    chunk.sync = true;
    chunk.time = syncer.Stamp(m_pendingTime);
    m_pendingSync = false;
  }
  if (rate > 0) syncer.Advance(double(frames) / rate);
  m_queue.push_back(std::move(chunk));
}

// Sends out the encoder's partial frame, padded with silence. In the other modes nothing is held,
// so it does nothing.
void DvdGraph::Drain() {
  if (m_mode == MODE_ENCODE && m_encoder && m_encoder->IsOpen()) {
    std::vector<std::vector<uint8_t>> frames;
    m_encoder->Flush(frames);
    for (const auto& f : frames) {
      FrameInfo info;
      if (ParseAc3Header(f.data(), f.size(), info) && f.size() >= info.frame_size) EmitSpdif(f.data(), info);
    }
  }
}

// Lends out the bytes through chunk.raw: they belong to m_current and last until the next call
// that returns a chunk. A call that finds the queue empty leaves them alone.
bool DvdGraph::get_chunk(Chunk& chunk) {
  chunk = Chunk();
  if (m_queue.empty()) return false;
  // The caller is done with the last chunk's bytes: they make room for a later one.
  if (m_current.data.capacity() && m_spares.size() < kMaxSpares) m_spares.push_back(std::move(m_current.data));
  m_current = std::move(m_queue.front());
  m_queue.pop_front();
  chunk.spk = m_current.spk;
  chunk.sync = m_current.sync;
  chunk.time = m_current.time;
  chunk.eos = m_current.eos;
  chunk.raw = m_current.data.data();
  chunk.size = m_current.data.size();
  return true;
}

void DvdGraph::frame_counts(int* frames, int* errors) const {
  if (frames) *frames = m_frames;
  if (errors) *errors = m_errors;
}

std::string DvdGraph::info_text() const {
  // Indexed by m_status, so the order has to follow the SPDIF_ constants.
  static const char* const kStatus[] = {"no data", "disabled", "passthrough", "AC3 encode"};
  std::string text;
  text += "Input format: " + FormatText(m_input) + "\n";
  text += "User format: " + FormatText(m_user) + "\n";
  text += "Output format: " + FormatText(get_output()) + "\n";
  char line[200];
  std::snprintf(line, sizeof line, "SPDIF: %s, passthrough mask 0x%04X, AC3 encoder %s, status %s\n",
                m_spdif.use_spdif ? "on" : "off", m_spdif.passthrough, m_spdif.use_encoder ? "on" : "off",
                kStatus[m_status]);
  text += line;
  text += "Decoding chain: ";
  if (IsCompressed(m_input.format)) text += std::string(FormatName(m_input.format)) + " parser -> ";
  switch (m_mode) {
    case MODE_PASSTHROUGH: text += "SPDIF wrapper"; break;
    case MODE_ENCODE: text += "processor -> AC3 encoder -> SPDIF wrapper"; break;
    default: text += std::string("processor -> ") + FormatName(get_output().format); break;
  }
  text += "\n";
  if (m_decoder) text += std::string("Decoder library: ") + m_decoder->LibraryName() + "\n";
  std::snprintf(line, sizeof line, "Frames: %d, errors: %d\n", m_frames, m_errors);
  text += line;
  std::snprintf(line, sizeof line, "Processor: master gain %.3f, current gain %.3f, DRC %s\n", proc.mixer.master,
                proc.agc.gain * proc.mixer.master, proc.agc.drc ? "on" : "off");
  text += line;
  return text;
}

// The adjacent literals join into one constant, so the pointer stays valid for the whole run.
const char* DvdGraph::build_info() {
  return "Audio kit: OrvalonPlayer audio kit\n"
         "AC3, DTS and MPEG audio decoders: libavcodec\n"
         "AC3 encoder: libavcodec\n"
         "Compiler: " __VERSION__ "\n";
}

}  // namespace audio
