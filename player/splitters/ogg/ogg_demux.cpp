// The Ogg splitter's demultiplexing loop and its seek: a proportional search
// by byte position, bounded in steps and in the byte range it may still probe,
// then, for a video stream, a search backwards for a key frame.
#include <splitters/ogg/ogg_splitter.h>

#include "ogg_file.h"
#include "ogg_output_pin.h"

#include <app/core/diagnostics.h>

#include <algorithm>
#include <cstdint>
#include <exception>

namespace {

constexpr int kMaxSeekProbes = 48;
constexpr REFERENCE_TIME kCloseEnough = 1000000;  // 0.1 s
constexpr int64_t kProbeStep = 1024;
constexpr int64_t kKeyFrameStep = 655360;

}  // namespace

// The demultiplexing thread's entries: an exception would end the process, so it ends the streams.
bool COggSplitterFilter::ReadPackets() {
  try {
    ReadPages();
  } catch (const std::exception& e) {
    diag::Reject(L"ogg", L"reading stopped: %hs", e.what());
  }
  return true;
}

void COggSplitterFilter::RepositionDemux(REFERENCE_TIME target) {
  try {
    Reposition(target);
  } catch (const std::exception& e) {
    diag::Reject(L"ogg", L"seeking stopped: %hs", e.what());
    // From the end of the file the next page read fails, which is what stops the reading loop.
    m_file->SeekTo(m_file->GetLength());
  }
}

void COggSplitterFilter::ReadPages() {
  const HANDLE breakEvent = GetRequestHandle();
  HRESULT hr = S_OK;
  OggPageRecord page;
  // The event lets a long scan for the next page end early; the command check covers the ordinary
  // case of one page right after another.
  while (SUCCEEDED(hr) && !IsCommandPending() && m_file->ReadPage(page, true, breakEvent)) {
    COggSplitterOutputPin* pin = OggPin(page.header.serial);
    if (!pin || !pin->IsConnected()) continue;
    // A page that breaks the sequence gives S_FALSE, which counts as success: the ready list is
    // then empty and the loop goes on to the next page. A failure here or in RoutePacket ends both
    // loops.
    hr = pin->AssemblePage(page);
    while (SUCCEEDED(hr) && !IsCommandPending()) {
      std::unique_ptr<OggPacket> packet = pin->PopPacket();
      if (!packet) break;
      if (packet->skip) continue;
      hr = RoutePacket(std::move(packet));
    }
  }
}

void COggSplitterFilter::Reposition(REFERENCE_TIME target) {
  m_lastSeekProbes = 0;
  if (target <= 0) {
    m_file->SeekTo(0);
    return;
  }
  // The search divides by the duration, so without one the file stays where it is.
  if (m_duration <= 0) return;
  const int64_t probe = ProportionalSearch(target);
  m_file->SeekTo(probe);
  FindKeyFrameBefore(target, probe);
}

