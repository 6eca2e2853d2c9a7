#pragma once

// Shared DirectShow helpers: pin and filter lookup, GUID and time texts,
// video media types, text conversion, files and drives, and objects created
// from monikers or from libraries that are not registered.
//
// Interface pointers found by enumeration are returned without an added
// reference: the graph keeps the object alive.

#include <afx.h>
#include <atl.h>
#include <dshow_base.h>

#include <cstddef>

// Filters and pins.
// Sets the allocator's properties to the request; E_FAIL when it grants fewer or smaller buffers.
HRESULT SetAllocatorPropertiesAtLeast(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request);
IBaseFilter* GetPinFilter(IPin* pin);
CLSID GetFilterClsid(IBaseFilter* filter);
CLSID GetPinFilterClsid(IPin* pin);
CString GetFilterName(IBaseFilter* filter);
CString GetPinName(IPin* pin);
int CountPins(IBaseFilter* filter, int& inputs, int& outputs, int& connectedInputs, int& connectedOutputs);
bool IsSplitterFilter(IBaseFilter* filter, bool connectedOnly = false);
bool IsAudioRendererFilter(IBaseFilter* filter);
// The output pin connected to inputPin, or with none given to the filter's first connected input pin.
IPin* GetUpstreamPin(IBaseFilter* filter, IPin* inputPin = nullptr);
IBaseFilter* GetUpstreamFilter(IBaseFilter* filter, IPin* inputPin = nullptr);
IPin* FindFirstPin(IBaseFilter* filter, PIN_DIRECTION direction);
IPin* FindFirstUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction);
IBaseFilter* FindFilterByClsid(REFCLSID clsid, IFilterGraph* graph);
IBaseFilter* FindFilterByClsidString(LPCWSTR clsid, IFilterGraph* graph);

// GUID text, in braces.
GUID GuidFromString(LPCWSTR text);
HRESULT TryParseGuid(LPCWSTR text, GUID& guid);
CString GuidToString(REFGUID guid);

// Packed DVD time code: byte 0 hours, 1 minutes, 2 seconds, 3 frames.
DWORD RefTimeToHmsf(REFERENCE_TIME time, double framesPerSecond = 0);
REFERENCE_TIME HmsfToRefTime(DWORD timeCode, double framesPerSecond = 0);

// Video media types.
bool ExtractBitmapInfoHeader(const AM_MEDIA_TYPE* type, BITMAPINFOHEADER* header);
// Picture aspect ratio reduced by the greatest common divisor; square pixels when the type gives none.
bool ExtractVideoSizeAndAspect(const AM_MEDIA_TYPE* type, int& width, int& height, int& aspectX, int& aspectY);
// The picture aspect of the type a video renderer of the graph (a filter without outputs, a video input
// connected) is sent, as its upstream pin has it; false when the graph has none.
bool GetRenderedVideoAspect(IFilterGraph* graph, int& aspectX, int& aspectY);
bool BuildMpeg2VideoMediaType(CMediaType* type, const BYTE* sequenceHeader, DWORD length, DWORD width, DWORD height);
// Writes an AudioSpecificConfig into out (room for 5 bytes); a negative profile signals SBR. Returns its length.
int MakeAacSpecificConfig(BYTE* out, int profile, int sampleRate, int channels);
// Gives BI_BITFIELDS RGB types their three colour masks after the header.
void AppendRgbBitfieldMasks(CMediaType* type);

// Text and memory.
DWORD FillDwords(void* buffer, DWORD value, size_t lengthInBytes);
CStringW Utf8ToWide(const char* text);
CStringA WideToUtf8(LPCWSTR text);
// Pairs of hexadecimal digits, high nibble first; stops at the first other character.
void ParseHexBytes(CString text, CAtlArray<BYTE>& out);

// Files and system.
// dwFileVersionMS in the upper and dwFileVersionLS in the lower 32 bits; 0 without a version resource.
ULONGLONG GetFileVersionNumber(LPCWSTR path);
struct FileStatus {
  FILETIME created = {};
  FILETIME lastModified = {};
  FILETIME lastAccessed = {};
  ULONGLONG size = 0;
  DWORD attributes = 0;
  CString fullPath;
};
bool GetFileStatusNoThrow(LPCWSTR path, FileStatus& status);
CString GetDriveVolumeLabel(WCHAR driveLetter);

enum CdromContentType {
  CdromNotCdrom = 0,
  CdromAudio = 1,
  CdromVideoCd = 2,
  CdromDvdVideo = 3,
  CdromOther = 4,
};
CdromContentType GetCdromContentType(WCHAR driveLetter, CAtlList<CString>& files);

// Relative paths are taken from the player's folder, "\x" from its drive.
CString MakeAbsolutePath(CString path);
bool IsClsidStringRegistered(LPCWSTR clsid);
bool IsClsidRegistered(REFCLSID clsid);

// Objects.
bool CreateFilterFromDisplayName(LPCWSTR displayName, IBaseFilter** filter, CString& friendlyName);
HRESULT CreateObjectFromDll(LPCWSTR dllPath, REFCLSID clsid, REFIID iid, void** object);
HRESULT CreateFilterFromDll(LPCWSTR dllPath, REFCLSID clsid, IBaseFilter** filter);
HRESULT CreatePropertyPageFromDll(IPersist* object, REFCLSID pageClsid, IPropertyPage** page);
// Frees the libraries CreateObjectFromDll loaded; called after the media is closed.
void FreeObjectDlls();
// Number of libraries CreateObjectFromDll keeps loaded.
size_t ObjectDllCount();

// Languages (ISO 639).
CStringW LanguageNameFromIso6392(const char* code);
CStringW Iso6392FromIso6391(const char* code);
CStringW Iso6392FromLanguageName(LPCWSTR name);
