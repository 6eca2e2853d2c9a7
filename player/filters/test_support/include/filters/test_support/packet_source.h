// A source filter that delivers a list of packets in one media type (or a
// type a packet carries), each with its own times and flags, then the end of stream.
#pragma once

#include <dshow_base.h>

#include <vector>

namespace filtertest {

struct Packet {
  std::vector<BYTE> data;
  bool timed = false;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  bool discontinuity = false;
  bool syncPoint = true;
  // A valid type travels on the packet's sample: a format change in mid-stream.
  CMediaType type;
};

// Cuts data into packets of at most size bytes; the first is stamped at 0 and marked a discontinuity.
std::vector<Packet> SplitIntoPackets(const std::vector<BYTE>& data, size_t size);

class PacketSource : public CSource {
 public:
  PacketSource(const CMediaType& type, std::vector<Packet> packets, HRESULT* phr);
  // Set before running: before packet n, delivery waits until ReleaseHold() (at most 10 s).
  void HoldAfter(size_t packets);
  void ReleaseHold();
  // Packets handed downstream so far.
  size_t Delivered() const;
};

}  // namespace filtertest