int64_t COggSplitterFilter::ProportionalSearch(REFERENCE_TIME target) {
  const int64_t length = m_file->GetLength();
  // The first guess takes bytes as proportional to time: in 1,000,000 bytes lasting 100 s, a
  // target of 50 s starts at 500,000.
  int64_t probe = std::clamp<int64_t>(int64_t(double(length) * double(target) / double(m_duration)), 0, length);
  uint64_t bestMiss = UINT64_MAX;
  // The nearest page found before the target, and the byte range that still brackets the target.
  int64_t nearest = 0, low = 0, high = length;
  OggPageRecord page;
  for (;;) {
    if (m_lastSeekProbes == kMaxSeekProbes) return nearest;
    ++m_lastSeekProbes;
    REFERENCE_TIME found = -1;
    int64_t after = probe;
    m_file->SeekTo(probe);
    while (m_file->ReadPage(page, false, nullptr)) {
      // Such a page finishes no packet, so it tells no time; the scan goes on to the next page
      // that does.
      if (page.header.granule == kOggNoGranule) continue;
      COggSplitterOutputPin* pin = OggPin(page.header.serial);
      if (!pin) continue;
      found = pin->GranuleToTime(page.header.granule);
      after = m_file->GetPosition();
      break;
    }
    int64_t next;
    if (found < target) {
      const uint64_t miss = uint64_t(target) - uint64_t(found);
      if (miss < uint64_t(kCloseEnough)) return probe;
      // A probe that lands no nearer to the target than an earlier one ends the search.
      if (miss >= bestMiss) return nearest;
      bestMiss = miss;
      nearest = probe;
      low = std::max(low, probe);
      // Past this check the divisor below is positive.
      if (found >= m_duration) return probe;
      // Interpolates over the rest of the file. In the example above, a page at 40 s moves the
      // probe by 10/60 of the remaining 500,000 bytes plus 1024, to 584,357.
      next = probe + int64_t(double(target - found) / double(m_duration - found) * double(length - probe)) + kProbeStep;
      // A shorter step would meet the page just read again.
      if (next < after) next = after + kProbeStep;
    } else if (found == target) {
      return probe;
    } else {
      if (found <= 0) return probe;
      high = std::min(high, probe);
      // The same towards the start: a page at 60 s found from 600,000 for a target of 50 s gives
      // 600,000 - 100,000 - 1024 = 498,976.
      next = probe - int64_t(double(found - target) / double(found) * double(probe)) - kProbeStep;
      if (next >= probe) next = probe - kProbeStep;
    }
    next = std::clamp<int64_t>(next, 0, length);
    // A step out of the bracketing range goes to its middle instead, so that the range shrinks.
    if (next < low || next >= high) next = low + (high - low) / 2;
    if (next == probe) return found > target ? nearest : probe;
    probe = next;
  }
}

// Leaves the file at a position from which both a key frame and the stream's time are met before
// the target. Each pass reads forward from the probe; a failed pass moves the probe back by one
// step, at worst to the start of the file.
void COggSplitterFilter::FindKeyFrameBefore(REFERENCE_TIME target, int64_t probe) {
  COggSplitterOutputPin* video = nullptr;
  DWORD serial = 0;
  for (size_t i = 0; i < OutputPinCount() && !video; ++i) {
    auto* pin = static_cast<COggSplitterOutputPin*>(OutputPin(i));
    if (!pin->IsVideo()) continue;
    video = pin;
    CAutoLock lock(&m_pinMapLock);
    for (const auto& entry : m_trackMap)
      if (entry.second == video) serial = entry.first;
  }
  if (!video) return;
  bool found = false, timeKnown = false;
  int64_t limit = INT64_MAX;
  OggPageRecord page;
  while (!(found && timeKnown) && probe > 0) {
    while (!(found && timeKnown) && m_file->GetPosition() < limit && m_file->ReadPage(page, true, nullptr)) {
      if (page.header.serial != serial || page.header.granule == kOggNoGranule) continue;
      if (video->GranuleToTime(page.header.granule) > target) break;
      video->AssemblePage(page);
      bool foundHere = false;
      while (!(found && timeKnown && !foundHere)) {
        std::unique_ptr<OggPacket> packet = video->PopPacket();
        if (!packet) break;
        if (!found || foundHere) {
          if (packet->syncPoint) {
            found = foundHere = true;
            // A key frame that still has its skip flag would not be delivered, so one more pass
            // further back must find a packet with a known time ahead of it.
            timeKnown = !packet->skip;
          }
        } else if (!timeKnown && !packet->skip) {
          timeKnown = true;  // the page's other packets stay queued
        }
      }
      if (foundHere) break;
    }
    if (found && timeKnown) break;
    // The next pass stops where this one began: from a probe at 2,000,000 it covers 1,344,640 to
    // 2,000,000.
    limit = probe;
    probe = std::max<int64_t>(0, probe - kKeyFrameStep);
    m_file->SeekTo(probe);
  }
  m_file->SeekTo(probe);
}
