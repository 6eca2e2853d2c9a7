/*
 * Feeds one file into a filter graph from a streaming pin, in one of two ways. Raw mode reads
 * blocks straight into the samples; Ogg mode runs the file through libogg's sync and stream layers
 * and sends one packet per sample. The Ogg constructor already has to read a packet, since the
 * media type comes from it, so that packet waits in a queue which FillBuffer empties before it
 * reads on. Both share one file position, which only moves forward.
 */
#include "audio_file_source.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include <dsutil/media_guids.h>

namespace {

const CLSID kClsid = {0x5d0c1a7e, 0x93b2, 0x4f61, {0xa8, 0x2e, 0x11, 0x4c, 0x6d, 0x70, 0x2b, 0x01}};
constexpr long kPiece = 65536;
// Buffers are sized before the later packets are seen, so this is a ceiling: 1 << 20 is 1,048,576
// bytes, and FillBuffer fails on a longer packet.
constexpr long kLargestPacket = 1 << 20;

class AudioFileStream : public CSourceStream {
 public:
  AudioFileStream(HRESULT* phr, CSource* filter, const std::wstring& path, AudioFileSource::Kind kind,
                  const CMediaType& type)
      : CSourceStream(L"AudioFileStream", phr, filter, L"Out"), m_kind(kind), m_type(type) {
    m_file = _wfopen(path.c_str(), L"rb");
    if (!m_file) {
      *phr = E_FAIL;
      return;
    }
    if (kind == AudioFileSource::Kind::OggVorbis) {
      ogg_sync_init(&m_sync);
      // The identification header gives channels and rate.
      std::vector<BYTE> first;
      REFERENCE_TIME t;
      // Bytes 11 and 12 to 15 are read below, so 16 bytes is the least that keeps those reads in
      // bounds. m_rate is still 0 here, so NextPacket gives time 0.
      if (!NextPacket(first, t) || first.size() < 16 || first[0] != 1) {
        *phr = E_FAIL;
        return;
      }
      m_queued.push_front({first, 0});
      VorbisFormatBlock vf = {};
      vf.nChannels = first[11];
      std::memcpy(&vf.nSamplesPerSec, &first[12], 4);
      m_rate = vf.nSamplesPerSec;
      m_type.InitMediaType();
      m_type.majortype = MEDIATYPE_Audio;
      m_type.subtype = dsguid::SubtypeVorbisDeprecated;
      m_type.formattype = dsguid::FormatVorbis;
      m_type.SetFormat(reinterpret_cast<BYTE*>(&vf), sizeof vf);
    }
  }
  ~AudioFileStream() override {
    if (m_file) fclose(m_file);
    if (m_kind == AudioFileSource::Kind::OggVorbis) {
      // The stream state is set up only once a page has been found, hence the flag.
      if (m_haveStream) ogg_stream_clear(&m_stream);
      ogg_sync_clear(&m_sync);
    }
  }

 protected:
  HRESULT GetMediaType(CMediaType* type) override {
    *type = m_type;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = 4;
    request->cbBuffer = m_kind == AudioFileSource::Kind::Raw ? kPiece : kLargestPacket;
    request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    if (m_kind == AudioFileSource::Kind::Raw) {
      size_t n = fread(buffer, 1, size_t(kPiece), m_file);
      // S_FALSE makes CSourceStream end the stream; a short last read is still delivered, with its
      // real length.
      if (n == 0) return S_FALSE;
      sample->SetActualDataLength(long(n));
      if (m_first) {
        REFERENCE_TIME start = 0, stop = 1;
        sample->SetTime(&start, &stop);
        m_first = false;
      } else {
        // The allocator hands samples out again, so a time left from earlier use must be cleared.
        sample->SetTime(nullptr, nullptr);
      }
      return S_OK;
    }
    std::vector<BYTE> packet;
    REFERENCE_TIME start = 0;
    if (!m_queued.empty()) {
      packet = std::move(m_queued.front().data);
      start = m_queued.front().start;
      m_queued.pop_front();
    } else if (!NextPacket(packet, start)) {
      return S_FALSE;
    }
    if (long(packet.size()) > sample->GetSize()) return E_FAIL;
    std::memcpy(buffer, packet.data(), packet.size());
    sample->SetActualDataLength(long(packet.size()));
    REFERENCE_TIME stop = start + 1;
    sample->SetTime(&start, &stop);
    return S_OK;
  }

 private:
  struct Queued {
    std::vector<BYTE> data;
    REFERENCE_TIME start;
  };
  // The next packet of the first stream, timed by the granule of the page it ends in.
  bool NextPacket(std::vector<BYTE>& packet, REFERENCE_TIME& start) {
    for (;;) {
      if (m_haveStream) {
        ogg_packet op;
        if (ogg_stream_packetout(&m_stream, &op) == 1) {
          // libogg owns op.packet and may reuse its memory on a later call, so the bytes are
          // copied out.
          packet.assign(op.packet, op.packet + op.bytes);
          // At 48000 Hz, granule 96000 gives 96000 * 10000000 / 48000 = 20000000, or 2 s. Packets
          // taken out before the next page goes in share this time.
          start = m_rate && m_pageGranule > 0 ? m_pageGranule * 10000000 / m_rate : 0;
          return true;
        }
      }
      ogg_page page;
      while (ogg_sync_pageout(&m_sync, &page) != 1) {
        char* data = ogg_sync_buffer(&m_sync, 65536);
        size_t n = fread(data, 1, 65536, m_file);
        if (n == 0) return false;
        ogg_sync_wrote(&m_sync, long(n));
      }
      if (!m_haveStream) {
        ogg_stream_init(&m_stream, ogg_page_serialno(&page));
        m_haveStream = true;
      }
      // The first page found picks the stream; pages with another serial number are dropped.
      if (ogg_page_serialno(&page) != m_stream.serialno) continue;
      ogg_stream_pagein(&m_stream, &page);
      m_pageGranule = ogg_page_granulepos(&page);
    }
  }

  FILE* m_file = nullptr;
  AudioFileSource::Kind m_kind;
  CMediaType m_type;
  bool m_first = true;
  ogg_sync_state m_sync = {};
  ogg_stream_state m_stream = {};
  bool m_haveStream = false;
  int64_t m_pageGranule = 0;
  int64_t m_rate = 0;
  std::deque<Queued> m_queued;
};

}  // namespace

AudioFileSource::AudioFileSource(const std::wstring& path, Kind kind, const CMediaType& type, HRESULT* phr)
    : CSource(L"AudioFileSource", nullptr, kClsid, phr) {
  new AudioFileStream(phr, this, path, kind, type);  // the source owns its pins
}
