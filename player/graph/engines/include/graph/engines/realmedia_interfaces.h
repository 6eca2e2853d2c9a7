// The RealNetworks client interfaces ("IRMA") the RealMedia graph and its windowless site use, declared
// from the engine's public documentation. All identifiers end in -0901-11D1-8B06-00A024406D59.
#pragma once

#include <graph/presenters/allocator_presenters.h>

#include <unknwn.h>

using PN_RESULT = HRESULT;
// The cast is needed because the literal does not fit a signed 32-bit HRESULT. The top bit makes
// the value negative, so FAILED() recognizes it.
constexpr PN_RESULT PNR_UNEXPECTED = static_cast<PN_RESULT>(0x80040009);
constexpr PN_RESULT PNR_NOT_AUTHORIZED = static_cast<PN_RESULT>(0x800400CE);

// Crosses the engine boundary by value in some calls and by pointer or reference in others, so its
// two 32-bit members must keep their order and size.
struct PNxPoint {
  LONG x, y;
};
// Laid out like PNxPoint but kept as a separate type, so the compiler rejects a position passed
// where a size is wanted.
struct PNxSize {
  LONG cx, cy;
};
using PNxRect = RMARect;
// Shared with the engine by pointer, so the order and width of the members are part of the binary
// contract. The void* members make it larger in a 64-bit build.
struct PNxEvent {
  ULONG event;
  void* window;
  void* param1;
  void* param2;
  UINT result;
  BOOL handled;
};
constexpr ULONG RMA_SURFACE_UPDATE = 0x2001;
// With natural alignment the members lie at offsets 0, 2, 4 and 8, and padding brings the size to
// 12 bytes. Packing the struct would break the match with the engine.
struct RMAAudioFormat {
  USHORT uChannels;
  USHORT uBitsPerSample;
  ULONG ulSamplesPerSec;
  USHORT uMaxBlockSize;
};
// Declared but not defined, so a hook can receive and pass on pointers to it but cannot read the
// samples.
struct RMAAudioData;

// Attaches an interface id for __uuidof. Just the first group varies: 0x00001302 for IRMAValues
// gives 00001302-0901-11D1-8B06-00A024406D59. An interface without this line cannot be named in
// __uuidof.
#define RMA_IID(name, first)                                                                           \
  __CRT_UUID_DECL(name, first, 0x0901, 0x11D1, 0x8B, 0x06, 0x00, 0xA0, 0x24, 0x40, 0x6D, 0x59)

// Calls into the engine go by vtable slot, here and in the interfaces below. After the three
// IUnknown slots, Get is the fourth and Set the fifth, so reordering, inserting or removing a
// method would make callers run the wrong function.
struct IRMABuffer : public IUnknown {
  // A reference parameter is passed as a pointer at the binary level, so both outputs need real
  // variables and null cannot be given.
  STDMETHOD(Get)(UCHAR*& data, ULONG& length) = 0;
  STDMETHOD(Set)(const UCHAR* data, ULONG length) = 0;
  STDMETHOD(SetSize)(ULONG length) = 0;
  STDMETHOD_(ULONG, GetSize)() = 0;
  STDMETHOD_(UCHAR*, GetBuffer)() = 0;
};

// A property bag with separate calls for numbers, buffers and C strings. A value has to be read
// with the getter of the kind it was stored as.
struct IRMAValues : public IUnknown {
  STDMETHOD(SetPropertyULONG32)(const char* name, ULONG value) = 0;
  STDMETHOD(GetPropertyULONG32)(const char* name, ULONG& value) = 0;
  STDMETHOD(GetFirstPropertyULONG32)(const char*& name, ULONG& value) = 0;
  STDMETHOD(GetNextPropertyULONG32)(const char*& name, ULONG& value) = 0;
  STDMETHOD(SetPropertyBuffer)(const char* name, IRMABuffer* value) = 0;
  STDMETHOD(GetPropertyBuffer)(const char* name, IRMABuffer*& value) = 0;
  STDMETHOD(GetFirstPropertyBuffer)(const char*& name, IRMABuffer*& value) = 0;
  STDMETHOD(GetNextPropertyBuffer)(const char*& name, IRMABuffer*& value) = 0;
  // The string travels inside an IRMABuffer, not as a bare char pointer, so a caller has to create
  // and fill a buffer first.
  STDMETHOD(SetPropertyCString)(const char* name, IRMABuffer* value) = 0;
  STDMETHOD(GetPropertyCString)(const char* name, IRMABuffer*& value) = 0;
  STDMETHOD(GetFirstPropertyCString)(const char*& name, IRMABuffer*& value) = 0;
  STDMETHOD(GetNextPropertyCString)(const char*& name, IRMABuffer*& value) = 0;
};
RMA_IID(IRMAValues, 0x00001302)

