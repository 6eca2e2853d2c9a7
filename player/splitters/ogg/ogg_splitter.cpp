// Opening an Ogg file: the pins from the first pages, the duration from the
// last 64 KiB, and the comments as filter properties and chapters.
#include <splitters/ogg/ogg_splitter.h>

#include "ogg_file.h"
#include "ogg_output_pin.h"

#include <app/core/diagnostics.h>
#include <dsutil/chapter_clock.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <exception>
#include <new>

const CLSID CLSID_OggSplitterFilter = {0x9FF48807, 0xE133, 0x40AA, {0x82, 0x6F, 0x9B, 0x29, 0x59, 0xE5, 0x23, 0x2D}};
const CLSID CLSID_OggSourceFilter = {0x6D3688CE, 0x3E9D, 0x42F4, {0x92, 0xCA, 0x8A, 0x11, 0x11, 0x9D, 0x25, 0xCD}};

namespace {

constexpr int64_t kDurationScanBytes = 65536;
// As the AVI splitter: a file cannot make more pins than a player can show.
constexpr size_t kMaxOutputPins = 100;

// The text is matched from byte 1, since byte 0 holds the packet type. "vorbis" therefore needs a
// packet of at least 7 bytes, and a shorter one counts as a mismatch.
bool Signature(const std::vector<BYTE>& packet, const char* text) {
  const size_t n = strlen(text);
  return packet.size() >= 1 + n && memcmp(packet.data() + 1, text, n) == 0;
}

// The bytes of the page's first packet fragment.
std::vector<BYTE> FirstFragment(const OggPageRecord& page) {
  // Lacing values add up until one below 255 ends the packet: 255, 255, 40 gives 550 bytes.
  // Without such a value the packet goes on in the next page, and the sum covers this page's whole
  // share.
  size_t length = 0;
  for (BYTE value : page.lacing) {
    length += value;
    if (value < 255) break;
  }
  length = std::min(length, page.payload.size());
  return std::vector<BYTE>(page.payload.begin(), page.payload.begin() + length);
}

// Picks the pin class from the stream's first packet. Null means no pin: the packet was not
// recognised, its header was refused or memory ran out. A pin can also come back with a failure in
// phr, so the caller has to test both.
COggSplitterOutputPin* MakePin(const std::vector<BYTE>& packet, int pageIndex, CBaseFilter* filter, CCritSec* lock,
                               HRESULT* phr) {
  // One page makes at most one pin, so the page number keeps the names distinct within the filter.
  wchar_t name[32];
  if (Signature(packet, "vorbis")) {
    swprintf(name, 32, L"Vorbis %d", pageIndex);
    return COggVorbisOutputPin::Create(packet.data(), packet.size(), name, filter, lock, phr);
  }
  if (Signature(packet, "theora")) {
    swprintf(name, 32, L"Theora %d", pageIndex);
    return COggTheoraOutputPin::Create(packet.data(), packet.size(), name, filter, lock, phr);
  }
  // The Opus mark starts at byte 0, with no type byte before it, so Signature cannot be used here.
  if (packet.size() >= 8 && memcmp(packet.data(), "OpusHead", 8) == 0) {
    swprintf(name, 32, L"Opus %d", pageIndex);
    return COggOpusOutputPin::Create(packet.data(), packet.size(), name, filter, lock, phr);
  }
  if (Signature(packet, "Direct Show Samples embedded in Ogg")) {
    swprintf(name, 32, L"DirectShow %d", pageIndex);
    return COggDirectShowOutputPin::Create(packet.data(), packet.size(), name, filter, lock, phr);
  }
  static const struct {
    const char* signature;
    size_t compared;
    COggStreamOutputPin::Kind kind;
    const wchar_t* name;
  } kStreamKinds[] = {{"video", 5, COggStreamOutputPin::Kind::Video, L"Video %d"},
                      {"audio", 5, COggStreamOutputPin::Kind::Audio, L"Audio %d"},
                      {"text", 4, COggStreamOutputPin::Kind::Text, L"Text %d"}};
  for (const auto& k : kStreamKinds) {
    // Only the leading letters count, because the type field in the header is eight bytes wide and
    // may hold more after them.
    if (packet.size() < 1 + k.compared || memcmp(packet.data() + 1, k.signature, k.compared) != 0) continue;
    OggStreamHeader header;
    if (!header.Parse(packet.data(), packet.size())) {
      diag::Reject(L"ogg", L"a %hs stream header of %u bytes is too short", k.signature, unsigned(packet.size()));
      return nullptr;
    }
    swprintf(name, 32, k.name, pageIndex);
    return COggStreamOutputPin::Create(k.kind, header, name, filter, lock, phr);
  }
  diag::Reject(L"ogg", L"a stream whose first packet is not recognised gets no pin");
  return nullptr;
}

// The first byte of a header packet: odd, or for Theora with the top bit set; Opus names its headers.
bool IsHeaderPacket(COggSplitterOutputPin* pin, const std::vector<BYTE>& payload) {
  if (dynamic_cast<COggOpusOutputPin*>(pin)) return COggOpusOutputPin::IsHeader(payload.data(), payload.size());
  // A stream without a pin arrives here as null: both casts fail and the odd-byte rule applies.
  // The payload must not be empty, as byte 0 is read; OpenFile tests that first.
  return dynamic_cast<COggTheoraOutputPin*>(pin) ? (payload[0] & 0x80) != 0 : (payload[0] & 1) != 0;
}

// Vorbis, Theora and Opus comments share their layout after the packet head: its length, or 0 for
// another packet.
size_t CommentHeadLength(const std::vector<BYTE>& payload) {
  if (payload.size() >= 8 && memcmp(payload.data(), "OpusTags", 8) == 0) return 8;
  if (payload.size() < 7) return 0;
  // The head is the type byte, 3 or 0x81, and six letters, which makes the 7 bytes returned.
  const bool comment = (payload[0] == 3 && memcmp(payload.data() + 1, "vorbis", 6) == 0) ||
                       (payload[0] == 0x81 && memcmp(payload.data() + 1, "theora", 6) == 0);
  return comment ? 7 : 0;
}

}  // namespace

