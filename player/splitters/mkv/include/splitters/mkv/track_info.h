// ITrackInfo: the properties of a Matroska splitter's tracks as the file states them.
#pragma once

#include <dshow_base.h>

#pragma pack(push, 1)
// One-byte packing leaves no gaps: type sits at offset 2 and isDefault at offset 3, unaligned.
struct TrackBasicInfo {
  WORD callerField;
  BYTE type;
  BOOL isDefault;
  BOOL lacing;
  UINT minCache;
  UINT maxCache;
  CHAR language[4];
};

struct TrackVideoInfo {
  WORD callerField;
  BOOL interlaced;
  UINT pixelWidth;
  UINT pixelHeight;
  UINT displayWidth;
  UINT displayHeight;
  BYTE displayUnit;
  BYTE aspectRatioType;
};

// GetTrackTypeInfo fills this through a void pointer, so the caller must read the track's type
// first and pass the struct that fits it.
struct TrackAudioInfo {
  WORD callerField;
  FLOAT samplingFrequency;
  FLOAT outputSamplingFrequency;
  UINT channels;
  UINT bitDepth;
};
#pragma pack(pop)

static_assert(sizeof(TrackBasicInfo) == 23, "TrackBasicInfo layout");
static_assert(sizeof(TrackVideoInfo) == 24, "TrackVideoInfo layout");
static_assert(sizeof(TrackAudioInfo) == 18, "TrackAudioInfo layout");

// Callers reach the methods by their order in the vtable, so reordering or inserting one breaks
// callers built earlier.
struct ITrackInfo : public IUnknown {
  virtual UINT STDMETHODCALLTYPE GetTrackCount() = 0;
  virtual BOOL STDMETHODCALLTYPE GetTrackBasicInfo(UINT index, TrackBasicInfo* info) = 0;
  // info points to a TrackVideoInfo or a TrackAudioInfo by the track's type.
  virtual BOOL STDMETHODCALLTYPE GetTrackTypeInfo(UINT index, void* info) = 0;
  virtual BSTR STDMETHODCALLTYPE GetTrackCodecId(UINT index) = 0;
  virtual BSTR STDMETHODCALLTYPE GetTrackName(UINT index) = 0;
  virtual BSTR STDMETHODCALLTYPE GetTrackCodecName(UINT index) = 0;
  virtual BSTR STDMETHODCALLTYPE GetTrackCodecInfoUrl(UINT index) = 0;
  virtual BSTR STDMETHODCALLTYPE GetTrackCodecDownloadUrl(UINT index) = 0;
};

// Ties the interface ID to the type for __uuidof.
__CRT_UUID_DECL(ITrackInfo, 0x03E98D51, 0xDDE7, 0x43AA, 0xB7, 0x0C, 0x42, 0xEF, 0x84, 0xA3, 0xA2, 0x3D)
