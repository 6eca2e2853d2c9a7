// The RealMedia splitter's output pin: reassembles RealVideo frames from their
// fragments (with the slice table the RealVideo decoder reads), splits AAC
// packets into access units, and byte-swaps DNET audio connected as AC-3.
#pragma once

#include <splitters/base/splitter_output_pin.h>

#include <memory>
#include <vector>

class CRealMediaSplitterOutputPin : public CBaseSplitterOutputPin {
 public:
  // Bounds of a reassembled frame: a larger frame's fragments are dropped.
  static constexpr uint32_t kMaxFrameBytes = 16 << 20;
  static constexpr size_t kMaxSlices = 256;  // the slice count is one byte

  CRealMediaSplitterOutputPin(const std::vector<CMediaType>& types, LPCWSTR name, CBaseFilter* filter,
                              CCritSec* lock, HRESULT* phr);
  ~CRealMediaSplitterOutputPin() override;

  HRESULT SendPacket(std::unique_ptr<Packet> packet) override;
  HRESULT DeliverEndFlush() override;

 private:
  // A fragment's bytes lie in its packet, held in m_held (or being read) until the frame goes out.
  struct Fragment {
    const BYTE* bytes;
    size_t size;
    uint32_t offset;
  };
  class FrameWriter;
  HRESULT Reassemble(std::unique_ptr<Packet> packet);
  HRESULT SplitAccessUnits(std::unique_ptr<Packet> packet);
  HRESULT Flush();
  void ClearFrame();

  CCritSec m_fragmentsLock;
  std::vector<Fragment> m_fragments;
  // The packets the frame's fragments lie in, but the one being read.
  std::vector<std::unique_ptr<Packet>> m_held;
  REFERENCE_TIME m_frameTime = 0;
  bool m_discontinuity = false, m_keyFrame = false, m_merged = false;
  CCritSec m_sendLock;
};
