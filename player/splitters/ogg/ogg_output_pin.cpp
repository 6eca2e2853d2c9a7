/*
 * Turns the pages of one logical stream into timed packets. AssemblePage checks the page sequence,
 * cuts the payload by its lacing values, lets the derived pin unwrap the first fragment of each
 * packet, corrects the times from the page's granule position and queues what is complete for
 * PopPacket. The running time carries one packet's stop to the next, and the skip flag marks
 * packets until a granule position has fixed that time. A flush, a new segment or a gap in the
 * sequence discards this state. Comments are parsed apart from this and also set the pin's name
 * and language.
 */
#include "ogg_output_pin.h"

#include "ogg_bit_reader.h"
#include "ogg_text.h"

#include <app/core/diagnostics.h>
#include <dsutil/ds_util.h>

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <new>

namespace {

constexpr REFERENCE_TIME kMaxPacketSpan = 600000000;  // 60 s
constexpr REFERENCE_TIME kTimeLimit = INT64_C(1) << 62;

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = wchar_t(std::towupper(c));
  return text;
}

}  // namespace

REFERENCE_TIME ScaleTime(int64_t value, int64_t multiplier, int64_t divisor) {
  if (divisor <= 0) return 0;
  // Floating point only checks the range and serves products beyond 64 bits: with a multiplier of
  // 10,000,000, values above 922,337,203,685.
  const long double exact = (long double)value * (long double)multiplier / (long double)divisor;
  if (exact >= (long double)kTimeLimit) return kTimeLimit;
  if (exact <= -(long double)kTimeLimit) return -kTimeLimit;
  // Integer arithmetic where it cannot overflow, so that times are exact.
  if (value == 0 || multiplier == 0) return 0;
  const int64_t absValue = value < 0 ? -value : value, absMultiplier = multiplier < 0 ? -multiplier : multiplier;
  if (absValue <= INT64_MAX / absMultiplier) return value * multiplier / divisor;
  return REFERENCE_TIME(std::trunc(exact));
}

COggSplitterOutputPin::COggSplitterOutputPin(const std::vector<CMediaType>& types, LPCWSTR name, CBaseFilter* filter,
                                             CCritSec* lock, HRESULT* phr)
    : CBaseSplitterOutputPin(types, name, filter, lock, phr) {}

COggSplitterOutputPin::~COggSplitterOutputPin() = default;

HRESULT COggSplitterOutputPin::DeliverEndFlush() {
  ResetAssembly(0xFFFFFFFF);
  return CBaseSplitterOutputPin::DeliverEndFlush();
}

HRESULT COggSplitterOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  ResetAssembly(0xFFFFFFFF);
  return CBaseSplitterOutputPin::DeliverNewSegment(start, stop, rate);
}

// Passing 0xFFFFFFFF makes the expected next number wrap to 0, so a stream read from its start
// loses no page. Elsewhere the first page only sets the sequence.
void COggSplitterOutputPin::ResetAssembly(uint32_t sequence) {
  CAutoLock lock(&m_assemblyLock);
  m_ready.clear();
  m_pending.reset();
  m_lastSequence = sequence;
  m_runningTime = 0;
  m_skip = true;
}

std::unique_ptr<OggPacket> COggSplitterOutputPin::PopPacket() {
  CAutoLock lock(&m_assemblyLock);
  if (m_ready.empty()) return nullptr;
  std::unique_ptr<OggPacket> packet = std::move(m_ready.front());
  m_ready.pop_front();
  return packet;
}

REFERENCE_TIME COggSplitterOutputPin::AnchoredTime(REFERENCE_TIME running, REFERENCE_TIME granuleTime) {
  // Writers differ by one unit in what a granule position counts: such a step keeps the running time.
  const REFERENCE_TIME difference = running > granuleTime ? running - granuleTime : granuleTime - running;
  // With a unit of 400,000 and a running time of 800,000, a granule time of 1,200,000 keeps
  // 800,000, while 1,600,000 replaces it.
  return difference == GranuleToTime(1) - GranuleToTime(0) ? running : granuleTime;
}

