// The audio decoder's output pin: the kit's chunks become media samples.
// A chunk in a new format changes the output type (the extensible form
// first, then the plain one, as downstream accepts); data is cut into the
// pin's buffers and stamped from the chunk's time.
#pragma once

#include <dshow_base.h>

#include <audio/chunk.h>

class COMDecoder;

class DShowSink : public CTransformOutputPin {
 public:
  DShowSink(CTransformFilter* filter, COMDecoder* decoder, HRESULT* phr);

  // False when a delivery failed (LastResult says why) or the format can go nowhere.
  bool Process(const audio::Chunk& chunk);
  HRESULT LastResult() const { return m_hr; }
  void ClearResult() { m_hr = S_OK; }
  // The next delivered sample is marked as a discontinuity.
  void SendDiscontinuity() { m_discontinuity = true; }
  // Forgets the time line (a new segment, a flush, a stop).
  void ResetTimeline();

 private:
  bool ChangeFormat(const audio::SpeakerFormat& spk);

  COMDecoder* m_decoder;
  HRESULT m_hr = S_OK;
  bool m_discontinuity = false;
  audio::SpeakerFormat m_spk;   // format of the chunks now going out
  bool m_haveFormat = false;
  bool m_typePending = false;    // the next sample carries m_mt
  REFERENCE_TIME m_base = 0;     // time of the last stamped chunk
  LONGLONG m_framesSinceBase = 0;
  bool m_haveTime = false;
};