COggSplitterFilter::COggSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : COggSplitterFilter(outer, phr, CLSID_OggSplitterFilter) {}

COggSplitterFilter::COggSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
    : CBaseSplitterFilter(L"COggSplitterFilter", outer, phr, clsid) {}

COggSplitterFilter::~COggSplitterFilter() {
  // This has to happen here and not in a base destructor, which runs only after this class's
  // members are gone.
  StopDemuxThread();  // it reads the file
  m_file.reset();
}

COggSplitterOutputPin* COggSplitterFilter::OggPin(DWORD serial) {
  // The downcast holds because OpenFile registers only pins that MakePin returned. An unknown
  // serial gives null, which the callers allow for.
  return static_cast<COggSplitterOutputPin*>(FindPinByTrack(serial));
}

HRESULT COggSplitterFilter::BuildOutputPins(IAsyncReader* reader) {
  CheckPointer(reader, E_POINTER);
  // Load and the input pin's connection reach here: no exception may go further.
  try {
    return OpenFile(reader);
  } catch (const std::exception& e) {
    diag::Reject(L"ogg", L"open stopped: %hs", e.what());
  }
  // The exception may come after some pins were registered, so those go too and no half-built set
  // stays behind.
  ClearOutputPins();
  m_file.reset();
  return E_OUTOFMEMORY;
}

HRESULT COggSplitterFilter::OpenFile(IAsyncReader* reader) {
  m_file.reset();
  HRESULT hr = S_OK;
  // The file stays in a local until its constructor has reported success through hr; only then
  // does m_file take it over.
  std::unique_ptr<COggFile> file(new (std::nothrow) COggFile(reader, &hr));
  if (!file) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    diag::Reject(L"ogg", L"no page starts within the first 64 KiB, or the file's length is not known");
    return hr;
  }
  m_file = std::move(file);
  m_duration = m_segmentStop = m_requestedStop = 0;
  m_currentTime = 0;
  m_requestedStart = 0;
  m_file->SeekTo(0);

  int awaitingHeaders = 0;
  bool pinsCapped = false;
  OggPageRecord page;
  for (int pageIndex = 0; m_file->ReadPage(page, true, nullptr); ++pageIndex) {
    const OggPageHeader& h = page.header;
    // A continued page starts in the middle of a packet, so its first byte tells nothing about the
    // packet's kind. It still reaches CollectHeaders below, since a header may span pages.
    if (!(h.flags & kOggContinued) && !page.payload.empty()) {
      const BYTE t = page.payload[0];
      if (h.flags & kOggFirstPage) {
        const bool headed =
            t == 1 || t == 0x80 || COggOpusOutputPin::IsHeader(page.payload.data(), page.payload.size());
        // A stream this filter does not read still begins here: the scan goes on past its first page.
        if (headed && !FindPinByTrack(h.serial) && OutputPinCount() >= kMaxOutputPins) {
          if (!pinsCapped) diag::Reject(L"ogg", L"streams after the first %zu get no pin", kMaxOutputPins);
          pinsCapped = true;
        } else if (headed && !FindPinByTrack(h.serial)) {
          // Reset for each stream, so that one pin's failure does not count against the next.
          hr = S_OK;
          COggSplitterOutputPin* pin = MakePin(FirstFragment(page), pageIndex, this, this, &hr);
          if (pin && FAILED(hr)) {
            delete pin;
            pin = nullptr;
          }
          if (pin) {
            RegisterOutputPin(h.serial, pin);
            // Counts the pins whose headers are still incomplete; the scan may not stop before
            // this is back at 0.
            if (dynamic_cast<COggHeaderedOutputPin*>(pin)) ++awaitingHeaders;
          }
        }
      } else if (const size_t head = CommentHeadLength(page.payload)) {
        if (COggSplitterOutputPin* pin = OggPin(h.serial))
          pin->ParseComments(page.payload.data() + head, page.payload.size() - head);
      } else if (!IsHeaderPacket(OggPin(h.serial), page.payload) && awaitingHeaders == 0) {
        break;
      }
    }
    // This runs after the pin is made, so the page that created a pin also delivers its first
    // header.
    if (auto* headered = dynamic_cast<COggHeaderedOutputPin*>(OggPin(h.serial))) {
      const bool had = headered->HasAllHeaders();
      // The count drops only on the change from incomplete to complete; later pages of the same
      // stream would otherwise lower it again.
      if (headered->CollectHeaders(page) && !had) --awaitingHeaders;
    }
  }
  if (!OutputPinCount()) {
    diag::Reject(L"ogg", L"the first pages hold no stream this filter reads");
    return E_FAIL;
  }
  ReadDuration();
  PublishComments();
  return S_OK;
}

