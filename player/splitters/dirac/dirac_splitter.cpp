/*
 * Exposes a Dirac file as one video output pin and feeds it a packet per picture. BuildOutputPins
 * opens the file and takes the type and duration from it; after that RepositionDemux sets the file
 * position and ReadPackets reads on from there. Other units are not sent: the decoder gets its
 * sequence header from the format block of the media type.
 */
#include <splitters/dirac/dirac_splitter.h>

#include "dirac_splitter_file.h"

#include <splitters/headers/open_reader.h>

#include <new>

const CLSID CLSID_DiracSplitterFilter = {0x5899CFB9, 0x948F, 0x4869, {0xA9, 0x99, 0x55, 0x44, 0xEC, 0xB3, 0x8B, 0xA5}};
const CLSID CLSID_DiracSourceFilter = {0x09E7F58E, 0x71A1, 0x419D, {0xB0, 0xA0, 0xE5, 0x24, 0xAE, 0x14, 0x54, 0xA9}};

CDiracSplitterFilter::CDiracSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CDiracSplitterFilter(outer, phr, CLSID_DiracSplitterFilter) {}

CDiracSplitterFilter::CDiracSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
    : CBaseSplitterFilter(L"CDiracSplitterFilter", outer, phr, clsid) {}

CDiracSplitterFilter::~CDiracSplitterFilter() {
  StopDemuxThread();  // it reads the file
  m_file.reset();
}

HRESULT CDiracSplitterFilter::BuildOutputPins(IAsyncReader* reader) {
  CheckPointer(reader, E_POINTER);
  HRESULT hr = OpenReader(m_file, reader, &m_abort);
  m_abort = false;  // it ended the picture count; the next open counts again
  if (FAILED(hr)) return hr;
  // Cleared because the pin's constructor reports a failure through it.
  hr = S_OK;
  auto* pin = new (std::nothrow)
      CBaseSplitterOutputPin(std::vector<CMediaType>{m_file->MediaType()}, L"Video", this, this, &hr, 1);
  if (!pin) return E_OUTOFMEMORY;
  if (FAILED(hr)) delete pin;
  else RegisterOutputPin(0, pin);
  m_currentTime = 0;
  m_requestedStart = 0;
  // The stream carries no duration: the pictures' count and rate give it.
  m_duration = m_segmentStop = m_requestedStop = m_file->Duration();
  return OutputPinCount() ? S_OK : E_FAIL;
}

bool CDiracSplitterFilter::PrepareDemux() { return m_file != nullptr; }

void CDiracSplitterFilter::RepositionDemux(REFERENCE_TIME start) {
  int64_t position = m_file->DataStart();
  REFERENCE_TIME best = -1;
  if (start > 0) {
    // The whole list is searched for the latest key picture at or before the start. With keys at
    // 0, 4000000 and 8000000, a start of 5000000 reads from the second. Without a match, reading
    // begins at the first unit.
    for (const DiracKeyPicture& key : m_file->KeyPictures()) {
      if (key.start <= start && key.start > best) {
        best = key.start;
        position = key.position;
      }
    }
  }
  m_file->SeekTo(position);
}

bool CDiracSplitterFilter::ReadPackets() {
  const REFERENCE_TIME frameTime = m_file->AverageFrameTime();
  const DiracSyntax syntax = m_file->Syntax();
  while (!IsCommandPending()) {
    BYTE code = 0;
    size_t size = 0;
    uint64_t number = 0;
    const BYTE* unit = m_file->ReadNextUnit(code, size, number);
    // The end of the file comes back as an empty unit and a failed read as null; both end the
    // loop.
    if (!unit || size < kDiracPrefixBytes) break;
    const DiracUnitRole role = DiracRoleOf(syntax, code);
    if (role == DiracUnitRole::kPicture) {
      auto packet = NewPayloadPacket(0, size);
      if (!packet) break;
      // The unit lies in the file object's buffer, which the next ReadNextUnit overwrites, so the
      // packet needs its own copy.
      memcpy(packet->data(), unit, size);
      packet->syncPoint = IsDiracSyncPicture(syntax, code);
      packet->start = m_file->PictureStart(number);
      packet->stop = packet->start + frameTime;
      if (FAILED(RoutePacket(std::move(packet)))) break;
    }
    // Only the signature layout ends at its end of sequence; a bare stream may start another.
    if (role == DiracUnitRole::kEndOfSequence && syntax == DiracSyntax::kSignature) break;
  }
  return true;
}

CDiracSourceFilter::CDiracSourceFilter(LPUNKNOWN outer, HRESULT* phr)
    : CDiracSplitterFilter(outer, phr, CLSID_DiracSourceFilter) {
  // The source variant opens its file itself and has no upstream pin to connect.
  DeleteInputPin();
}
