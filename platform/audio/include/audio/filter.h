// The kit's stream interfaces: a sink takes chunks, a source gives them, a
// filter does both.
#pragma once

#include <audio/chunk.h>

namespace audio {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool query_input(const SpeakerFormat& spk) const = 0;
  virtual bool set_input(const SpeakerFormat& spk) = 0;
  virtual SpeakerFormat get_input() const = 0;
  virtual bool process(const Chunk& chunk) = 0;
};

class Source {
 public:
  virtual ~Source() = default;
  virtual SpeakerFormat get_output() const = 0;
  virtual bool is_empty() const = 0;
  // The chunk stays valid until the next call on this source.
  virtual bool get_chunk(Chunk& chunk) = 0;
};

class Filter : public Sink, public Source {
 public:
  virtual void reset() = 0;
};

}  // namespace audio
