// A stand-in for QuickTime.qts: one movie at a time, times in its own scale, a visual frame every 20 units.
#include "fake_quicktime.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <cstring>

#include "quicktime_api.h"

using namespace qt;

namespace {

// Position, duration and time scale sit here rather than in FakeMovie, so two movies alive at once
// would share one position.
FakeQuickTimeState g_state;

// What a Handle of this fake points to. `data` must stay the first field: the address of `data` is
// then also the address of the Block, which lets NewHandle return &b->data and the other handle
// routines cast it back.
struct Block {
  char* data;
  long size;
};

struct FakeMovie {
  Rect box;
  Fixed rate = kFixedOne;
  short volume = 256;
  DrawingCompleteProc draw = nullptr;
  long refcon = 0;
};

// The result GetMoviesError reports. Only GetMediaSampleDescription and
// GetMovieNextInterestingTime set it, so it tells of the last of those two calls.
OSErr g_error = 0;
bool g_running = false;
// The window of the message the controller is handed next.
HWND g_event_window = nullptr;
UINT g_event_message = 0;

void Log(const char* format, ...) {
  // Calls beyond the 512 slots are dropped instead of written past the array, and a line is cut to
  // 95 characters plus its terminator.
  if (g_state.call_count >= 512) return;
  va_list args;
  va_start(args, format);
  vsnprintf(g_state.calls[g_state.call_count++], 96, format, args);
  va_end(args);
}

FakeMovie* M(Movie movie) { return reinterpret_cast<FakeMovie*>(movie); }

Movie MakeMovie() {
  auto* m = new FakeMovie;
  // The box is copied at the open, in the order top, left, bottom, right, so later changes to
  // g_state do not move an open movie. The defaults give 650 - 10 = 640 wide and 500 - 20 = 480
  // high.
  m->box = {g_state.box_top, g_state.box_left, g_state.box_bottom, g_state.box_right};
  // A new movie starts at the beginning and stopped, whatever the one before it left behind.
  g_state.time = 0;
  g_running = false;
  ++g_state.live;
  return reinterpret_cast<Movie>(m);
}

}  // namespace

#define EXPORT extern "C" __declspec(dllexport)

EXPORT FakeQuickTimeState* FakeQuickTime() { return &g_state; }

