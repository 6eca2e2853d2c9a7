// ITrackInfo of the Matroska splitter, read from the file model's track entries.
#include <splitters/mkv/matroska_splitter.h>

#include "matroska_media_types.h"
#include "text_conversion.h"

#include <cstring>
#include <new>

using namespace MatroskaReader;

namespace {

// Throws when memory runs out, so that a null from the getters below means a bad index. An empty
// text gives a valid empty BSTR. The caller owns the result and releases it with SysFreeString.
BSTR MakeBstr(const std::wstring& text) {
  BSTR b = SysAllocStringLen(text.c_str(), UINT(text.size()));
  if (!b) throw std::bad_alloc();
  return b;
}

}  // namespace

// The index is the track's position among the pins made, from 0, not its Matroska track number.
// Past the end the result is null, which every getter here tests.
const TrackEntry* CMatroskaSplitterFilter::Track(UINT index) const {
  return index < m_orderedTracks.size() ? m_orderedTracks[index] : nullptr;
}

UINT CMatroskaSplitterFilter::GetTrackCount() {
  return UINT(m_tracks.size());
}

BOOL CMatroskaSplitterFilter::GetTrackBasicInfo(UINT index, TrackBasicInfo* info) {
  const TrackEntry* t = Track(index);
  if (!t || !info) return FALSE;
  info->type = BYTE(t->TrackType.Value());
  info->isDefault = t->FlagDefault != 0;
  info->lacing = t->FlagLacing != 0;
  info->minCache = UINT(t->MinCache.Value());
  info->maxCache = UINT(t->MaxCache.Value());
  // At most three letters are copied over zeros: "de" gives 'd', 'e', 0. An empty language reads
  // as "eng".
  memset(info->language, 0, sizeof(info->language));
  const char* language = t->Language.empty() ? "eng" : t->Language.c_str();
  for (int i = 0; i < 3 && language[i]; ++i) info->language[i] = language[i];
  return TRUE;
}

// The track's type decides which structure info must point to: TrackVideoInfo or TrackAudioInfo.
// The caller learns the type from GetTrackBasicInfo first. For any other type the result is FALSE
// and info stays untouched.
BOOL CMatroskaSplitterFilter::GetTrackTypeInfo(UINT index, void* info) {
  const TrackEntry* t = Track(index);
  if (!t || !info) return FALSE;
  if (t->TrackType == kVideoTrack) {
    TrackVideoInfo* v = static_cast<TrackVideoInfo*>(info);
    v->interlaced = t->video.FlagInterlaced != 0;
    v->pixelWidth = UINT(t->video.PixelWidth.Value());
    v->pixelHeight = UINT(t->video.PixelHeight.Value());
    v->displayWidth = UINT(t->video.DisplayWidth.Value());
    v->displayHeight = UINT(t->video.DisplayHeight.Value());
    v->displayUnit = BYTE(t->video.DisplayUnit.Value());
    v->aspectRatioType = BYTE(t->video.AspectRatioType.Value());
    return TRUE;
  }
  if (t->TrackType == kAudioTrack) {
    TrackAudioInfo* a = static_cast<TrackAudioInfo*>(info);
    a->samplingFrequency = FLOAT(t->audio.SamplingFrequency.Value());
    a->outputSamplingFrequency = FLOAT(t->audio.OutputSamplingFrequency.Value());
    a->channels = UINT(t->audio.Channels.Value());
    a->bitDepth = UINT(t->audio.BitDepth.Value());
    return TRUE;
  }
  return FALSE;
}

BSTR CMatroskaSplitterFilter::GetTrackCodecId(UINT index) {
  const TrackEntry* t = Track(index);
  return t ? MakeBstr(AnsiToWide(t->CodecID.ToString())) : nullptr;
}

// Already wide in the model, so it needs no conversion, unlike the codec ID and the URLs.
BSTR CMatroskaSplitterFilter::GetTrackName(UINT index) {
  const TrackEntry* t = Track(index);
  return t ? MakeBstr(t->Name) : nullptr;
}

BSTR CMatroskaSplitterFilter::GetTrackCodecName(UINT index) {
  const TrackEntry* t = Track(index);
  return t ? MakeBstr(t->CodecName) : nullptr;
}

BSTR CMatroskaSplitterFilter::GetTrackCodecInfoUrl(UINT index) {
  const TrackEntry* t = Track(index);
  return t ? MakeBstr(AnsiToWide(t->CodecInfoURL)) : nullptr;
}

BSTR CMatroskaSplitterFilter::GetTrackCodecDownloadUrl(UINT index) {
  const TrackEntry* t = Track(index);
  return t ? MakeBstr(AnsiToWide(t->CodecDownloadURL)) : nullptr;
}
