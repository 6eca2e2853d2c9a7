// A stand-in for the RealPlayer engine: one player whose calls are recorded, window sites that keep
// their properties, and volume, error texts and audio push-down as the client sees them.
#include "fake_realmedia.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Player keeps counted references to the client's objects in here. Reset the state only when no
// player is alive, or those pointers are overwritten without a Release.
FakeRealMediaState g_state;

void Log(const char* format, ...) {
  // Calls past 256 are dropped, and a line is cut to 95 characters plus its terminator, which also
  // shortens a long URL in the record.
  if (g_state.call_count >= 256) return;
  va_list args;
  va_start(args, format);
  vsnprintf(g_state.calls[g_state.call_count++], 96, format, args);
  va_end(args);
}

// Reference counting and the interface table of every fake object.
template <typename Self>
class Object {
 public:
  Object() { ++g_state.live; }
  // ReleaseImpl deletes through a pointer to this base, so the destructor has to be virtual for
  // the whole object to go.
  virtual ~Object() { --g_state.live; }
  ULONG AddRefImpl() { return ++refs_; }
  ULONG ReleaseImpl() {
    // The count is copied first because refs_ no longer exists after the delete.
    ULONG refs = --refs_;
    if (!refs) delete this;
    return refs;
  }

 private:
  // An object is born with one reference that belongs to whoever made it, so the code below hands
  // out new objects without an AddRef.
  ULONG refs_ = 1;
};

// Each interface base declares its own pure IUnknown methods, and overriding them in the final
// class covers all bases at once; a shared base class could not do that. The class supplies Find,
// which returns the pointer cast to the wanted interface or null and adds no reference, as
// QueryInterface does that here.
#define FAKE_IUNKNOWN                                                        \
  STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }             \
  STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }           \
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {               \
    *out = Find(iid);                                                         \
    if (!*out) return E_NOINTERFACE;                                          \
    AddRef();                                                                 \
    return S_OK;                                                              \
  }

class Buffer : public Object<Buffer>, public IRMABuffer {
 public:
  explicit Buffer(const std::string& text) : data_(text) {}
  FAKE_IUNKNOWN
  void* Find(REFIID iid) { return iid == IID_IUnknown ? static_cast<IRMABuffer*>(this) : nullptr; }
  STDMETHODIMP Get(UCHAR*& data, ULONG& length) override {
    data = reinterpret_cast<UCHAR*>(&data_[0]);
    // The length counts the terminator that std::string keeps after its characters, so "abc"
    // reports 4.
    length = static_cast<ULONG>(data_.size() + 1);
    return S_OK;
  }
  STDMETHODIMP Set(const UCHAR* data, ULONG length) override {
    // Takes exactly `length` bytes, including a terminator if the caller counted one; TextOf copes
    // with that.
    data_.assign(reinterpret_cast<const char*>(data), length);
    return S_OK;
  }
  STDMETHODIMP SetSize(ULONG length) override {
    data_.resize(length);
    return S_OK;
  }
  // Must agree with the length Get reports, terminator included.
  STDMETHODIMP_(ULONG) GetSize() override { return static_cast<ULONG>(data_.size() + 1); }
  STDMETHODIMP_(UCHAR*) GetBuffer() override { return reinterpret_cast<UCHAR*>(&data_[0]); }

 private:
  std::string data_;
};

// Copies the text out without taking or giving back a reference. The buffer must not be null.
std::string TextOf(IRMABuffer* buffer) {
  UCHAR* data = nullptr;
  ULONG length = 0;
  buffer->Get(data, length);
  // Reading stops at the first null, since a terminator passed to Set stays in the data: "abc" set
  // with length 4 comes back with length 5 and still reads as three characters.
  return std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), length));
}