EXPORT OSErr InitializeQTML(long flags) {
  Log("InitializeQTML %ld", flags);
  return g_state.fail_init ? -2093 : 0;
}
EXPORT void TerminateQTML() { Log("TerminateQTML"); }
EXPORT OSErr EnterMovies() { Log("EnterMovies"); return 0; }
EXPORT void ExitMovies() { Log("ExitMovies"); }
EXPORT CGrafPtr CreatePortAssociation(void*, char*, long) {
  Log("CreatePortAssociation");
  // The port is a non-null marker with nothing allocated behind it. It still counts as live, so a
  // missing DestroyPortAssociation shows up in the count.
  ++g_state.live;
  return reinterpret_cast<CGrafPtr>(1);
}
EXPORT void DestroyPortAssociation(CGrafPtr) { Log("DestroyPortAssociation"); --g_state.live; }
EXPORT CGrafPtr GetNativeWindowPort(void*) { return reinterpret_cast<CGrafPtr>(1); }
EXPORT void SetGWorld(CGrafPtr, GDHandle) { Log("SetGWorld"); }
EXPORT Handle NewHandle(long size) {
  // At least one byte is allocated, so an empty handle still has data to point to, while `size`
  // keeps the number asked for.
  auto* b = new Block{static_cast<char*>(calloc(1, size > 0 ? size : 1)), size};
  ++g_state.live;
  return &b->data;
}
EXPORT long GetHandleSize(Handle h) { return reinterpret_cast<Block*>(h)->size; }
EXPORT void DisposeHandle(Handle h) {
  auto* b = reinterpret_cast<Block*>(h);
  free(b->data);
  delete b;
  --g_state.live;
}
EXPORT void BlockMoveData(const void* source, void* destination, long size) { memmove(destination, source, size); }
EXPORT OSErr NewMovieFromDataRef(Movie* movie, short, short*, Handle ref, OSType type) {
  Log("NewMovieFromDataRef %s %08lx", *ref, type);
  // The handle's data is read as a terminated string. A reference with "missing" in it fails the
  // open before a movie is made, and *movie is left as it was.
  if (strstr(*ref, "missing")) return -2000;
  *movie = MakeMovie();
  return 0;
}
EXPORT OSErr FSMakeFSSpec(short, long, const unsigned char* name, FSSpec* spec) {
  // The name is a Pascal string with its length in the first byte, so a name of 5 characters
  // copies 6 bytes. The copy stops at 64 bytes, the length byte included.
  memcpy(spec->name, name, name[0] < 63 ? name[0] + 1 : 64);
  Log("FSMakeFSSpec %.*s", name[0], name + 1);
  return 0;
}
EXPORT OSErr OpenMovieFile(const FSSpec* spec, short* reference, signed char permission) {
  Log("OpenMovieFile %d", permission);
  // The string is built from the length byte, since a Pascal string has no terminator to stop at.
  if (std::string(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]).find("missing") != std::string::npos)
    return -43;
  *reference = 7;
  return 0;
}
EXPORT OSErr NewMovieFromFile(Movie* movie, short reference, short*, unsigned char*, short flags, unsigned char*) {
  Log("NewMovieFromFile %d %d", reference, flags);
  *movie = MakeMovie();
  return 0;
}
EXPORT OSErr CloseMovieFile(short reference) { Log("CloseMovieFile %d", reference); return 0; }
EXPORT void GetMovieBox(Movie movie, Rect* box) { *box = M(movie)->box; }
EXPORT void SetMovieBox(Movie movie, const Rect* box) {
  M(movie)->box = *box;
  Log("SetMovieBox %d %d %d %d", box->top, box->left, box->bottom, box->right);
}
EXPORT MovieController NewMovieController(Movie, const Rect*, long flags) {
  Log("NewMovieController %ld", flags);
  ++g_state.live;
  // One allocated byte gives the controller an address of its own, which DisposeMovieController
  // frees.
  return reinterpret_cast<MovieController>(new char);
}
EXPORT void DisposeMovieController(MovieController c) {
  Log("DisposeMovieController");
  delete reinterpret_cast<char*>(c);
  --g_state.live;
}
EXPORT void DisposeMovie(Movie movie) {
  Log("DisposeMovie");
  delete M(movie);
  --g_state.live;
}
EXPORT void SetMovieDrawingCompleteProc(Movie movie, long, DrawingCompleteProc proc, long refcon) {
  Log("SetMovieDrawingCompleteProc");
  M(movie)->draw = proc;
  M(movie)->refcon = refcon;
}
EXPORT OSErr NewGWorldFromHBITMAP(GWorldPtr* world, void*, GDHandle, unsigned long, void*, void*) {
  Log("NewGWorldFromHBITMAP");
  ++g_state.live;
  *world = reinterpret_cast<GWorldPtr>(new char);
  return 0;
}
EXPORT void SetMovieGWorld(Movie, CGrafPtr, GDHandle) { Log("SetMovieGWorld"); }
EXPORT GDHandle GetGWorldDevice(GWorldPtr) { return nullptr; }
EXPORT void DisposeGWorld(GWorldPtr world) {
  Log("DisposeGWorld");
  delete reinterpret_cast<char*>(world);
  --g_state.live;
}
EXPORT long GetMovieTrackCount(Movie) { return g_state.has_sound ? 2 : 1; }
// The index itself serves as the track and, through GetTrackMedia, as the media, so there is
// nothing to dispose. Index 2 is described as sound and any other as video.
EXPORT Track GetMovieIndTrack(Movie, long index) { return reinterpret_cast<Track>(index); }
EXPORT Media GetTrackMedia(Track track) { return reinterpret_cast<Media>(track); }
EXPORT void GetMediaHandlerDescription(Media media, OSType* type, unsigned char*, OSType*) {
  *type = reinterpret_cast<long>(media) == 2 ? kSoundMediaType : 0x76696465;  // 'vide'
}
EXPORT void GetMediaSampleDescription(Media, long, Handle h) {
  auto* b = reinterpret_cast<Block*>(h);
  long size = g_state.description_size;
  // The data may move but the Block stays put, so the caller's Handle remains valid while a data
  // pointer read from it earlier does not.
  b->data = static_cast<char*>(realloc(b->data, size));
  b->size = size;
  memset(b->data, 0, size);
  // The channel count is written only if both its bytes fit. A test that sets a short
  // description_size gets a description without them.
  if (size >= static_cast<long>(kSoundChannelsOffset + 2)) memcpy(b->data + kSoundChannelsOffset, &g_state.channels, 2);
  g_error = 0;
}
EXPORT OSErr GetMoviesError() { return g_error; }
EXPORT void StartMovie(Movie) { Log("StartMovie"); g_running = true; }
EXPORT void StopMovie(Movie) { Log("StopMovie"); g_running = false; }
EXPORT void GoToBeginningOfMovie(Movie) { Log("GoToBeginningOfMovie"); g_state.time = 0; }
EXPORT unsigned char IsMovieDone(Movie) { return g_state.done; }
EXPORT void MoviesTask(Movie movie, long) {
  Log("MoviesTask");
  // With a proc set, each task call delivers one frame, even while the movie is stopped. The
  // position does not advance, so a test moves `time` and sets `done` itself.
  if (M(movie)->draw) {
    ++g_state.frames_drawn;
    M(movie)->draw(movie, M(movie)->refcon);
  }
}
EXPORT OSErr UpdateMovie(Movie) { Log("UpdateMovie"); return 0; }
EXPORT TimeValue GetMovieDuration(Movie) { return g_state.duration; }
EXPORT TimeValue GetMovieTime(Movie, void*) { return g_state.time; }
EXPORT TimeScale GetMovieTimeScale(Movie) { return g_state.time_scale; }
EXPORT void SetMovieTimeValue(Movie, TimeValue value) {
  Log("SetMovieTimeValue %ld", value);
  g_state.time = value;
}
EXPORT void SetMovieRate(Movie movie, Fixed rate) { Log("SetMovieRate %ld", rate); M(movie)->rate = rate; }
EXPORT Fixed GetMovieRate(Movie movie) { return M(movie)->rate; }
EXPORT void SetMovieVolume(Movie movie, short volume) { Log("SetMovieVolume %d", volume); M(movie)->volume = volume; }
EXPORT short GetMovieVolume(Movie movie) { return M(movie)->volume; }
EXPORT void GetMovieNextInterestingTime(Movie, short flags, short count, const OSType* types, TimeValue time,
                                        Fixed rate, TimeValue* next, TimeValue*) {
  g_error = 0;
  // Accepts just the query for the next step of the visual media. Anything else sets g_error and
  // leaves *next alone.
  if (flags != nextTimeStep || count != 1 || types[0] != kVisualCharacteristic) {
    g_error = -50;
    return;
  }
  // The sign of the rate picks the direction, zero counting as backward. With a duration of 6000,
  // 600 leads forward to 620, while 5980 forward and 10 backward leave the movie and give -1.
  TimeValue t = time + (rate > 0 ? 20 : -20);
  *next = t < 0 || t >= g_state.duration ? -1 : t;
}
EXPORT long MCPositionController(MovieController, const Rect* box, const Rect* controller_box, long flags) {
  Log("MCPositionController %d %d %d %d %s %ld", box->top, box->left, box->bottom, box->right,
      controller_box ? "box" : "none", flags);
  return 0;
}
// As QuickTime does, the controller draws the running movie into its window at the window's idle time.
EXPORT long MCIsPlayerEvent(MovieController, const EventRecord*) {
  // Paints on a timer message while the movie runs, so window_frames stays unchanged for a stopped
  // movie or for other messages.
  if (g_running && g_event_message == WM_TIMER && g_event_window) {
    RECT r;
    ::GetClientRect(g_event_window, &r);
    // The drawing happens outside WM_PAINT, so the device context comes from GetDC and has to be
    // released again.
    HDC dc = ::GetDC(g_event_window);
    HBRUSH brush = ::CreateSolidBrush(kFakeQuickTimeFrameColour);
    ::FillRect(dc, &r, brush);
    ::DeleteObject(brush);
    ::ReleaseDC(g_event_window, dc);
    ++g_state.window_frames;
  }
  return 0;
}
EXPORT long WinEventToMacEvent(void* message, EventRecord*) {
  const MSG* msg = static_cast<const MSG*>(message);
  // The event record is not filled in. Window and message travel to MCIsPlayerEvent through these
  // two globals, so this must be called first for each message.
  g_event_window = msg->hwnd;
  g_event_message = msg->message;
  return 0;
}
