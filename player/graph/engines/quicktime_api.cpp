/*
 * Finds the QuickTime folder, loads QuickTime.qts from it and fills a table of function pointers.
 * The load is all or nothing: one missing export frees the library and leaves the caller with null
 * for both the table and the module. On success the caller owns the module handle and must free it
 * after its last call through the table.
 */
#include "quicktime_api.h"

#include <string>

namespace qt {

namespace {

std::wstring RegisteredFolder() {
  wchar_t folder[MAX_PATH] = {};
  // The size is in bytes and leaves out the last character, which stays zero.
  DWORD size = sizeof(folder) - sizeof(wchar_t);
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Apple Computer, Inc.\\QuickTime", L"QTSysDir",
                     RRF_RT_REG_SZ, nullptr, folder, &size) == ERROR_SUCCESS && folder[0])
    return folder;
  UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  // When the buffer is too small the call returns the length it needs, so a result of MAX_PATH or
  // more counts as failure.
  return length && length < MAX_PATH ? std::wstring(folder) : std::wstring();
}

// F is deduced from the table member, and GetProcAddress knows nothing of signatures. A wrong
// declaration in Api would still resolve and go wrong only when called.
template <typename F>
bool Resolve(HMODULE module, const char* name, F& out) {
  out = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
  return out != nullptr;
}

}  // namespace

const Api* LoadApi(HMODULE* module) {
  *module = nullptr;
  std::wstring folder = RegisteredFolder();
  if (folder.empty()) return nullptr;
  if (folder.back() != L'\\') folder += L'\\';
  // With a full path, this flag makes the search for the library's own dependencies start in its
  // folder instead of the program's.
  HMODULE library = ::LoadLibraryExW((folder + L"QuickTime.qts").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library) return nullptr;

  static Api api;
  Api a{};
// The member name doubles as the export name, so renaming a member of Api breaks its lookup.
#define QT_RESOLVE(name) Resolve(library, #name, a.name)
  bool ok = QT_RESOLVE(InitializeQTML) && QT_RESOLVE(TerminateQTML) && QT_RESOLVE(EnterMovies) &&
            QT_RESOLVE(ExitMovies) && QT_RESOLVE(CreatePortAssociation) && QT_RESOLVE(DestroyPortAssociation) &&
            QT_RESOLVE(GetNativeWindowPort) && QT_RESOLVE(SetGWorld) && QT_RESOLVE(NewHandle) &&
            QT_RESOLVE(GetHandleSize) && QT_RESOLVE(DisposeHandle) && QT_RESOLVE(BlockMoveData) &&
            QT_RESOLVE(NewMovieFromDataRef) && QT_RESOLVE(FSMakeFSSpec) && QT_RESOLVE(OpenMovieFile) &&
            QT_RESOLVE(NewMovieFromFile) && QT_RESOLVE(CloseMovieFile) && QT_RESOLVE(GetMovieBox) &&
            QT_RESOLVE(SetMovieBox) && QT_RESOLVE(NewMovieController) && QT_RESOLVE(DisposeMovieController) &&
            QT_RESOLVE(DisposeMovie) && QT_RESOLVE(SetMovieDrawingCompleteProc) &&
            QT_RESOLVE(NewGWorldFromHBITMAP) && QT_RESOLVE(SetMovieGWorld) && QT_RESOLVE(GetGWorldDevice) &&
            QT_RESOLVE(DisposeGWorld) && QT_RESOLVE(GetMovieTrackCount) && QT_RESOLVE(GetMovieIndTrack) &&
            QT_RESOLVE(GetTrackMedia) && QT_RESOLVE(GetMediaHandlerDescription) &&
            QT_RESOLVE(GetMediaSampleDescription) && QT_RESOLVE(GetMoviesError) && QT_RESOLVE(StartMovie) &&
            QT_RESOLVE(StopMovie) && QT_RESOLVE(GoToBeginningOfMovie) && QT_RESOLVE(IsMovieDone) &&
            QT_RESOLVE(MoviesTask) && QT_RESOLVE(UpdateMovie) && QT_RESOLVE(GetMovieDuration) &&
            QT_RESOLVE(GetMovieTime) && QT_RESOLVE(GetMovieTimeScale) && QT_RESOLVE(SetMovieTimeValue) &&
            QT_RESOLVE(SetMovieRate) && QT_RESOLVE(GetMovieRate) && QT_RESOLVE(SetMovieVolume) &&
            QT_RESOLVE(GetMovieVolume) && QT_RESOLVE(GetMovieNextInterestingTime) &&
            QT_RESOLVE(MCPositionController) && QT_RESOLVE(MCIsPlayerEvent) && QT_RESOLVE(WinEventToMacEvent);
#undef QT_RESOLVE
  if (!ok) {
    ::FreeLibrary(library);
    return nullptr;
  }
  // The table is copied only once complete, so a failed load leaves an earlier one as it was.
  api = a;
  *module = library;
  return &api;
}

}  // namespace qt
