// The four interfaces through which subtitles reach the picture: a provider draws into a subpicture,
// an allocator makes subpictures of one surface kind, and a queue hands the consumer the subpicture
// that covers the current stream time.
#pragma once

#include <dshow_base/com_platform.h>

#include <atl_position.h>

// A subpicture surface or a target video frame. Type codes: 0 RGB32, 1 RGB24, 2 RGB16 (5-6-5),
// 3 RGB15 (5-5-5), 4 YUY2, 5 YV12, 6 I420/IYUV. A negative height marks a bottom-up target.
struct SubPicDesc {
    int type = 0;
    int w = 0, h = 0, bpp = 0, pitch = 0, pitchUV = 0;
    void* bits = nullptr;
    BYTE* bitsU = nullptr;
    BYTE* bitsV = nullptr;
    RECT vidrect = {0, 0, 0, 0};
};

enum SubPicType { kSubPicRgb32 = 0, kSubPicRgb24, kSubPicRgb16, kSubPicRgb15, kSubPicYuy2, kSubPicYv12, kSubPicI420 };

struct ISubPic : public IUnknown {
    STDMETHOD_(void*, GetObject)() = 0;
    STDMETHOD_(REFERENCE_TIME, GetStart)() = 0;
    STDMETHOD_(REFERENCE_TIME, GetStop)() = 0;
    STDMETHOD_(void, SetStart)(REFERENCE_TIME start) = 0;
    STDMETHOD_(void, SetStop)(REFERENCE_TIME stop) = 0;
    STDMETHOD(GetDesc)(SubPicDesc& desc) = 0;
    STDMETHOD(CopyTo)(ISubPic* dst) = 0;
    STDMETHOD(ClearDirtyRect)(DWORD colour) = 0;
    STDMETHOD(GetDirtyRect)(RECT* rect) = 0;
    STDMETHOD(SetDirtyRect)(RECT* rect) = 0;
    STDMETHOD(GetMaxSize)(SIZE* size) = 0;
    STDMETHOD(SetSize)(SIZE size, RECT videoRect) = 0;
    STDMETHOD(Lock)(SubPicDesc& desc) = 0;
    STDMETHOD(Unlock)(RECT* dirty) = 0;
    STDMETHOD(AlphaBlt)(const RECT* src, const RECT* dst, SubPicDesc* target = nullptr) = 0;
};

struct ISubPicAllocator : public IUnknown {
    STDMETHOD(SetCurSize)(SIZE size) = 0;
    STDMETHOD(SetCurVidRect)(RECT videoRect) = 0;
    STDMETHOD(GetStatic)(ISubPic** out) = 0;
    STDMETHOD(AllocDynamic)(ISubPic** out) = 0;
    STDMETHOD_(bool, IsDynamicWriteOnly)() = 0;
    STDMETHOD(ChangeDevice)(IUnknown* device) = 0;
};

struct ISubPicProvider : public IUnknown {
    STDMETHOD(Lock)() = 0;
    STDMETHOD(Unlock)() = 0;
    STDMETHOD_(POSITION, GetStartPosition)(REFERENCE_TIME time, double fps) = 0;
    STDMETHOD_(POSITION, GetNext)(POSITION pos) = 0;
    STDMETHOD_(REFERENCE_TIME, GetStart)(POSITION pos, double fps) = 0;
    STDMETHOD_(REFERENCE_TIME, GetStop)(POSITION pos, double fps) = 0;
    STDMETHOD_(bool, IsAnimated)(POSITION pos) = 0;
    STDMETHOD(Render)(SubPicDesc& target, REFERENCE_TIME time, double fps, RECT& bbox) = 0;
};

struct ISubPicQueue : public IUnknown {
    STDMETHOD(SetSubPicProvider)(ISubPicProvider* provider) = 0;
    STDMETHOD(GetSubPicProvider)(ISubPicProvider** out) = 0;
    STDMETHOD(SetFPS)(double fps) = 0;
    STDMETHOD(SetTime)(REFERENCE_TIME now) = 0;
    STDMETHOD(Invalidate)(REFERENCE_TIME from = -1) = 0;
    STDMETHOD_(bool, LookupSubPic)(REFERENCE_TIME now, ISubPic** out) = 0;
    STDMETHOD(GetStats)(int index, REFERENCE_TIME& start, REFERENCE_TIME& stop) = 0;
    STDMETHOD(GetStats)(int& count, REFERENCE_TIME& now, REFERENCE_TIME& start, REFERENCE_TIME& stop) = 0;
};

// Stream selection of a subtitle provider; GetClassID tells the provider kind.
struct ISubStream : public IPersist {
    STDMETHOD_(int, GetStreamCount)() = 0;
    STDMETHOD(GetStreamInfo)(int i, WCHAR** name, LCID* lcid) = 0;
    STDMETHOD_(int, GetStream)() = 0;
    STDMETHOD(SetStream)(int i) = 0;
    STDMETHOD(Reload)() = 0;
};

__CRT_UUID_DECL(ISubStream, 0xde11e2fb, 0x02d3, 0x45e4, 0xa1, 0x74, 0x6b, 0x7c, 0xe2, 0x78, 0x3b, 0xdb)
__CRT_UUID_DECL(ISubPic, 0x449e11f3, 0x52d1, 0x4a27, 0xaa, 0x61, 0xe2, 0x73, 0x3a, 0xc9, 0x2c, 0xc0)
__CRT_UUID_DECL(ISubPicAllocator, 0xcf7c3c23, 0x6392, 0x4a42, 0x9e, 0x72, 0x07, 0x36, 0xcf, 0xf7, 0x93, 0xcb)
__CRT_UUID_DECL(ISubPicProvider, 0xd62b9a1a, 0x879a, 0x42db, 0xab, 0x04, 0x88, 0xaa, 0x8f, 0x24, 0x3c, 0xfd)
__CRT_UUID_DECL(ISubPicQueue, 0xc8334466, 0xcd1e, 0x4ad1, 0x9d, 0x2d, 0x8e, 0xe8, 0x51, 0x9b, 0xd1, 0x80)