struct IRMACommonClassFactory : public IUnknown {
  // No interface id is passed and the result is a void pointer, so the caller must already know
  // which interface the class id yields. The constants at the end of the file are meant for this
  // call.
  STDMETHOD(CreateInstance)(REFCLSID clsid, void** object) = 0;
  STDMETHOD(CreateInstanceAggregatable)(REFCLSID clsid, IUnknown*& object, IUnknown* outer) = 0;
};
RMA_IID(IRMACommonClassFactory, 0x00000000)

struct IRMAClientAdviseSink : public IUnknown {
  // Times here are 32-bit unsigned, while the graph's seeking interface uses 64-bit media time, so
  // an implementation has to convert before comparing or storing them.
  STDMETHOD(OnPosLength)(ULONG position, ULONG length) = 0;
  STDMETHOD(OnPresentationOpened)() = 0;
  STDMETHOD(OnPresentationClosed)() = 0;
  STDMETHOD(OnStatisticsChanged)() = 0;
  STDMETHOD(OnPreSeek)(ULONG old_time, ULONG new_time) = 0;
  STDMETHOD(OnPostSeek)(ULONG old_time, ULONG new_time) = 0;
  STDMETHOD(OnStop)() = 0;
  STDMETHOD(OnPause)(ULONG time) = 0;
  STDMETHOD(OnBegin)(ULONG time) = 0;
  STDMETHOD(OnBuffering)(ULONG flags, USHORT percent) = 0;
  STDMETHOD(OnContacting)(const char* host) = 0;
};
RMA_IID(IRMAClientAdviseSink, 0x00000B00)

struct IRMAErrorSink : public IUnknown {
  // The code arrives as an unsigned ULONG, but the PNR_ constants are signed, so cast one side
  // before comparing. Report below takes the signed type directly.
  STDMETHOD(ErrorOccurred)(const UCHAR severity, const ULONG code, const ULONG user_code, const char* user_text,
                           const char* more_info) = 0;
};
RMA_IID(IRMAErrorSink, 0x00000801)

struct IRMAErrorSinkControl : public IUnknown {
  // The two bounds select the severities this sink is told about. RemoveErrorSink identifies it by
  // pointer, so keep the same interface pointer for the later call.
  STDMETHOD(AddErrorSink)(IRMAErrorSink* sink, const UCHAR low, const UCHAR high) = 0;
  STDMETHOD(RemoveErrorSink)(IRMAErrorSink* sink) = 0;
};
RMA_IID(IRMAErrorSinkControl, 0x00000802)

struct IRMAErrorMessages : public IUnknown {
  STDMETHOD(Report)(const UCHAR severity, PN_RESULT code, const ULONG user_code, const char* user_text,
                    const char* more_info) = 0;
  // Returns the buffer itself and no HRESULT, so a null pointer is the only sign of failure a
  // caller can test.
  STDMETHOD_(IRMABuffer*, GetErrorText)(PN_RESULT code) = 0;
};
RMA_IID(IRMAErrorMessages, 0x00000800)

struct IRMAAuthenticationManagerResponse : public IUnknown {
  STDMETHOD(AuthenticationRequestDone)(PN_RESULT result, const char* user, const char* password) = 0;
};
struct IRMAAuthenticationManager : public IUnknown {
  // The answer is given through AuthenticationRequestDone on the response object, not through the
  // return value. An implementation that answers after this call has returned must hold a
  // reference to the response until then.
  STDMETHOD(HandleAuthenticationRequest)(IRMAAuthenticationManagerResponse* response) = 0;
};
RMA_IID(IRMAAuthenticationManager, 0x00001A00)

struct IRMASiteSupplier : public IUnknown {
  // The request number links this call to SitesNotNeeded, which brings nothing else, so an
  // implementation has to remember which site it made for which number.
  STDMETHOD(SitesNeeded)(UINT request, IRMAValues* properties) = 0;
  STDMETHOD(SitesNotNeeded)(UINT request) = 0;
  STDMETHOD(BeginChangeLayout)() = 0;
  STDMETHOD(DoneChangeLayout)() = 0;
};
RMA_IID(IRMASiteSupplier, 0x00000D07)

struct IRMAPassiveSiteWatcher : public IUnknown {
  STDMETHOD(PositionChanged)(PNxPoint* position) = 0;
  STDMETHOD(SizeChanged)(PNxSize* size) = 0;
};
RMA_IID(IRMAPassiveSiteWatcher, 0x00000D0F)

struct IRMAAudioHook : public IUnknown {
  STDMETHOD(OnInit)(RMAAudioFormat* format) = 0;
  STDMETHOD(OnBuffer)(RMAAudioData* in, RMAAudioData* out) = 0;
};
RMA_IID(IRMAAudioHook, 0x00000705)

