// The part of the QuickTime for Windows programming interface the QuickTime graph uses, declared from its
// public documentation, and the table of its routines resolved from the installed QuickTime.qts.
#pragma once

#include <windows.h>

namespace qt {

using OSErr = short;
using OSType = unsigned long;
using TimeValue = long;
using TimeScale = long;
using Fixed = long;
using Handle = char**;
using Movie = struct MovieRecord*;
using MovieController = struct ComponentInstanceRecord*;
using Track = struct TrackRecord*;
using Media = struct MediaRecord*;
using GWorldPtr = struct GrafPort*;
using CGrafPtr = struct GrafPort*;
using GDHandle = struct GDevice**;

// The order differs from the Windows RECT, which starts with left. In a brace list the height
// therefore comes before the width: a 320 by 240 box at the origin is {0, 0, 240, 320}.
struct Rect {
  short top, left, bottom, right;
};
// Vertical comes first, the reverse of the Windows POINT.
struct Point {
  short v, h;
};
#pragma pack(push, 2)
// Two-byte packing puts parID at offset 2 and makes the record 70 bytes long; default alignment
// would give 72 and shift the fields QuickTime reads and writes.
struct FSSpec {
  short vRefNum;
  long parID;
  // A Pascal string: the first byte holds the length, followed by up to 63 characters with no
  // terminating zero needed.
  unsigned char name[64];
};
// Packed as well: message sits at offset 2 and the whole record takes 16 bytes. WinEventToMacEvent
// fills it from a Windows message, and MCIsPlayerEvent takes it from there.
struct EventRecord {
  unsigned short what;
  unsigned long message;
  unsigned long when;
  Point where;
  unsigned short modifiers;
};
#pragma pack(pop)

using DrawingCompleteProc = OSErr (*)(Movie movie, long refcon);

constexpr short newMovieActive = 1;
// The controller flags are single bits and are combined with a bitwise or.
constexpr long mcTopLeftMovie = 1;
constexpr long mcScaleMovieToFit = 2;
constexpr long mcNotVisible = 8;
constexpr long movieDrawingCallWhenChanged = 0;
constexpr short nextTimeStep = 16;
constexpr OSType kUrlDataRef = 0x75726C20;      // 'url '
constexpr OSType kSoundMediaType = 0x736F756E;  // 'soun'
constexpr OSType kVisualCharacteristic = 0x65796573;  // 'eyes'
// Fixed has 16 fraction bits, so 0x10000 is 1.0, 0x8000 is one half and a negative value means
// backwards.
constexpr Fixed kFixedOne = 0x10000;
// The 16-byte header common to sample descriptions, two 2-byte version fields and a 4-byte vendor
// come first. The count itself is 2 bytes, so a description must hold at least 26.
constexpr size_t kSoundChannelsOffset = 24;  // numChannels in a sound description

// Every routine the graph calls; all are C calls into QuickTime.qts.
struct Api {
  // InitializeQTML comes before the other calls and EnterMovies after it; shutdown runs in
  // reverse, with ExitMovies before TerminateQTML.
  OSErr (*InitializeQTML)(long flags);
  void (*TerminateQTML)();
  OSErr (*EnterMovies)();
  void (*ExitMovies)();
  CGrafPtr (*CreatePortAssociation)(void* window, char* storage, long flags);
  void (*DestroyPortAssociation)(CGrafPtr port);
  CGrafPtr (*GetNativeWindowPort)(void* window);
  void (*SetGWorld)(CGrafPtr port, GDHandle device);
  // A handle points to a pointer to the block, so it takes two dereferences to reach the data.
  // Release it with DisposeHandle, not with the C++ heap.
  Handle (*NewHandle)(long size);
  long (*GetHandleSize)(Handle handle);
  void (*DisposeHandle)(Handle handle);
  void (*BlockMoveData)(const void* source, void* destination, long size);
  OSErr (*NewMovieFromDataRef)(Movie* movie, short flags, short* id, Handle data_ref, OSType data_ref_type);
  OSErr (*FSMakeFSSpec)(short volume, long directory, const unsigned char* name, FSSpec* spec);
  OSErr (*OpenMovieFile)(const FSSpec* spec, short* reference, signed char permission);
  OSErr (*NewMovieFromFile)(Movie* movie, short reference, short* id, unsigned char* name, short flags,
                            unsigned char* changed);
  OSErr (*CloseMovieFile)(short reference);
  void (*GetMovieBox)(Movie movie, Rect* box);
  void (*SetMovieBox)(Movie movie, const Rect* box);
  MovieController (*NewMovieController)(Movie movie, const Rect* box, long flags);
  void (*DisposeMovieController)(MovieController controller);
  void (*DisposeMovie)(Movie movie);
  void (*SetMovieDrawingCompleteProc)(Movie movie, long flags, DrawingCompleteProc proc, long refcon);
  OSErr (*NewGWorldFromHBITMAP)(GWorldPtr* world, void* colours, GDHandle device, unsigned long flags, void* bitmap,
                                void* dc);
  void (*SetMovieGWorld)(Movie movie, CGrafPtr port, GDHandle device);
  GDHandle (*GetGWorldDevice)(GWorldPtr world);
  void (*DisposeGWorld)(GWorldPtr world);
  long (*GetMovieTrackCount)(Movie movie);
  // Track indexes start at 1.
  Track (*GetMovieIndTrack)(Movie movie, long index);
  Media (*GetTrackMedia)(Track track);
  void (*GetMediaHandlerDescription)(Media media, OSType* type, unsigned char* creator_name, OSType* creator);
  void (*GetMediaSampleDescription)(Media media, long index, Handle description);
  // Routines that return void report failure here. Read it directly after the call in question,
  // before another movie call replaces the value.
  OSErr (*GetMoviesError)();
  void (*StartMovie)(Movie movie);
  void (*StopMovie)(Movie movie);
  void (*GoToBeginningOfMovie)(Movie movie);
  unsigned char (*IsMovieDone)(Movie movie);
  void (*MoviesTask)(Movie movie, long milliseconds);
  OSErr (*UpdateMovie)(Movie movie);
  TimeValue (*GetMovieDuration)(Movie movie);
  // The time is in the movie's own units, GetMovieTimeScale of them to the second; the record may
  // be null when only the value is wanted.
  TimeValue (*GetMovieTime)(Movie movie, void* time_record);
  TimeScale (*GetMovieTimeScale)(Movie movie);
  void (*SetMovieTimeValue)(Movie movie, TimeValue value);
  void (*SetMovieRate)(Movie movie, Fixed rate);
  Fixed (*GetMovieRate)(Movie movie);
  void (*SetMovieVolume)(Movie movie, short volume);
  short (*GetMovieVolume)(Movie movie);
  // A negative time in next means that nothing was found in the direction given by the sign of
  // rate.
  void (*GetMovieNextInterestingTime)(Movie movie, short flags, short type_count, const OSType* types, TimeValue time,
                                      Fixed rate, TimeValue* next, TimeValue* duration);
  long (*MCPositionController)(MovieController controller, const Rect* movie_box, const Rect* controller_box,
                               long flags);
  long (*MCIsPlayerEvent)(MovieController controller, const EventRecord* event);
  long (*WinEventToMacEvent)(void* message, EventRecord* event);
};

// QuickTime.qts from the folder QuickTime registers ("QTSysDir"), else from the system folder, always by
// full path. Null when it is not installed or lacks a routine; the library stays loaded while *module is.
const Api* LoadApi(HMODULE* module);

}  // namespace qt