HRESULT COggSplitterOutputPin::AssemblePage(const OggPageRecord& page) {
  const OggPageHeader& h = page.header;
  {
    CAutoLock lock(&m_assemblyLock);
    // A pending packet must not be joined to data from after a gap. When page 8 follows page 5,
    // page 8 is given up too and assembly resumes with page 9.
    if (h.sequence != m_lastSequence + 1) {
      m_ready.clear();
      m_pending.reset();
      m_lastSequence = h.sequence;
      m_runningTime = 0;
      m_skip = true;
      return S_FALSE;
    }
    m_lastSequence = h.sequence;
  }
  const std::vector<BYTE>& lacing = page.lacing;
  const size_t count = lacing.size();
  if (count == 0) return S_OK;
  // A lacing value below 255 ends a packet. For 255, 10, 255, 20, 255 the first end is index 1 and
  // the last is 3; the final 255 opens a packet that the next page continues. Without such a value
  // the whole page is one fragment.
  size_t firstEnd = count - 1, lastEnd = count - 1;
  for (size_t i = 0; i < count; ++i)
    if (lacing[i] < 255) {
      firstEnd = i;
      break;
    }
  for (size_t i = count; i-- > 0;)
    if (lacing[i] < 255) {
      lastEnd = i;
      break;
    }

  size_t fragmentStart = 0, offset = 0;
  for (size_t i = 0; i < count; ++i) {
    offset += lacing[i];
    if (lacing[i] == 255 && i + 1 < count) continue;
    // The lacing values sum to the payload read with them; a page read without its payload has none.
    if (offset > page.payload.size()) break;
    const BYTE* fragment = page.payload.data() + fragmentStart;
    const size_t fragmentLength = offset - fragmentStart;
    const bool closes = lacing[i] < 255;
    if (i == firstEnd && (h.flags & kOggContinued)) {
      CAutoLock lock(&m_assemblyLock);
      // Without a pending packet its beginning was lost or refused, and the rest is dropped.
      if (m_pending) {
        if (m_pending->size() + fragmentLength > kMaxPacketBytes) {
          diag::Reject(L"ogg", L"a packet of stream %lu runs past %u bytes: dropped", h.serial,
                       unsigned(kMaxPacketBytes));
          m_pending.reset();
        } else {
          m_pending->insert(m_pending->end(), fragment, fragment + fragmentLength);
          if (closes) m_ready.push_back(std::move(m_pending));
        }
      }
    } else {
      std::unique_ptr<OggPacket> packet(new (std::nothrow) OggPacket);
      if (!packet) return E_OUTOFMEMORY;
      // The granule position belongs to the last packet that ends on the page, so only that one is
      // timed by it.
      const bool anchored = i == lastEnd && h.granule != kOggNoGranule;
      REFERENCE_TIME granuleTime = 0;
      if (anchored) {
        CAutoLock lock(&m_assemblyLock);
        packet->discontinuity = m_skip;
        granuleTime = GranuleToTime(h.granule);
        // Here the position is a start, so it must be in the running time before UnwrapPacket
        // reads it. Where it marks an end, the packet's length is needed first and the correction
        // follows below.
        if (!GranuleEndsLastPacket()) m_runningTime = AnchoredTime(m_runningTime, granuleTime);
        m_skip = false;
      }
      packet->trackId = h.serial;
      HRESULT hr = UnwrapPacket(packet.get(), fragment, int(fragmentLength));
      const bool trimmed =
          anchored && (h.flags & kOggLastPage) && TrimsAtLastPage() && granuleTime < CarriedEnd(*packet);
      // A packet from 1,000,000 to 1,200,000 with a last position of 1,150,000 stops there; the
      // maximum keeps the stop from falling before the start.
      if (hr == S_OK && trimmed) packet->stop = std::max(packet->start, granuleTime);
      if (hr == S_OK && anchored && GranuleEndsLastPacket() && !trimmed) {
        // The page's position is where this packet's output ends.
        const REFERENCE_TIME span = packet->stop - packet->start;
        const REFERENCE_TIME carried = CarriedEnd(*packet);
        // Shifts the packet so that its carried end meets the position: 0 to 200,000 with a
        // granule time of 5,200,000 becomes 5,000,000 to 5,200,000.
        packet->start = AnchoredTime(carried, granuleTime) - (carried - packet->start);
        packet->stop = packet->start + span;
      }
      // Headers come back as S_FALSE and are not queued, nor do they advance the running time.
      if (hr == S_OK && packet->start <= packet->stop && packet->stop - packet->start <= kMaxPacketSpan) {
        CAutoLock lock(&m_assemblyLock);
        m_runningTime = packet->stop;
        packet->skip = m_skip;
        if (closes)
          m_ready.push_back(std::move(packet));
        else
          m_pending = std::move(packet);
      }
    }
    fragmentStart = offset;
  }
  return S_OK;
}

// The data must begin at the vendor length, after any codec signature. Truncated data reads as a
// count of 0.
void COggSplitterOutputPin::ParseComments(const BYTE* data, size_t length) {
  OggBitReader bits(data, length);
  const int64_t end = bits.BitLength();
  const uint32_t vendorLength = bits.Read(32);
  bits.Skip(32 + int64_t(vendorLength) * 8);
  uint32_t count = bits.Read(32);
  bits.Skip(32);
  // Each comment takes at least its four length bytes: a count beyond the data ends with the data.
  for (; count > 0 && bits.Position() + 32 <= end; --count) {
    const uint32_t size = bits.Read(32);
    bits.Skip(32);
    const int64_t start = bits.Position() / 8;
    if (int64_t(size) > int64_t(length) - start) break;
    std::string text(reinterpret_cast<const char*>(data) + start, size);
    bits.Skip(int64_t(size) * 8);
    std::vector<std::string> parts;
    SplitStringA(text, parts, '=', 2);
    if (parts.size() < 2) continue;
    OggComment comment;
    comment.key = Upper(std::wstring(Utf8ToWide(parts[0].c_str()).GetString()));
    comment.value = std::wstring(Utf8ToWide(parts[1].c_str()).GetString());
    if (comment.key == L"LANGUAGE") SetLanguage(comment.value);
    m_comments.push_back(std::move(comment));
  }
}

// Takes either a three-letter code or a language name. A known code names the pin by its language;
// anything else becomes the name as it stands, and LANG is set only if a code is found for it.
void COggSplitterOutputPin::SetLanguage(const std::wstring& value) {
  if (value.size() == 3) {
    const std::string code(value.begin(), value.end());
    CStringW name = LanguageNameFromIso6392(code.c_str());
    if (!name.IsEmpty()) {
      SetPinName(name);
      SetProperty(L"LANG", value.c_str());
      return;
    }
  }
  SetPinName(value.c_str());
  CStringW code = Iso6392FromLanguageName(value.c_str());
  if (!code.IsEmpty())
    SetProperty(L"LANG", code.GetString());
  else
    SetProperty(L"NAME", value.c_str());
}

std::wstring COggSplitterOutputPin::GetCommentValue(const wchar_t* key) const {
  const std::wstring wanted = Upper(key);
  std::wstring joined;
  bool any = false;
  for (const OggComment& c : m_comments) {
    if (c.key != wanted) continue;
    // Testing the flag rather than the text keeps the separator after an empty first value.
    if (any) joined += L';';
    joined += c.value;
    any = true;
  }
  return joined;
}
