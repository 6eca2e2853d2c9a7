/*
 * Keeps a tree of rectangular drawing sites that have no window of their own and clips what each
 * one draws to the area it owns. Moving, resizing or showing a site recomputes the regions of the
 * whole tree from the root down, and a damaged site whose visible region changed asks its user to
 * repaint. The user draws back through the site's own surface: BeginOptimizedBlt stores the bitmap
 * header, then OptimizedBlt cuts the picture into visible pieces and sends them to the root's
 * output surface. A parent holds a reference on each child and clears the child's parent pointer
 * when it lets go.
 */
#include <graph/engines/realmedia_windowless_site.h>

#include <algorithm>

namespace DSObjects {

// m_header is compared and copied as raw bytes and handed on by pointer, so a change in packing or
// member size must stop the build.
static_assert(sizeof(RMABitmapInfoHeader) == 52, "the engine's bitmap header is 52 bytes");

CRealMediaWindowlessSite::Region::Region() : gdi(::CreateRectRgn(0, 0, 0, 0)) {}
CRealMediaWindowlessSite::Region::~Region() {
  if (gdi) ::DeleteObject(gdi);
}

// Copies the GDI region into a plain rectangle list that OptimizedBlt can walk. It must run again
// after each change to gdi, because rects and bounds do not follow it. On failure both stay empty.
void CRealMediaWindowlessSite::Region::Refresh() {
  rects.clear();
  bounds = RECT{};
  // The first call only asks for the size: two rectangles need 32 + 2 * 16 = 64 bytes, and an
  // empty region gives just the 32-byte header.
  DWORD size = gdi ? ::GetRegionData(gdi, 0, nullptr) : 0;
  if (size < sizeof(RGNDATAHEADER)) return;
  std::vector<BYTE> data(size);
  auto* region = reinterpret_cast<RGNDATA*>(data.data());
  if (!::GetRegionData(gdi, size, region)) return;
  // The count is trusted only as far as the data GDI wrote reaches.
  DWORD count = std::min<DWORD>(region->rdh.nCount, (size - sizeof(RGNDATAHEADER)) / sizeof(RECT));
  const RECT* first = reinterpret_cast<const RECT*>(region->Buffer);
  rects.assign(first, first + count);
  bounds = region->rdh.rcBound;
}

bool CRealMediaWindowlessSite::Region::Equals(const Region& other) const {
  return ::EqualRgn(gdi, other.gdi) && memcmp(&bounds, &other.bounds, sizeof(bounds)) == 0;
}

// The result stays E_POINTER when the context is null or has no class factory. It does not depend
// on the values object, so NonDelegatingQueryInterface tests m_properties before using it.
CRealMediaWindowlessSite::CRealMediaWindowlessSite(HRESULT* result, IUnknown* context,
                                                   CRealMediaWindowlessSite* parent, IUnknown* outer)
    : CUnknown(nullptr, outer), m_context(context), m_parent(parent) {
  HRESULT hr = E_POINTER;
  if (context) m_classFactory = CComQIPtr<IRMACommonClassFactory>(context);
  if (m_classFactory) {
    m_classFactory->CreateInstance(CLSID_IRMAValues, reinterpret_cast<void**>(&m_properties));
    hr = S_OK;
  }
  if (result) *result = hr;
}

CRealMediaWindowlessSite::~CRealMediaWindowlessSite() {
  // Others may still hold a child, so its parent pointer is cleared before the release; otherwise
  // Root and RootPosition would walk into a destroyed site.
  for (CRealMediaWindowlessSite* child : m_children) {
    child->m_parent = nullptr;
    static_cast<IRMASite*>(child)->Release();
  }
  delete m_siteRegion;
  delete m_visibleRegion;
  m_output.Release();
  for (IRMAPassiveSiteWatcher* watcher : m_passiveWatchers) watcher->Release();
  m_watcher.Release();
  m_user.Release();
  m_properties.Release();
  m_context.Release();
  m_classFactory.Release();
}

STDMETHODIMP CRealMediaWindowlessSite::NonDelegatingQueryInterface(REFIID iid, void** object) {
  CheckPointer(object, E_POINTER);
  if (iid == __uuidof(IRMASite)) return GetInterface(static_cast<IRMASite*>(this), object);
  if (iid == __uuidof(IRMASite2)) return GetInterface(static_cast<IRMASite2*>(this), object);
  if (iid == __uuidof(IRMASiteWindowless)) return GetInterface(static_cast<IRMASiteWindowless*>(this), object);
  if (iid == __uuidof(IRMAVideoSurface)) return GetInterface(static_cast<IRMAVideoSurface*>(this), object);
  // Unknown interfaces are tried on the values object. IID_IUnknown is held back from it, or
  // callers would get that object's identity instead of the site's.
  if (iid != IID_IUnknown && m_properties && SUCCEEDED(m_properties->QueryInterface(iid, object))) return S_OK;
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// Drawing reads the output from the root, so a surface set on a site with a parent is not used.
void CRealMediaWindowlessSite::SetOutputSurface(IRMAVideoSurface* surface) { m_output = surface; }

CRealMediaWindowlessSite* CRealMediaWindowlessSite::Root() {
  CRealMediaWindowlessSite* site = this;
  while (site->m_parent) site = site->m_parent;
  return site;
}

// Positions are relative to the parent, and the root's own position counts too: a root at (10, 10)
// with a child at (5, 20) puts the child at (15, 30).
POINT CRealMediaWindowlessSite::RootPosition() const {
  POINT p{0, 0};
  for (const CRealMediaWindowlessSite* site = this; site; site = site->m_parent) {
    p.x += site->m_position.x;
    p.y += site->m_position.y;
  }
  return p;
}

RECT CRealMediaWindowlessSite::RootRect() const {
  POINT p = RootPosition();
  return RECT{p.x, p.y, p.x + m_size.cx, p.y + m_size.cy};
}

// Every site before its children, children in list order.
void CRealMediaWindowlessSite::RecomputeTree() {
  // A child is clipped by its parent's m_siteRegion, so the parent must be done first.
  RecomputeRegions();
  for (CRealMediaWindowlessSite* child : m_children) child->RecomputeTree();
}

// Builds two regions in root coordinates: m_siteRegion is what the parent and higher siblings
// leave to this site, and m_visibleRegion is that area minus its visible children. A hidden site
// gets two empty regions.
void CRealMediaWindowlessSite::RecomputeRegions() {
  // The old region is kept until the new one is ready, so that the two can be compared.
  Region* old_visible = m_visibleRegion;
  delete m_siteRegion;
  m_siteRegion = new Region;
  m_visibleRegion = new Region;
  if (IsSiteVisible()) {
    RECT r = RootRect();
    ::SetRectRgn(m_siteRegion->gdi, r.left, r.top, r.right, r.bottom);
    if (m_parent) {
      if (m_parent->m_siteRegion) ::CombineRgn(m_siteRegion->gdi, m_siteRegion->gdi, m_parent->m_siteRegion->gdi, RGN_AND);
      for (CRealMediaWindowlessSite* sibling : m_parent->m_children) {
        // Only a visible sibling with a higher z-order covers this site. With A at (0, 0) and B at
        // (50, 0), both 100 by 100 and B higher, A keeps x from 0 to 50 and B loses nothing to A.
        if (sibling == this || sibling->m_zOrder <= m_zOrder || !sibling->IsSiteVisible()) continue;
        RECT s = sibling->RootRect();
        HRGN cover = ::CreateRectRgn(s.left, s.top, s.right, s.bottom);
        ::CombineRgn(m_siteRegion->gdi, m_siteRegion->gdi, cover, RGN_DIFF);
        ::DeleteObject(cover);
      }
    }
    ::CombineRgn(m_visibleRegion->gdi, m_siteRegion->gdi, nullptr, RGN_COPY);
    // Children paint their own rectangles, so the parent must not draw over them.
    for (CRealMediaWindowlessSite* child : m_children) {
      if (!child->IsSiteVisible()) continue;
      RECT c = child->RootRect();
      HRGN cover = ::CreateRectRgn(c.left, c.top, c.right, c.bottom);
      ::CombineRgn(m_visibleRegion->gdi, m_visibleRegion->gdi, cover, RGN_DIFF);
      ::DeleteObject(cover);
    }
  }
  m_siteRegion->Refresh();
  m_visibleRegion->Refresh();
  // The first computation has nothing to compare with and asks for no redraw. ForceRedraw comes
  // last because the user may draw at once, using the new rectangles.
  bool changed = old_visible && !old_visible->Equals(*m_visibleRegion);
  delete old_visible;
  if (changed) ForceRedraw();
}

STDMETHODIMP CRealMediaWindowlessSite::AttachUser(IRMASiteUser* user) {
  if (m_user) return PNR_UNEXPECTED;
  if (!user) return E_POINTER;
  // The user is stored only after it accepts the site, so a refusal leaves the site free for
  // another one.
  HRESULT hr = user->AttachSite(static_cast<IRMASite*>(this));
  if (FAILED(hr)) return hr;
  m_user = user;
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::DetachUser() {
  if (!m_user) return PNR_UNEXPECTED;
  HRESULT hr = m_user->DetachSite();
  // If the user refuses to detach, it stays attached.
  if (FAILED(hr)) return hr;
  m_user.Release();
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::GetUser(IRMASiteUser*& user) {
  if (!m_user) return PNR_UNEXPECTED;
  user = m_user;
  user->AddRef();
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::CreateChild(IRMASite*& child) {
  HRESULT hr = E_FAIL;
  auto* site = new (std::nothrow) CRealMediaWindowlessSite(&hr, m_context, this);
  if (!site) return E_FAIL;
  // CUnknown starts at zero references. This one belongs to m_children, and the AddRef further
  // down belongs to the caller; on failure, releasing it destroys the new site.
  static_cast<IRMASite*>(site)->AddRef();
  if (FAILED(hr)) {
    static_cast<IRMASite*>(site)->Release();
    return E_FAIL;
  }
  m_children.push_back(site);
  child = site;
  child->AddRef();
  return hr;
}

STDMETHODIMP CRealMediaWindowlessSite::DestroyChild(IRMASite* child) {
  for (auto it = m_children.begin(); it != m_children.end(); ++it) {
    if (static_cast<IRMASite*>(*it) != child) continue;
    CRealMediaWindowlessSite* site = *it;
    m_children.erase(it);
    // The caller may keep the child alive, and from here on it acts as a root of its own.
    site->m_parent = nullptr;
    static_cast<IRMASite*>(site)->Release();
    return S_OK;
  }
  return PNR_UNEXPECTED;
}

STDMETHODIMP CRealMediaWindowlessSite::AttachWatcher(IRMASiteWatcher* watcher) {
  if (m_watcher) return PNR_UNEXPECTED;
  if (!watcher) return E_POINTER;
  m_watcher = watcher;
  watcher->AttachSite(static_cast<IRMASite*>(this));
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::DetachWatcher() {
  if (!m_watcher) return PNR_UNEXPECTED;
  m_watcher->DetachSite();
  m_watcher.Release();
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::SetPosition(PNxPoint position) {
  if (m_watcher) {
    // The watcher is asked before anything changes and can veto the move; passive watchers are
    // only told afterwards.
    HRESULT hr = m_watcher->ChangingPosition(m_position, position);
    if (FAILED(hr)) return hr;
  }
  m_position = position;
  for (IRMAPassiveSiteWatcher* watcher : m_passiveWatchers) watcher->PositionChanged(&m_position);
  // A move shifts all descendants and can cover or uncover siblings, so the whole tree is
  // recomputed.
  Root()->RecomputeTree();
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::GetPosition(PNxPoint& position) {
  position = m_position;
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::SetSize(PNxSize size) {
  if (m_watcher) {
    HRESULT hr = m_watcher->ChangingSize(m_size, size);
    if (FAILED(hr)) return hr;
  }
  // An empty size is accepted but ignored: the old size stays and passive watchers hear nothing.
  if (size.cx == 0 || size.cy == 0) return S_OK;
  m_size = size;
  for (IRMAPassiveSiteWatcher* watcher : m_passiveWatchers) watcher->SizeChanged(&m_size);
  Root()->RecomputeTree();
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::GetSize(PNxSize& size) {
  size = m_size;
  return S_OK;
}

// Damage is a single flag for the whole site; the rectangle is not kept, and painting waits for
// ForceRedraw.
STDMETHODIMP CRealMediaWindowlessSite::DamageRect(PNxRect) {
  m_damaged = true;
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::DamageRegion(void*) {
  m_damaged = true;
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::ForceRedraw() {
  // The m_redrawing flag stops recursion when the user's handler causes another redraw request.
  if (m_redrawing || !m_damaged || !IsSiteVisible()) return S_OK;
  m_redrawing = true;
  if (m_user) {
    // The event carries this site's own surface, so what the user draws comes back through the
    // clipping in OptimizedBlt.
    PNxEvent event{RMA_SURFACE_UPDATE, nullptr, static_cast<IRMAVideoSurface*>(this), nullptr, 0, FALSE};
    m_user->HandleEvent(&event);
  }
  m_redrawing = false;
  m_damaged = false;
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::ShowSite(BOOL show) {
  m_visible = show != 0;
  Root()->RecomputeTree();
  return S_OK;
}

STDMETHODIMP_(BOOL) CRealMediaWindowlessSite::IsSiteVisible() {
  // A shown site still counts as hidden while any ancestor is hidden.
  return m_visible && (!m_parent || m_parent->IsSiteVisible());
}

// Higher places lie on top. The range is 0 to count - 1, where -1 or anything too large means the
// top and other negative values mean the bottom. A root has no siblings and is refused.
STDMETHODIMP CRealMediaWindowlessSite::SetZOrder(LONG place) {
  if (!m_parent) return PNR_UNEXPECTED;
  LONG count = static_cast<LONG>(m_parent->m_children.size());
  if (place == -1 || place >= count) place = count - 1;
  if (place < 0) place = 0;
  LONG old = m_zOrder;
  if (place == old) return S_OK;
  for (CRealMediaWindowlessSite* sibling : m_parent->m_children) {
    if (sibling == this) continue;
    // Siblings between the two places shift by one to close the gap. With places 0 to 3, moving 3
    // to 1 turns 1 and 2 into 2 and 3; moving 0 to 2 turns 1 and 2 into 0 and 1.
    if (place < old && sibling->m_zOrder >= place && sibling->m_zOrder <= old - 1) ++sibling->m_zOrder;
    if (place > old && sibling->m_zOrder >= old + 1 && sibling->m_zOrder <= place) --sibling->m_zOrder;
  }
  m_zOrder = place;
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::GetZOrder(LONG& place) {
  if (!m_parent) return PNR_UNEXPECTED;
  place = m_zOrder;
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::MoveSiteToTop() { return m_parent ? E_NOTIMPL : PNR_UNEXPECTED; }

STDMETHODIMP CRealMediaWindowlessSite::GetVideoSurface(IRMAVideoSurface*& surface) {
  surface = static_cast<IRMAVideoSurface*>(this);
  surface->AddRef();
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::AddPassiveSiteWatcher(IRMAPassiveSiteWatcher* watcher) {
  if (!watcher) return E_POINTER;
  watcher->AddRef();
  m_passiveWatchers.push_back(watcher);
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::RemovePassiveSiteWatcher(IRMAPassiveSiteWatcher* watcher) {
  // One entry goes per call, so a watcher added twice must be removed twice to give back both
  // references.
  auto it = std::find(m_passiveWatchers.begin(), m_passiveWatchers.end(), watcher);
  if (it == m_passiveWatchers.end()) return PNR_UNEXPECTED;
  m_passiveWatchers.erase(it);
  watcher->Release();
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::Blt(UCHAR* bits, RMABitmapInfoHeader* header, RMARect& destination,
                                           RMARect& source) {
  HRESULT hr = BeginOptimizedBlt(header);
  if (FAILED(hr)) return hr;
  return OptimizedBlt(bits, destination, source);
}

// The header stays in force for later OptimizedBlt calls until another one replaces it or
// EndOptimizedBlt clears it.
STDMETHODIMP CRealMediaWindowlessSite::BeginOptimizedBlt(RMABitmapInfoHeader* header) {
  if (!header) return E_POINTER;
  if (memcmp(header, &m_header, sizeof(m_header)) != 0) memcpy(&m_header, header, sizeof(m_header));
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::OptimizedBlt(UCHAR* bits, RMARect& destination, RMARect& source) {
  IRMAVideoSurface* output = Root()->m_output;
  // There are no regions to clip with before the first recompute of the tree.
  if (!output || !m_visibleRegion) return PNR_UNEXPECTED;
  LONG source_width = source.right - source.left, source_height = source.bottom - source.top;
  if (source_width <= 0 || source_height <= 0) return E_INVALIDARG;
  POINT root = RootPosition();
  RECT moved{destination.left + root.x, destination.top + root.y, destination.right + root.x,
             destination.bottom + root.y};
  // Scale is destination size over source size, so a 160 pixel source on a 320 pixel destination
  // gives 2.
  double sx = static_cast<double>(destination.right - destination.left) / source_width;
  double sy = static_cast<double>(destination.bottom - destination.top) / source_height;
  if (sx <= 0 || sy <= 0) return E_INVALIDARG;
  // Each visible rectangle becomes a separate blit; a fully covered site draws nothing and still
  // succeeds.
  for (const RECT& visible : m_visibleRegion->rects) {
    RECT piece;
    if (!::IntersectRect(&piece, &moved, &visible)) continue;
    RMARect target{piece.left, piece.top, piece.right, piece.bottom};
    // Maps the piece back to source pixels, rounded to nearest. With the site at x = 100, both
    // rectangles starting at 0 and a scale of 2, a piece from 100 to 260 reads source columns 0 to
    // 80.
    RMARect from{static_cast<LONG>((piece.left - root.x) / sx + 0.5), static_cast<LONG>((piece.top - root.y) / sy + 0.5),
                 static_cast<LONG>((piece.right - root.x) / sx + 0.5),
                 static_cast<LONG>((piece.bottom - root.y) / sy + 0.5)};
    output->Blt(bits, &m_header, target, from);
  }
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::EndOptimizedBlt() {
  m_header = RMABitmapInfoHeader{};
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::GetOptimizedFormat(ULONG& type) {
  type = m_header.biCompression;
  return S_OK;
}

STDMETHODIMP CRealMediaWindowlessSite::GetPreferredFormat(ULONG& type) {
  IRMAVideoSurface* output = Root()->m_output;
  if (!output) return PNR_UNEXPECTED;
  return output->GetPreferredFormat(type);
}

}  // namespace DSObjects
