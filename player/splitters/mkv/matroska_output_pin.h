// The Matroska output pin: holds each block until its stop time is known and
// splits laced blocks into one sample per frame.
#pragma once

#include <splitters/mkv/matroska_file.h>

#include <splitters/base/splitter_output_pin.h>

#include <deque>
#include <memory>
#include <utility>

// One block group; its frames are the payload.
class MatroskaPacket : public Packet {
 public:
  explicit MatroskaPacket(std::unique_ptr<MatroskaReader::BlockGroup> block) : block(std::move(block)) {}
  int GetByteCount() const override { return block ? int(block->FrameBytes()) : 0; }

  std::unique_ptr<MatroskaReader::BlockGroup> block;
};

class CMatroskaSplitterOutputPin : public CBaseSplitterOutputPin {
 public:
  CMatroskaSplitterOutputPin(int minCache, REFERENCE_TIME defaultFrameDuration, const std::vector<CMediaType>& types,
                             LPCWSTR name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr);
  ~CMatroskaSplitterOutputPin() override;

  HRESULT SendPacket(std::unique_ptr<Packet> packet) override;
  HRESULT DeliverEndOfStream() override;
  HRESULT DeliverEndFlush() override;

 private:
  HRESULT DeliverFrames(MatroskaPacket* packet);

  int m_reorderDepth;
  REFERENCE_TIME m_defaultFrameDuration;
  CCritSec m_queueLock;
  std::deque<std::unique_ptr<MatroskaPacket>> m_pending;
  std::deque<MatroskaPacket*> m_reorder;
  std::deque<std::pair<REFERENCE_TIME, REFERENCE_TIME>> m_timeOverrides;
};
