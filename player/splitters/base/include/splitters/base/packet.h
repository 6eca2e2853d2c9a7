// One demultiplexed sample of one track, passed by ownership from the
// container reader through the filter's router into an output pin's queue.
#pragma once

#include <dshow_base.h>

#include <cstdint>
#include <vector>

// Marks a start or stop time that a sample does not carry.
constexpr REFERENCE_TIME kInvalidTime = INT64_MIN;

class Packet : public std::vector<BYTE> {
 public:
  Packet() = default;
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  virtual ~Packet();

  virtual int GetByteCount() const { return static_cast<int>(size()); }

  void CopyPayload(const void* data, size_t length);
  // Takes ownership of a task-allocated media type (CreateMediaType).
  void SetNewMediaType(AM_MEDIA_TYPE* type);
  // Back to a new packet's fields for reuse; the payload keeps its size and storage, so that a
  // resize to a size it held before neither allocates nor fills.
  void ResetForReuse();

  DWORD trackId = 0;
  BOOL discontinuity = FALSE;
  BOOL syncPoint = FALSE;
  BOOL mayAppend = FALSE;
  REFERENCE_TIME start = kInvalidTime;
  REFERENCE_TIME stop = kInvalidTime;
  AM_MEDIA_TYPE* newMediaType = nullptr;
};
