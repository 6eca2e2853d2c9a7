// A source that delivers one audio file as it comes: raw bytes in fixed
// pieces (elementary AC-3, DTS, MPEG audio or PCM), or the packets of the
// first Ogg stream, each stamped with its page's granule position as time.
#pragma once

#include <dshow_base.h>

#include <string>

class AudioFileSource : public CSource {
 public:
  enum class Kind { Raw, OggVorbis };
  // For Ogg the media type is built from the stream's identification header; `type` is ignored.
  AudioFileSource(const std::wstring& path, Kind kind, const CMediaType& type, HRESULT* phr);
};
