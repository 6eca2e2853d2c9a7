/*
 * Plays a QuickTime movie in one of two ways, fixed by whether a presenter was passed in. Without
 * one the movie draws into this window, and a movie controller is fed the window's messages. With
 * one it draws into an offscreen bitmap, and QuickTime's drawing callback passes the changed
 * picture to the presenter. OpenMovie starts by closing the previous movie, so one window can show
 * several in turn. While the timer runs, it watches for the movie's end and reports it to the
 * graph.
 */
#include "quicktime_window.h"

#include <graph/engines/quicktime_graph.h>
#include <graph/presenters/allocator_presenters.h>

#include <vector>

namespace DSObjects {

namespace {
// Movie pictures larger than this are not given an offscreen bitmap.
constexpr int kMaxPictureSide = 8192;
}

BEGIN_MESSAGE_MAP(CQuicktimeWindow, CPlayerWindow)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_ERASEBKGND()
  ON_WM_TIMER()
END_MESSAGE_MAP()

CQuicktimeWindow::CQuicktimeWindow(const qt::Api* api, CQuicktimeGraph* graph, IUnknown* presenter)
    : m_qt(api), m_presenter(presenter), m_graph(graph) {}

CQuicktimeWindow::~CQuicktimeWindow() {
  // DestroyWindow reaches OnDestroy here because this class's part still exists. The CloseMovie
  // after it serves a window that was never created and otherwise finds nothing left.
  if (m_hWnd) DestroyWindow();
  CloseMovie();
}

int CQuicktimeWindow::OnCreate(LPCREATESTRUCT) {
  if (Default() == -1) return -1;
  if (!m_presenter) m_qt->CreatePortAssociation(m_hWnd, nullptr, 0);
  return 0;
}

void CQuicktimeWindow::OnDestroy() {
  Default();
  StopTimer();
  // The movie and its controller go while the port they draw in is still associated with the
  // window.
  CloseMovie();
  if (!m_presenter) m_qt->DestroyPortAssociation(m_qt->GetNativeWindowPort(m_hWnd));
}

// The controller gets its idle time, paint and timer messages from here; input stays the player's.
LRESULT CQuicktimeWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  bool input = (message >= WM_MOUSEFIRST && message <= 0x20D) || (message >= WM_KEYFIRST && message <= 0x109);
  bool feed = !input && m_controller;
  if (feed && message != WM_ERASEBKGND) FeedController(message, wParam, lParam);
  LRESULT result = CPlayerWindow::WindowProc(message, wParam, lParam);
  // Erasing is fed after the base class has handled it, so the controller acts on the finished
  // background. The pointer is tested again because handling the message may have closed the
  // movie.
  if (feed && message == WM_ERASEBKGND && m_controller) FeedController(message, wParam, lParam);
  return result;
}

void CQuicktimeWindow::FeedController(UINT message, WPARAM wParam, LPARAM lParam) {
  // The position is packed as two 16-bit halves; the casts to short keep the sign, so 0xFFF6
  // becomes -10 on a monitor left of the primary one.
  DWORD pos = ::GetMessagePos();
  MSG msg{m_hWnd, message, wParam, lParam, static_cast<DWORD>(::GetMessageTime()),
          {static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))}};
  qt::EventRecord event{};
  m_qt->WinEventToMacEvent(&msg, &event);
  m_qt->MCIsPlayerEvent(m_controller, &event);
}

BOOL CQuicktimeWindow::OnEraseBkgnd(CDC* dc) {
  // Returning TRUE claims the erasing is done, so no background is painted over the picture of a
  // running or paused movie.
  if (m_state != State_Stopped && m_movie) return TRUE;
  return CPlayerWindow::OnEraseBkgnd(dc);
}

void CQuicktimeWindow::OnTimer(UINT_PTR id) {
  if (id == kTimerId && m_movie) {
    if (m_qt->IsMovieDone(m_movie)) {
      m_qt->StopMovie(m_movie);
      StopTimer();
      // The timer is stopped and the state set before the graph is told, so whatever the graph
      // does in OnMovieDone is not undone here.
      m_state = State_Paused;
      m_graph->OnMovieDone();
    } else if (m_presenter) {
      // No controller exists in this mode to give QuickTime its time, so the timer does it.
      m_qt->MoviesTask(m_movie, 0);
    }
  }
  Default();
}

void CQuicktimeWindow::StartTimer() {
  if (!m_timer) m_timer = SetTimer(kTimerId, 10);
}

void CQuicktimeWindow::StopTimer() {
  if (m_timer && m_hWnd) KillTimer(kTimerId);
  m_timer = 0;
}

void CQuicktimeWindow::CloseMovie() {
  // The controller goes before the movie it controls, and the movie before the offscreen world it
  // draws into. Each pointer is cleared, which makes a second call harmless.
  if (m_controller) m_qt->DisposeMovieController(m_controller);
  if (m_movie) m_qt->DisposeMovie(m_movie);
  m_controller = nullptr;
  m_movie = nullptr;
  m_width = m_height = 0;
  m_state = State_Stopped;
  if (m_world) m_qt->DisposeGWorld(m_world);
  m_world = nullptr;
  // GDI does not delete a bitmap that is still selected into a device context, so the context goes
  // first.
  if (m_memoryDc) ::DeleteDC(m_memoryDc);
  if (m_dib) ::DeleteObject(m_dib);
  m_memoryDc = nullptr;
  m_dib = nullptr;
}

