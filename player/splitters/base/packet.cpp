/*
 * Manages a packet's payload copy and the media type it owns, so that one object can be filled
 * repeatedly.
 */
#include <splitters/base/packet.h>

#include <cstring>

Packet::~Packet() {
  if (newMediaType) DeleteMediaType(newMediaType);
}

void Packet::CopyPayload(const void* data, size_t length) {
  resize(length);
  if (length) memcpy(this->data(), data, length);
}

void Packet::ResetForReuse() {
  // Frees the old type; the payload bytes stay until the next resize.
  SetNewMediaType(nullptr);
  trackId = 0;
  discontinuity = FALSE;
  syncPoint = FALSE;
  mayAppend = FALSE;
  start = kInvalidTime;
  stop = kInvalidTime;
}

void Packet::SetNewMediaType(AM_MEDIA_TYPE* type) {
  if (newMediaType) DeleteMediaType(newMediaType);
  newMediaType = type;
}