void COggSplitterFilter::ReadDuration() {
  // A file of 1,000,000 bytes is read from 934,464; one shorter than the window is read from 0.
  m_file->SeekTo(std::max<int64_t>(0, m_file->GetLength() - kDurationScanBytes));
  REFERENCE_TIME duration = 0;
  OggPageRecord page;
  while (m_file->ReadPage(page, true, nullptr)) {
    // No packet ends on such a page, so it carries no time.
    if (page.header.granule == kOggNoGranule) continue;
    // Streams may end at different times and the latest end wins. Pages of a stream without a pin
    // are passed over.
    if (COggSplitterOutputPin* pin = OggPin(page.header.serial))
      duration = std::max(duration, pin->GranuleToEndTime(page.header.granule));
  }
  m_duration = m_segmentStop = m_requestedStop = duration;
}

void COggSplitterFilter::PublishComments() {
  static const struct {
    const wchar_t* comment;
    const wchar_t* property;
  } kProperties[] = {{L"TITLE", L"TITL"}, {L"ARTIST", L"AUTH"}, {L"COPYRIGHT", L"CPYR"}, {L"DESCRIPTION", L"DESC"}};
  for (const auto& p : kProperties) {
    // The first pin with a non-empty value supplies the property, so title and artist may come
    // from different streams.
    for (size_t i = 0; i < OutputPinCount(); ++i) {
      const std::wstring value = static_cast<COggSplitterOutputPin*>(OutputPin(i))->GetCommentValue(p.comment);
      if (value.empty()) continue;
      SetProperty(p.property, value.c_str());
      break;
    }
  }

  // Chapters come from one pin only: as soon as a pin has added any, the count is no longer 0 and
  // the loop ends.
  for (size_t i = 0; i < OutputPinCount() && GetChapterCount() == 0; ++i) {
    auto* pin = static_cast<COggSplitterOutputPin*>(OutputPin(i));
    // Numbering starts at CHAPTER01, with the title in CHAPTER01NAME, and the first missing time
    // ends it: with 01, 02 and 04 present, two chapters are added.
    for (int n = 1;; ++n) {
      wchar_t key[32];
      swprintf(key, 32, L"CHAPTER%02d", n);
      const std::wstring time = pin->GetCommentValue(key);
      if (time.empty()) break;
      swprintf(key, 32, L"CHAPTER%02dNAME", n);
      std::wstring name = pin->GetCommentValue(key);
      if (name.empty()) {
        wchar_t fallback[32];
        swprintf(fallback, 32, L"Chapter %d", n);
        name = fallback;
      }
      // A time that is no clock reading, or one out of any clock's range, ends the chapters.
      REFERENCE_TIME start = 0;
      if (!ParseChapterClock(time.c_str(), &start)) break;
      AddChapter(start, name.c_str());
    }
  }
}

COggSourceFilter::COggSourceFilter(LPUNKNOWN outer, HRESULT* phr)
    : COggSplitterFilter(outer, phr, CLSID_OggSourceFilter) {
  // The source is the same splitter without an upstream connection, so the input pin built by the
  // base goes away.
  DeleteInputPin();
}