bool CQuicktimeWindow::OpenAddress(const CStringW& path) {
  CStringA ansi(path);
  long size = ansi.GetLength() + 1;
  qt::Handle handle = m_qt->NewHandle(size);
  if (!handle) return false;
  // The handle is filled only as far as QuickTime says it reaches.
  if (m_qt->GetHandleSize(handle) >= size && *handle) {
    m_qt->BlockMoveData(ansi.GetString(), *handle, size);
    m_qt->NewMovieFromDataRef(&m_movie, qt::newMovieActive, nullptr, handle, qt::kUrlDataRef);
  }
  m_qt->DisposeHandle(handle);
  return m_movie != nullptr;
}

bool CQuicktimeWindow::OpenFile(const CStringW& path) {
  if (path.GetLength() < 1 || path.GetLength() > 254) return false;
  CStringA ansi(path);
  // Checked again after conversion, since one wide character can become two bytes. The Pascal
  // string below keeps its length in the first byte: "C:\a.mov" is stored as 8 followed by 8
  // characters.
  if (ansi.GetLength() < 1 || ansi.GetLength() > 254) return false;
  unsigned char name[256] = {static_cast<unsigned char>(ansi.GetLength())};
  memcpy(name + 1, ansi.GetString(), ansi.GetLength());
  qt::FSSpec spec{};
  m_qt->FSMakeFSSpec(0, 0, name, &spec);
  short reference = 0;
  if (m_qt->OpenMovieFile(&spec, &reference, 1) != 0) return false;
  if (m_qt->NewMovieFromFile(&m_movie, reference, nullptr, nullptr, qt::newMovieActive, nullptr) != 0)
    m_movie = nullptr;
  m_qt->CloseMovieFile(reference);
  return m_movie != nullptr;
}

bool CQuicktimeWindow::OpenMovie(const CStringW& path) {
  CloseMovie();
  if (!m_presenter) m_qt->SetGWorld(m_qt->GetNativeWindowPort(m_hWnd), nullptr);
  int scheme = path.Find(L"://");
  bool opened = scheme > 0 ? OpenAddress(path) : OpenFile(path);
  if (!opened) {
    m_movie = nullptr;
    return false;
  }

  qt::Rect box{};
  m_qt->GetMovieBox(m_movie, &box);
  // Moves the picture to the origin and keeps its size: top 10, left 20, bottom 250, right 340
  // becomes 320 by 240 at 0, 0.
  qt::Rect origin{0, 0, static_cast<short>(box.bottom - box.top), static_cast<short>(box.right - box.left)};
  m_qt->SetMovieBox(m_movie, &origin);
  m_width = origin.right > 0 ? origin.right : 0;
  m_height = origin.bottom > 0 ? origin.bottom : 0;

  if (!m_presenter)
    m_controller = m_qt->NewMovieController(m_movie, &origin, qt::mcTopLeftMovie | qt::mcNotVisible);
  else if (m_width > 0 && m_height > 0 && m_width <= kMaxPictureSide && m_height <= kMaxPictureSide)
    MakeOffscreenWorld();
  return true;
}

void CQuicktimeWindow::MakeOffscreenWorld() {
  m_qt->SetMovieDrawingCompleteProc(m_movie, qt::movieDrawingCallWhenChanged, &DrawingComplete,
                                    reinterpret_cast<long>(this));
  // Compatible with the screen: the hidden movie window's own DC is never needed for a DIB section.
  m_memoryDc = ::CreateCompatibleDC(nullptr);

  // With BI_BITFIELDS the three colour masks are read from directly behind the header, so they
  // must stay next to it.
  struct {
    BITMAPINFOHEADER header;
    DWORD masks[3];
  } info{};
  info.header.biSize = sizeof(info.header);
  info.header.biWidth = m_width;
  // A negative height makes the bitmap top-down, with the first row in memory at the top.
  info.header.biHeight = -m_height;
  info.header.biPlanes = 1;
  info.header.biBitCount = 32;
  info.header.biCompression = BI_BITFIELDS;
  info.masks[0] = 0xFF0000;
  info.masks[1] = 0xFF00;
  info.masks[2] = 0xFF;
  void* bits = nullptr;
  m_dib = ::CreateDIBSection(m_memoryDc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!m_dib) return;
  // The world is built on the bitmap itself, so what QuickTime draws can be handed on without a
  // copy here.
  if (m_qt->NewGWorldFromHBITMAP(&m_world, nullptr, nullptr, 0, m_dib, m_memoryDc) != 0) m_world = nullptr;
  if (m_world) m_qt->SetMovieGWorld(m_movie, m_world, m_qt->GetGWorldDevice(m_world));

  BITMAP bitmap{};
  ::GetObjectW(m_dib, sizeof(bitmap), &bitmap);
  CComQIPtr<IQTVideoSurface> surface = m_presenter;
  if (surface) surface->SetFrameFormat(bitmap);
}

qt::OSErr CQuicktimeWindow::DrawingComplete(qt::Movie, long refcon) {
  auto* self = reinterpret_cast<CQuicktimeWindow*>(refcon);
  if (!self || !self->m_dib || !self->m_presenter) return 0;
  CComQIPtr<IQTVideoSurface> surface = self->m_presenter;
  if (surface) {
    BITMAP bitmap{};
    ::GetObjectW(self->m_dib, sizeof(bitmap), &bitmap);
    surface->DrawFrame(bitmap);
  }
  return 0;
}

}  // namespace DSObjects
