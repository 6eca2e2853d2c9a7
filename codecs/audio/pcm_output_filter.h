// What the audio decoder and the audio processor share: a transform whose
// output is PCM in one PcmFormat, delivered in buffers of the allocator's size
// with sample-exact times, and the guard that keeps the graph manager from
// chaining the library's audio filters behind each other without end.
#pragma once

#include <codecs/audio/pcm_format.h>

#include <dshow_base.h>

#include <cstdint>
#include <new>

class CPcmOutputFilter : public CTransformFilter {
 public:
  CPcmOutputFilter(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr);

  HRESULT CheckConnect(PIN_DIRECTION direction, IPin* pin) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
  HRESULT StartStreaming() override;
  HRESULT EndFlush() override;

 protected:
  // Whether an input pin may be joined to an output pin of the filter of this class.
  virtual bool TakesInputFrom(const CLSID& upstream) const = 0;
  // Drops what the filter holds (under the receive lock, after a flush).
  virtual void DropHeld() = 0;

  // The connected output format, or null.
  const PcmFormat* Output() const { return m_outputValid ? &m_output : nullptr; }
  void SetOutput(const PcmFormat& format) {
    m_output = format;
    m_outputValid = true;
  }
  // Delivers whole output frames in as many buffers as they need; the first after a start or a
  // flush is marked a discontinuity. Returns the first failure of the pin downstream.
  HRESULT DeliverPcm(const uint8_t* data, size_t bytes, REFERENCE_TIME start, REFERENCE_TIME stop);
  // A new output format mid-stream, when the pin downstream takes it: it goes with the next sample.
  bool ChangeOutput(const PcmFormat& format);

 private:
  PcmFormat m_output;
  bool m_outputValid = false;
  bool m_discontinuity = true;
  bool m_typeChanged = false;
};

// Runs a streaming call so that nothing thrown escapes into the caller's COM method.
template <class F>
HRESULT Guarded(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// The codec library's audio filter classes.
bool IsLibraryAudioFilter(const CLSID& clsid);
