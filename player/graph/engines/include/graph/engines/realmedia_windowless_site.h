// The display site the RealMedia engine draws into when it plays without a window: a tree of rectangular
// sites with position, size, visibility and stacking place. Each frame is clipped to the uncovered part of
// its site, moved to root coordinates and handed in pieces to the output surface (the presenter's).
#pragma once

#include <graph/engines/realmedia_interfaces.h>

#include <dshow_base.h>

#include <vector>

namespace DSObjects {

class CRealMediaWindowlessSite : public CUnknown,
                                 public IRMASite,
                                 public IRMASite2,
                                 public IRMASiteWindowless,
                                 public IRMAVideoSurface {
 public:
  // A GDI region with its rectangles and bounds read back after every change.
  struct Region {
    HRGN gdi = nullptr;
    std::vector<RECT> rects;
    RECT bounds{};
    Region();
    ~Region();
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
    void Refresh();
    bool Equals(const Region& other) const;
  };

  CRealMediaWindowlessSite(HRESULT* result, IUnknown* context, CRealMediaWindowlessSite* parent = nullptr,
                           IUnknown* outer = nullptr);
  ~CRealMediaWindowlessSite() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // The root's destination for every frame of the tree.
  void SetOutputSurface(IRMAVideoSurface* surface);
  const Region* SiteRegion() const { return m_siteRegion; }
  const Region* VisibleRegion() const { return m_visibleRegion; }

  // IRMASite
  STDMETHODIMP AttachUser(IRMASiteUser* user) override;
  STDMETHODIMP DetachUser() override;
  STDMETHODIMP GetUser(IRMASiteUser*& user) override;
  STDMETHODIMP CreateChild(IRMASite*& child) override;
  STDMETHODIMP DestroyChild(IRMASite* child) override;
  STDMETHODIMP AttachWatcher(IRMASiteWatcher* watcher) override;
  STDMETHODIMP DetachWatcher() override;
  STDMETHODIMP SetPosition(PNxPoint position) override;
  STDMETHODIMP GetPosition(PNxPoint& position) override;
  STDMETHODIMP SetSize(PNxSize size) override;
  STDMETHODIMP GetSize(PNxSize& size) override;
  STDMETHODIMP DamageRect(PNxRect) override;
  STDMETHODIMP DamageRegion(void*) override;
  STDMETHODIMP ForceRedraw() override;
  // IRMASite2
  STDMETHODIMP UpdateSiteWindow(void*) override { return S_OK; }
  STDMETHODIMP ShowSite(BOOL show) override;
  STDMETHODIMP_(BOOL) IsSiteVisible() override;
  STDMETHODIMP SetZOrder(LONG place) override;
  STDMETHODIMP GetZOrder(LONG& place) override;
  STDMETHODIMP MoveSiteToTop() override;
  STDMETHODIMP GetVideoSurface(IRMAVideoSurface*& surface) override;
  STDMETHODIMP_(UINT) GetNumberOfChildSites() override { return static_cast<UINT>(m_children.size()); }
  STDMETHODIMP AddPassiveSiteWatcher(IRMAPassiveSiteWatcher* watcher) override;
  STDMETHODIMP RemovePassiveSiteWatcher(IRMAPassiveSiteWatcher* watcher) override;
  STDMETHODIMP SetCursor(HCURSOR, HCURSOR&) override { return E_NOTIMPL; }
  // IRMASiteWindowless
  STDMETHODIMP EventOccurred(PNxEvent*) override { return E_NOTIMPL; }
  STDMETHODIMP_(void*) GetParentWindow() override { return nullptr; }
  // IRMAVideoSurface
  STDMETHODIMP Blt(UCHAR* bits, RMABitmapInfoHeader* header, RMARect& destination, RMARect& source) override;
  STDMETHODIMP BeginOptimizedBlt(RMABitmapInfoHeader* header) override;
  STDMETHODIMP OptimizedBlt(UCHAR* bits, RMARect& destination, RMARect& source) override;
  STDMETHODIMP EndOptimizedBlt() override;
  STDMETHODIMP GetOptimizedFormat(ULONG& type) override;
  STDMETHODIMP GetPreferredFormat(ULONG& type) override;

 private:
  CRealMediaWindowlessSite* Root();
  POINT RootPosition() const;
  RECT RootRect() const;
  void RecomputeTree();
  void RecomputeRegions();

  CComPtr<IUnknown> m_context;
  CComPtr<IRMACommonClassFactory> m_classFactory;
  CComPtr<IRMAValues> m_properties;
  CComPtr<IRMASiteUser> m_user;
  CRealMediaWindowlessSite* m_parent;
  std::vector<CRealMediaWindowlessSite*> m_children;  // counted
  CComPtr<IRMASiteWatcher> m_watcher;
  std::vector<IRMAPassiveSiteWatcher*> m_passiveWatchers;  // counted
  PNxSize m_size{0, 0};
  PNxPoint m_position{0, 0};
  bool m_damaged = false;
  bool m_redrawing = false;
  bool m_visible = true;
  LONG m_zOrder = 0;
  Region* m_siteRegion = nullptr;
  Region* m_visibleRegion = nullptr;
  RMABitmapInfoHeader m_header{};
  CComPtr<IRMAVideoSurface> m_output;
};

}  // namespace DSObjects
