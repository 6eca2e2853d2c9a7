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
  // A fragment's bytes lie in m_fragmentBytes, which keeps its storage from frame to frame.
  struct Fragment {
    size_t at, size;
    uint32_t offset;
  };
  HRESULT Reassemble(std::unique_ptr<Packet> packet);
  HRESULT SplitAccessUnits(std::unique_ptr<Packet> packet);
  HRESULT Flush();
  void ClearFrame();

  CCritSec m_fragmentsLock;
  std::vector<Fragment> m_fragments;
  std::vector<BYTE> m_fragmentBytes;
  REFERENCE_TIME m_frameTime = 0;
  bool m_discontinuity = false, m_keyFrame = false, m_merged = false;
  CCritSec m_sendLock;
};