struct IRMAVolume : public IUnknown {
  // The graph maps its decibel levels to 0 to 100 for this call. The type would hold up to 65535,
  // so the range is the caller's duty.
  STDMETHOD(SetVolume)(const USHORT volume) = 0;
  STDMETHOD_(USHORT, GetVolume)() = 0;
  STDMETHOD(SetMute)(const BOOL mute) = 0;
  STDMETHOD_(BOOL, GetMute)() = 0;
  STDMETHOD(AddAdviseSink)(IUnknown* sink) = 0;
  STDMETHOD(RemoveAdviseSink)(IUnknown* sink) = 0;
};

struct IRMAAudioPlayer : public IUnknown {
  STDMETHOD(CreateAudioStream)(IUnknown*& stream) = 0;
  STDMETHOD(AddPostMixHook)(IRMAAudioHook* hook, const BOOL disable_write, const BOOL final_hook) = 0;
  STDMETHOD(RemovePostMixHook)(IRMAAudioHook* hook) = 0;
  STDMETHOD_(USHORT, GetAudioStreamCount)() = 0;
  STDMETHOD_(IUnknown*, GetAudioStream)(USHORT index) = 0;
  STDMETHOD(SetStreamInfoResponse)(IUnknown* response) = 0;
  STDMETHOD(RemoveStreamInfoResponse)(IUnknown* response) = 0;
  // The volume interface has no id declared here, so it is obtained from this getter and not
  // through __uuidof. The pointer comes back directly, so test it for null.
  STDMETHOD_(IRMAVolume*, GetAudioVolume)() = 0;
  STDMETHOD_(IRMAVolume*, GetDeviceVolume)() = 0;
};
RMA_IID(IRMAAudioPlayer, 0x00000700)

struct IRMAAudioPushdown : public IUnknown {
  STDMETHOD(SetAudioPushdown)(UINT milliseconds) = 0;
};
RMA_IID(IRMAAudioPushdown, 0x0000070D)

struct IRMASiteUser;
// Declared ahead because a site refers to its user and watcher, while both of them take a site in
// AttachSite.
struct IRMASiteWatcher;
struct IRMASite : public IUnknown {
  STDMETHOD(AttachUser)(IRMASiteUser* user) = 0;
  STDMETHOD(DetachUser)() = 0;
  STDMETHOD(GetUser)(IRMASiteUser*& user) = 0;
  STDMETHOD(CreateChild)(IRMASite*& child) = 0;
  STDMETHOD(DestroyChild)(IRMASite* child) = 0;
  // DetachWatcher takes no argument, so a site holds one watcher at a time, unlike the passive
  // watchers of IRMASite2, which are added and removed by pointer.
  STDMETHOD(AttachWatcher)(IRMASiteWatcher* watcher) = 0;
  STDMETHOD(DetachWatcher)() = 0;
  STDMETHOD(SetPosition)(PNxPoint position) = 0;
  STDMETHOD(GetPosition)(PNxPoint& position) = 0;
  STDMETHOD(SetSize)(PNxSize size) = 0;
  STDMETHOD(GetSize)(PNxSize& size) = 0;
  STDMETHOD(DamageRect)(PNxRect rect) = 0;
  STDMETHOD(DamageRegion)(void* region) = 0;
  STDMETHOD(ForceRedraw)() = 0;
};
RMA_IID(IRMASite, 0x00000D03)

struct IRMASiteUser : public IUnknown {
  STDMETHOD(AttachSite)(IRMASite* site) = 0;
  STDMETHOD(DetachSite)() = 0;
  STDMETHOD(HandleEvent)(PNxEvent* event) = 0;
  STDMETHOD_(BOOL, NeedsWindowedSites)() = 0;
};

struct IRMASiteWatcher : public IUnknown {
  STDMETHOD(AttachSite)(IRMASite* site) = 0;
  STDMETHOD(DetachSite)() = 0;
  // The new position is a writable reference, so a watcher can alter the proposed value before it
  // takes effect; ChangingSize works in the same way.
  STDMETHOD(ChangingPosition)(PNxPoint old_position, PNxPoint& new_position) = 0;
  STDMETHOD(ChangingSize)(PNxSize old_size, PNxSize& new_size) = 0;
};