// Stays abstract, as the IUnknown methods are left to Values and WindowSite, which bring their own
// counting. Only the C string properties are kept; the number and buffer kinds answer E_NOTIMPL.
class ValuesImpl : public IRMAValues {
 public:
  STDMETHODIMP SetPropertyULONG32(const char*, ULONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetPropertyULONG32(const char*, ULONG&) override { return E_NOTIMPL; }
  STDMETHODIMP GetFirstPropertyULONG32(const char*&, ULONG&) override { return E_NOTIMPL; }
  STDMETHODIMP GetNextPropertyULONG32(const char*&, ULONG&) override { return E_NOTIMPL; }
  STDMETHODIMP SetPropertyBuffer(const char*, IRMABuffer*) override { return E_NOTIMPL; }
  STDMETHODIMP GetPropertyBuffer(const char*, IRMABuffer*&) override { return E_NOTIMPL; }
  STDMETHODIMP GetFirstPropertyBuffer(const char*&, IRMABuffer*&) override { return E_NOTIMPL; }
  STDMETHODIMP GetNextPropertyBuffer(const char*&, IRMABuffer*&) override { return E_NOTIMPL; }
  STDMETHODIMP SetPropertyCString(const char* name, IRMABuffer* value) override {
    Log("SetPropertyCString %s %s", name, TextOf(value).c_str());
    // The text is copied and no reference to the buffer is kept, so the caller may release it
    // right after the call. Setting a name again replaces its value.
    strings_[name] = TextOf(value);
    return S_OK;
  }
  STDMETHODIMP GetPropertyCString(const char* name, IRMABuffer*& value) override {
    auto it = strings_.find(name);
    // A name that was not set fails and leaves `value` as the caller had it.
    if (it == strings_.end()) return E_FAIL;
    // Each read makes a new buffer whose first reference goes to the caller, so changing that
    // buffer does not change the property.
    value = new Buffer(it->second);
    return S_OK;
  }
  STDMETHODIMP GetFirstPropertyCString(const char*&, IRMABuffer*&) override { return E_NOTIMPL; }
  STDMETHODIMP GetNextPropertyCString(const char*&, IRMABuffer*&) override { return E_NOTIMPL; }

 private:
  std::map<std::string, std::string> strings_;
};

class Values : public Object<Values>, public ValuesImpl {
 public:
  FAKE_IUNKNOWN
  void* Find(REFIID iid) {
    return iid == IID_IUnknown || iid == __uuidof(IRMAValues) ? static_cast<IRMAValues*>(this) : nullptr;
  }
};

// One object is the site, the window behind it and the property store. A client moves between
// these by QueryInterface, and they share one reference count.
class WindowSite : public Object<WindowSite>, public IRMASiteWindowed, public IRMASite, public IRMASite2,
                   public ValuesImpl {
 public:
  FAKE_IUNKNOWN
  void* Find(REFIID iid) {
    // Four bases lead to IUnknown, so a plain cast would be ambiguous; the IRMASiteWindowed one is
    // the identity of the object.
    if (iid == IID_IUnknown || iid == __uuidof(IRMASiteWindowed)) return static_cast<IRMASiteWindowed*>(this);
    if (iid == __uuidof(IRMASite)) return static_cast<IRMASite*>(this);
    if (iid == __uuidof(IRMASite2)) return static_cast<IRMASite2*>(this);
    if (iid == __uuidof(IRMAValues)) return static_cast<IRMAValues*>(this);
    return nullptr;
  }
  ~WindowSite() override {
    // Gives back the watcher's reference if the client did not remove it.
    if (watcher_) watcher_->Release();
  }
  // IRMASiteWindowed
  STDMETHODIMP AttachWindow(void*) override { return E_NOTIMPL; }
  STDMETHODIMP DetachWindow() override { return E_NOTIMPL; }
  STDMETHODIMP Create(void* parent, UINT style) override {
    // The style comes from the caller and decides whether `parent` is a parent or an owner. The
    // window starts at 10 by 10, and nothing in this class resizes it.
    window_ = ::CreateWindowExW(0, L"STATIC", L"rm", style, 0, 0, 10, 10, static_cast<HWND>(parent), nullptr,
                                nullptr, nullptr);
    Log("Create %s %08x", window_ ? "window" : "none", style);
    return window_ ? S_OK : E_FAIL;
  }
  STDMETHODIMP Destroy() override {
    Log("Destroy");
    if (window_) ::DestroyWindow(window_);
    // Clearing the handle makes a second Destroy harmless and lets GetWindow answer null from here
    // on.
    window_ = nullptr;
    return S_OK;
  }
  STDMETHODIMP_(void*) GetWindow() override { return window_; }
  // IRMASite
  STDMETHODIMP AttachUser(IRMASiteUser*) override { return E_NOTIMPL; }
  STDMETHODIMP DetachUser() override { return E_NOTIMPL; }
  STDMETHODIMP GetUser(IRMASiteUser*&) override { return E_NOTIMPL; }
  STDMETHODIMP CreateChild(IRMASite*&) override { return E_NOTIMPL; }
  STDMETHODIMP DestroyChild(IRMASite*) override { return E_NOTIMPL; }
  STDMETHODIMP AttachWatcher(IRMASiteWatcher*) override { return E_NOTIMPL; }
  STDMETHODIMP DetachWatcher() override { return E_NOTIMPL; }
  STDMETHODIMP SetPosition(PNxPoint) override { return E_NOTIMPL; }
  STDMETHODIMP GetPosition(PNxPoint&) override { return E_NOTIMPL; }
  STDMETHODIMP SetSize(PNxSize size) override {
    Log("SetSize %ld %ld", size.cx, size.cy);
    // The window keeps its size; the site just passes the new one on. The watcher is called before
    // SetSize returns, so its code runs inside the client's own call.
    if (watcher_) watcher_->SizeChanged(&size);
    return S_OK;
  }
  STDMETHODIMP GetSize(PNxSize&) override { return E_NOTIMPL; }
  STDMETHODIMP DamageRect(PNxRect) override { return S_OK; }
  STDMETHODIMP DamageRegion(void*) override { return S_OK; }
  STDMETHODIMP ForceRedraw() override { return S_OK; }
  // IRMASite2
  STDMETHODIMP UpdateSiteWindow(void*) override { return S_OK; }
  STDMETHODIMP ShowSite(BOOL) override { return S_OK; }
  STDMETHODIMP_(BOOL) IsSiteVisible() override { return TRUE; }
  STDMETHODIMP SetZOrder(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetZOrder(LONG&) override { return E_NOTIMPL; }
  STDMETHODIMP MoveSiteToTop() override { return E_NOTIMPL; }
  STDMETHODIMP GetVideoSurface(IRMAVideoSurface*&) override { return E_NOTIMPL; }
  STDMETHODIMP_(UINT) GetNumberOfChildSites() override { return 0; }
  STDMETHODIMP AddPassiveSiteWatcher(IRMAPassiveSiteWatcher* watcher) override {
    Log("AddPassiveSiteWatcher");
    // There is room for one watcher, and a new one replaces the old. Taking the new reference
    // first keeps a watcher alive that is added twice.
    watcher->AddRef();
    if (watcher_) watcher_->Release();
    watcher_ = watcher;
    return S_OK;
  }
  STDMETHODIMP RemovePassiveSiteWatcher(IRMAPassiveSiteWatcher* watcher) override {
    Log("RemovePassiveSiteWatcher");
    // Removing a watcher that is not the current one changes nothing, though the call is already
    // in the record.
    if (watcher != watcher_) return PNR_UNEXPECTED;
    watcher_->Release();
    watcher_ = nullptr;
    return S_OK;
  }
  STDMETHODIMP SetCursor(HCURSOR, HCURSOR&) override { return E_NOTIMPL; }

 private:
  HWND window_ = nullptr;
  IRMAPassiveSiteWatcher* watcher_ = nullptr;
};

class Volume : public Object<Volume>, public IRMAVolume {
 public:
  FAKE_IUNKNOWN
  void* Find(REFIID iid) { return iid == IID_IUnknown ? static_cast<IRMAVolume*>(this) : nullptr; }
  STDMETHODIMP SetVolume(const USHORT volume) override {
    Log("SetVolume %u", volume);
    // The value lives in g_state and not in this object, so a test can preset it or read it after
    // the volume object is gone.
    g_state.volume = volume;
    return S_OK;
  }
  STDMETHODIMP_(USHORT) GetVolume() override { return g_state.volume; }
  STDMETHODIMP SetMute(const BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP_(BOOL) GetMute() override { return FALSE; }
  STDMETHODIMP AddAdviseSink(IUnknown*) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveAdviseSink(IUnknown*) override { return E_NOTIMPL; }
};

template <typename T>
void Keep(T*& slot, T* value) {
  // Referencing the new value before releasing the old one keeps an object alive that is stored
  // into its own slot again. A null value just empties the slot.
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}

// One object answers for all the engine services a client asks a player for. They share one count,
// so the player lives until the last of these interfaces is released.
class Player : public Object<Player>, public IRMAPlayer, public IRMASiteManager, public IRMACommonClassFactory,
               public IRMAAudioPlayer, public IRMAAudioPushdown, public IRMAErrorSinkControl,
               public IRMAErrorMessages {
 public:
  FAKE_IUNKNOWN
  void* Find(REFIID iid) {
    // With seven interface bases, IUnknown needs one fixed choice, and it is the IRMAPlayer one.
    if (iid == IID_IUnknown) return static_cast<IRMAPlayer*>(this);
    if (iid == __uuidof(IRMASiteManager)) return static_cast<IRMASiteManager*>(this);
    if (iid == __uuidof(IRMACommonClassFactory)) return static_cast<IRMACommonClassFactory*>(this);
    if (iid == __uuidof(IRMAAudioPlayer)) return static_cast<IRMAAudioPlayer*>(this);
    if (iid == __uuidof(IRMAAudioPushdown)) return static_cast<IRMAAudioPushdown*>(this);
    if (iid == __uuidof(IRMAErrorSinkControl)) return static_cast<IRMAErrorSinkControl*>(this);
    if (iid == __uuidof(IRMAErrorMessages)) return static_cast<IRMAErrorMessages*>(this);
    return nullptr;
  }
  // A borrowed pointer, cleared again in the destructor. A counted one would keep the player from
  // ever reaching zero references. A second player would take over the slot.
  Player() { g_state.factory = this; }
  ~Player() override {
    g_state.factory = nullptr;
    // The slots may still be filled if the client did not remove its sinks, so they are emptied
    // here. The casts are needed because Keep cannot deduce its type from a bare nullptr.
    Keep(g_state.context, static_cast<IUnknown*>(nullptr));
    Keep(g_state.advise_sink, static_cast<IRMAClientAdviseSink*>(nullptr));
    Keep(g_state.error_sink, static_cast<IRMAErrorSink*>(nullptr));
    Keep(g_state.audio_hook, static_cast<IRMAAudioHook*>(nullptr));
    if (volume_) volume_->Release();
  }
  // IRMAPlayer
  STDMETHODIMP GetClientEngine(IRMAClientEngine*&) override { return E_NOTIMPL; }
  STDMETHODIMP_(BOOL) IsDone() override { return FALSE; }
  STDMETHODIMP_(BOOL) IsLive() override { return FALSE; }
  STDMETHODIMP_(ULONG) GetCurrentPlayTime() override { return 0; }
  STDMETHODIMP OpenURL(const char* url) override {
    Log("OpenURL %s", url);
    // The call is in the record whether or not the open fails.
    return g_state.fail_open ? E_FAIL : S_OK;
  }
  // The transport calls are recorded and nothing more: the play time stays 0 and no sink is called
  // from here. To simulate progress or an error, a test calls the sinks kept in g_state.
  STDMETHODIMP Begin() override { Log("Begin"); return S_OK; }
  STDMETHODIMP Stop() override { Log("Stop"); return S_OK; }
  STDMETHODIMP Pause() override { Log("Pause"); return S_OK; }
  STDMETHODIMP Seek(ULONG time) override { Log("Seek %lu", time); return S_OK; }
  STDMETHODIMP_(USHORT) GetSourceCount() override { return 0; }
  STDMETHODIMP GetSource(USHORT, IUnknown*&) override { return E_NOTIMPL; }
  STDMETHODIMP SetClientContext(IUnknown* context) override {
    Log("SetClientContext");
    Keep(g_state.context, context);
    return S_OK;
  }
  STDMETHODIMP GetClientContext(IUnknown*&) override { return E_NOTIMPL; }
  STDMETHODIMP AddAdviseSink(IRMAClientAdviseSink* sink) override {
    Log("AddAdviseSink");
    Keep(g_state.advise_sink, sink);
    return S_OK;
  }
  STDMETHODIMP RemoveAdviseSink(IRMAClientAdviseSink*) override {
    Log("RemoveAdviseSink");
    // The argument is ignored because there is one slot, so removing any sink empties it.
    Keep(g_state.advise_sink, static_cast<IRMAClientAdviseSink*>(nullptr));
    return S_OK;
  }
  // IRMASiteManager
  STDMETHODIMP AddSite(IRMASite*) override { Log("AddSite"); return S_OK; }
  STDMETHODIMP RemoveSite(IRMASite*) override { Log("RemoveSite"); return S_OK; }
  // IRMACommonClassFactory
  STDMETHODIMP CreateInstance(REFCLSID clsid, void** object) override {
    // The cast to the interface comes before the conversion to void*, because a void* is not
    // adjusted between bases and would otherwise hold the wrong address. The new object's first
    // reference goes to the caller.
    if (clsid == CLSID_IRMASiteWindowed) {
      *object = static_cast<IRMASiteWindowed*>(new WindowSite);
      return S_OK;
    }
    if (clsid == CLSID_IRMAValues) {
      *object = static_cast<IRMAValues*>(new Values);
      return S_OK;
    }
    return E_NOTIMPL;
  }
  STDMETHODIMP CreateInstanceAggregatable(REFCLSID, IUnknown*&, IUnknown*) override { return E_NOTIMPL; }
  // IRMAAudioPlayer
  STDMETHODIMP CreateAudioStream(IUnknown*&) override { return E_NOTIMPL; }
  STDMETHODIMP AddPostMixHook(IRMAAudioHook* hook, const BOOL disable_write, const BOOL final_hook) override {
    // The two flags are recorded as numbers, disable_write first: "AddPostMixHook 0 1" is a final
    // hook that leaves writing on.
    Log("AddPostMixHook %d %d", disable_write, final_hook);
    // The hook is kept but not called from here, so audio reaches it when a test calls it through
    // g_state.
    Keep(g_state.audio_hook, hook);
    return S_OK;
  }
  STDMETHODIMP RemovePostMixHook(IRMAAudioHook*) override {
    Log("RemovePostMixHook");
    Keep(g_state.audio_hook, static_cast<IRMAAudioHook*>(nullptr));
    return S_OK;
  }
  STDMETHODIMP_(USHORT) GetAudioStreamCount() override { return 0; }
  STDMETHODIMP_(IUnknown*) GetAudioStream(USHORT) override { return nullptr; }
  STDMETHODIMP SetStreamInfoResponse(IUnknown*) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveStreamInfoResponse(IUnknown*) override { return E_NOTIMPL; }
  STDMETHODIMP_(IRMAVolume*) GetAudioVolume() override {
    // Made at the first request and reused afterwards. The player keeps the first reference and
    // the caller gets one more, so the first call returns it with a count of 2.
    if (!volume_) volume_ = new Volume;
    volume_->AddRef();
    return volume_;
  }
  STDMETHODIMP_(IRMAVolume*) GetDeviceVolume() override { return nullptr; }
  // IRMAAudioPushdown
  STDMETHODIMP SetAudioPushdown(UINT milliseconds) override {
    Log("SetAudioPushdown %u", milliseconds);
    return S_OK;
  }
  // IRMAErrorSinkControl
  STDMETHODIMP AddErrorSink(IRMAErrorSink* sink, const UCHAR low, const UCHAR high) override {
    // The severity range is recorded but filters nothing, so whoever calls the kept sink chooses
    // what reaches it.
    Log("AddErrorSink %u %u", low, high);
    Keep(g_state.error_sink, sink);
    return S_OK;
  }
  STDMETHODIMP RemoveErrorSink(IRMAErrorSink*) override {
    Log("RemoveErrorSink");
    Keep(g_state.error_sink, static_cast<IRMAErrorSink*>(nullptr));
    return S_OK;
  }
  // IRMAErrorMessages
  STDMETHODIMP Report(const UCHAR, PN_RESULT, const ULONG, const char*, const char*) override { return E_NOTIMPL; }
  STDMETHODIMP_(IRMABuffer*) GetErrorText(PN_RESULT code) override {
    // Lets a test take the client down the path where the engine has no text for a code.
    if (g_state.no_error_text) return nullptr;
    char text[32];
    // The code is written as eight hex digits: 0x80040005 gives "engine error 80040005", 21
    // characters, which fit the 32 with room for the terminator.
    snprintf(text, sizeof(text), "engine error %08lx", static_cast<unsigned long>(code));
    return new Buffer(text);
  }

 private:
  Volume* volume_ = nullptr;
};

class Engine : public Object<Engine>, public IRMAClientEngine {
 public:
  FAKE_IUNKNOWN
  void* Find(REFIID iid) { return iid == IID_IUnknown ? static_cast<IRMAClientEngine*>(this) : nullptr; }
  STDMETHODIMP CreatePlayer(IRMAPlayer*& player) override {
    Log("CreatePlayer");
    // The caller owns the one reference the player starts with. The engine keeps no list of
    // players, which is why GetPlayerCount stays 0.
    player = new Player;
    return S_OK;
  }
  // Closing is just recorded; the player goes when its last reference is released.
  STDMETHODIMP ClosePlayer(IRMAPlayer*) override { Log("ClosePlayer"); return S_OK; }
  STDMETHODIMP_(USHORT) GetPlayerCount() override { return 0; }
  STDMETHODIMP GetPlayer(USHORT, IUnknown*&) override { return E_NOTIMPL; }
  STDMETHODIMP SetErrorSink(IRMAErrorSink*) override { return E_NOTIMPL; }
};

}  // namespace

#define EXPORT extern "C" __declspec(dllexport)

EXPORT FakeRealMediaState* FakeRealMedia() { return &g_state; }

EXPORT PN_RESULT STDAPICALLTYPE CreateEngine(IRMAClientEngine** engine) {
  Log("CreateEngine");
  // The attempt is recorded before it fails, and *engine is left unset in that case.
  if (g_state.fail_create_engine) return E_FAIL;
  *engine = new Engine;
  return 0;
}

EXPORT PN_RESULT STDAPICALLTYPE CloseEngine(IRMAClientEngine*) {
  // Releases nothing, so the reference handed out by CreateEngine still needs its own Release.
  Log("CloseEngine");
  return 0;
}

EXPORT PN_RESULT STDAPICALLTYPE SetDLLAccessPath(const char* path) {
  // The argument is a list of strings, each ended by a null, with one more null at the end, so
  // strlen would stop after the first entry. "A=1", null, "B=2", null, null stops the loop at
  // index 7.
  int length = 0;
  while (length < 510 && (path[length] || path[length + 1])) ++length;
  // Copies both closing nulls as well: 9 bytes in that example. The loop ends at 510 at the
  // latest, so at most 512 bytes are copied.
  memcpy(g_state.access_path, path, length + 2);
  // Counts the entries with their own nulls but not the extra closing one, 8 in that example.
  g_state.access_path_length = length + 1;
  Log("SetDLLAccessPath");
  return 0;
}
