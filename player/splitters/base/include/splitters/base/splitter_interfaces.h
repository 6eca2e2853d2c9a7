// The COM interfaces that splitter filters, their pins and their readers
// expose beside the DirectShow ones.
#pragma once

#include <dshow_base.h>
#include <qnetwork.h>

#include <dsutil/stream_switcher_input_pin.h>

// Declares the COM contracts through which callers reach a file reader's error state and handle, a
// filter's queues, key frames and markers, and a pin's bit rates. Callers bind to vtable slots, so
// the order and signatures of the methods must stay as they are.
struct ISyncReader : public IUnknown {
  virtual void STDMETHODCALLTYPE SetCancelEvent(HANDLE event) = 0;
  // CAsyncFileReader keeps the flag raised after an error until ResetErrorFlag clears it.
  virtual BOOL STDMETHODCALLTYPE GetErrorFlag() = 0;
  virtual void STDMETHODCALLTYPE ResetErrorFlag() = 0;
};

struct IFileHandle : public IUnknown {
  // The handle stays the reader's own; CAsyncFileReader may reopen its file after a failed read,
  // so don't keep the value for long.
  virtual HANDLE STDMETHODCALLTYPE GetNativeHandle() = 0;
};

struct IKeyFrameInfo : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CountKeyFrames(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetKeyFrameTimes(const GUID* format, REFERENCE_TIME* times, UINT* count) = 0;
};

struct IBufferInfo : public IUnknown {
  virtual int STDMETHODCALLTYPE GetQueueCount() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetQueueStatus(int index, int* packets, int* bytes) = 0;
  // The filter casts a signed thread priority to DWORD, so -1 arrives as 0xFFFFFFFF; cast it back
  // to int before comparing.
  virtual DWORD STDMETHODCALLTYPE GetDeliveryPriority() = 0;
};

struct IBitRateInfo : public IUnknown {
  // Both rates of an output pin are 0 until delivery has measured something.
  virtual DWORD STDMETHODCALLTYPE GetRecentBitRate() = 0;
  virtual DWORD STDMETHODCALLTYPE GetMeanBitRate() = 0;
};


// Marker seeking of a filter (not declared by the system headers here).
struct IAMExtendedSeeking : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_ExSeekCapabilities(long* capabilities) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MarkerCount(long* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentMarker(long* marker) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMarkerTime(long marker, double* seconds) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMarkerName(long marker, BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_PlaybackSpeed(double speed) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PlaybackSpeed(double* speed) = 0;
};
#ifndef AM_EXSEEK_CANSEEK
// Bit flags that combine: seeking plus markers gives 1 | 4 = 5.
#define AM_EXSEEK_CANSEEK 1
#define AM_EXSEEK_MARKERSEEK 4
#endif

// Ties each interface to its IID for __uuidof; a changed value breaks QueryInterface with
// separately built components.
__CRT_UUID_DECL(IAMExtendedSeeking, 0xFA2AA8F9, 0x8B62, 0x11D0, 0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00)
__CRT_UUID_DECL(ISyncReader, 0x6DDB4EE7, 0x45A0, 0x4459, 0xA5, 0x08, 0xBD, 0x77, 0xB3, 0x2C, 0x91, 0xB2)
__CRT_UUID_DECL(IFileHandle, 0x7D55F67A, 0x826E, 0x40B9, 0x8A, 0x7D, 0x3D, 0xF0, 0xCB, 0xBD, 0x27, 0x2D)
__CRT_UUID_DECL(IKeyFrameInfo, 0x01A5BBD3, 0xFE71, 0x487C, 0xA2, 0xEC, 0xF5, 0x85, 0x91, 0x8A, 0x87, 0x24)
__CRT_UUID_DECL(IBufferInfo, 0x46070104, 0x1318, 0x4A82, 0x88, 0x22, 0xE9, 0x9A, 0xB7, 0xCD, 0x15, 0xC1)
__CRT_UUID_DECL(IBitRateInfo, 0xEB2CD9E6, 0xBA08, 0x4ACB, 0xAA, 0x08, 0x3D, 0x8D, 0x0D, 0xD5, 0x21, 0xCA)