// Derives from IUnknown and not from IRMASite, so a site pointer cannot be cast to it. Use
// QueryInterface with the id below.
struct IRMASite2 : public IUnknown {
  STDMETHOD(UpdateSiteWindow)(void* window) = 0;
  STDMETHOD(ShowSite)(BOOL show) = 0;
  STDMETHOD_(BOOL, IsSiteVisible)() = 0;
  STDMETHOD(SetZOrder)(LONG place) = 0;
  STDMETHOD(GetZOrder)(LONG& place) = 0;
  STDMETHOD(MoveSiteToTop)() = 0;
  STDMETHOD(GetVideoSurface)(IRMAVideoSurface*& surface) = 0;
  STDMETHOD_(UINT, GetNumberOfChildSites)() = 0;
  STDMETHOD(AddPassiveSiteWatcher)(IRMAPassiveSiteWatcher* watcher) = 0;
  STDMETHOD(RemovePassiveSiteWatcher)(IRMAPassiveSiteWatcher* watcher) = 0;
  STDMETHOD(SetCursor)(HCURSOR cursor, HCURSOR& old_cursor) = 0;
};
RMA_IID(IRMASite2, 0x00000D0A)

struct IRMASiteWindowed : public IUnknown {
  // Window handles cross this boundary as void*, so an HWND has to be cast on the way in and on
  // the way back from GetWindow.
  STDMETHOD(AttachWindow)(void* window) = 0;
  STDMETHOD(DetachWindow)() = 0;
  STDMETHOD(Create)(void* parent, UINT style) = 0;
  STDMETHOD(Destroy)() = 0;
  STDMETHOD_(void*, GetWindow)() = 0;
};
RMA_IID(IRMASiteWindowed, 0x00000D01)

struct IRMASiteWindowless : public IUnknown {
  STDMETHOD(EventOccurred)(PNxEvent* event) = 0;
  STDMETHOD_(void*, GetParentWindow)() = 0;
};
RMA_IID(IRMASiteWindowless, 0x00000D02)

struct IRMASiteManager : public IUnknown {
  STDMETHOD(AddSite)(IRMASite* site) = 0;
  STDMETHOD(RemoveSite)(IRMASite* site) = 0;
};
RMA_IID(IRMASiteManager, 0x00000D08)

struct IRMAClientEngine;
// Several getters return plain values with no error code, so a result of 0 from GetCurrentPlayTime
// cannot be told apart from the start of the clip.
struct IRMAPlayer : public IUnknown {
  STDMETHOD(GetClientEngine)(IRMAClientEngine*& engine) = 0;
  STDMETHOD_(BOOL, IsDone)() = 0;
  STDMETHOD_(BOOL, IsLive)() = 0;
  STDMETHOD_(ULONG, GetCurrentPlayTime)() = 0;
  // Takes narrow characters, whereas the graph's RenderFile receives a wide string, so the address
  // must be converted first.
  STDMETHOD(OpenURL)(const char* url) = 0;
  STDMETHOD(Begin)() = 0;
  STDMETHOD(Stop)() = 0;
  STDMETHOD(Pause)() = 0;
  STDMETHOD(Seek)(ULONG time) = 0;
  STDMETHOD_(USHORT, GetSourceCount)() = 0;
  STDMETHOD(GetSource)(USHORT index, IUnknown*& source) = 0;
  STDMETHOD(SetClientContext)(IUnknown* context) = 0;
  STDMETHOD(GetClientContext)(IUnknown*& context) = 0;
  STDMETHOD(AddAdviseSink)(IRMAClientAdviseSink* sink) = 0;
  STDMETHOD(RemoveAdviseSink)(IRMAClientAdviseSink* sink) = 0;
};

struct IRMAClientEngine : public IUnknown {
  STDMETHOD(CreatePlayer)(IRMAPlayer*& player) = 0;
  // The counterpart of CreatePlayer: a player is given back to the engine that made it, so the
  // engine pointer must outlive its players.
  STDMETHOD(ClosePlayer)(IRMAPlayer* player) = 0;
  STDMETHOD_(USHORT, GetPlayerCount)() = 0;
  STDMETHOD(GetPlayer)(USHORT index, IUnknown*& player) = 0;
  STDMETHOD(SetErrorSink)(IRMAErrorSink* sink) = 0;
};

// The engine library's entry points.
using RMACreateEngine = PN_RESULT(STDAPICALLTYPE*)(IRMAClientEngine** engine);
using RMACloseEngine = PN_RESULT(STDAPICALLTYPE*)(IRMAClientEngine* engine);
using RMASetDLLAccessPath = PN_RESULT(STDAPICALLTYPE*)(const char* path);

// Class ids the engine's factory makes.
constexpr CLSID CLSID_IRMASiteWindowed = {0x00000D01, 0x0901, 0x11D1, {0x8B, 0x06, 0x00, 0xA0, 0x24, 0x40, 0x6D, 0x59}};
// Has the same value as the interface id of IRMAValues, just as the windowed site's class id
// equals its interface id. The engine uses one number for both purposes, so a change to either has
// to be made in both places.
constexpr CLSID CLSID_IRMAValues = {0x00001302, 0x0901, 0x11D1, {0x8B, 0x06, 0x00, 0xA0, 0x24, 0x40, 0x6D, 0x59}};
