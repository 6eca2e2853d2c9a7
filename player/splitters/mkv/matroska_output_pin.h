// The Matroska output pin: holds each block until its stop time is known and
// splits laced blocks into one sample per frame.
#pragma once

#include <splitters/mkv/matroska_file.h>

#include <splitters/base/splitter_output_pin.h>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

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

  // A block record, reused from one this pin delivered when there is one; null when memory runs out.
  // Its fields are those it was delivered with: the caller resets them.
  std::unique_ptr<MatroskaPacket> TakeSpareBlock();
  // Gives `frame` `bytes` for a read to overwrite, in the storage of a frame this pin delivered when
  // there is one (only growth is zero-filled); false when memory runs out.
  bool TakeSpareFrame(size_t bytes, std::vector<BYTE>* frame);

 private:
  HRESULT DeliverFrames(MatroskaPacket* packet);
  // Keeps a delivered block and its frames' storage for reuse (bounded in count and bytes).
  void RecycleBlock(std::unique_ptr<MatroskaPacket> packet);

  int m_reorderDepth;
  REFERENCE_TIME m_defaultFrameDuration;
  CCritSec m_queueLock;
  std::deque<std::unique_ptr<MatroskaPacket>> m_pending;
  std::deque<MatroskaPacket*> m_reorder;
  std::deque<std::pair<REFERENCE_TIME, REFERENCE_TIME>> m_timeOverrides;
  // The sample of each frame in turn, which borrows the frame's storage (delivery thread only).
  Packet m_frameSample;
  // Delivered records and frames: the delivery thread adds, the demultiplexing thread takes.
  SRWLOCK m_spareBlocksLock = SRWLOCK_INIT;
  std::vector<std::unique_ptr<MatroskaPacket>> m_spareBlocks;
  std::vector<std::vector<BYTE>> m_spareFrames;
  size_t m_spareFrameBytes = 0;  // their capacity
};
