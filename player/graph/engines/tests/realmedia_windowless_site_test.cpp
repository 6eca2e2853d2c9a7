#include <graph/engines/realmedia_windowless_site.h>

#include <gtest/gtest.h>

#include <vector>

using DSObjects::CRealMediaWindowlessSite;

// Found by argument lookup, so it lives beside RECT.
static bool operator==(const RECT& a, const RECT& b) { return memcmp(&a, &b, sizeof(a)) == 0; }

namespace {

// Counted objects of the test that live on the stack: their references are not theirs to end.
#define STACK_IUNKNOWN(main_iid, main_type)                                         \
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {                   \
    if (iid != IID_IUnknown && iid != main_iid) return E_NOINTERFACE;              \
    *out = static_cast<main_type*>(this);                                          \
    return S_OK;                                                                   \
  }                                                                                \
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }                             \
  STDMETHODIMP_(ULONG) Release() override { return 1; }

// Serves as the non-null context that the constructor asks for, yet creates no object: the out
// pointer is nulled before the failure is returned, so a caller cannot pick up a stale value.
struct NoValues : IRMACommonClassFactory {
  STACK_IUNKNOWN(__uuidof(IRMACommonClassFactory), IRMACommonClassFactory)
  STDMETHODIMP CreateInstance(REFCLSID, void** object) override {
    *object = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP CreateInstanceAggregatable(REFCLSID, IUnknown*&, IUnknown*) override { return E_NOTIMPL; }
};

struct Surface : IRMAVideoSurface {
  STACK_IUNKNOWN(__uuidof(IRMAVideoSurface), IRMAVideoSurface)
  struct Piece {
    RMARect destination, source;
  };
  std::vector<Piece> pieces;
  STDMETHODIMP Blt(UCHAR*, RMABitmapInfoHeader*, RMARect& destination, RMARect& source) override {
    // The rectangles arrive by reference, so copies are stored for the test to read after Blt has
    // returned.
    pieces.push_back({destination, source});
    return S_OK;
  }
  STDMETHODIMP BeginOptimizedBlt(RMABitmapInfoHeader*) override { return S_OK; }
  STDMETHODIMP OptimizedBlt(UCHAR*, RMARect&, RMARect&) override { return S_OK; }
  STDMETHODIMP EndOptimizedBlt() override { return S_OK; }
  STDMETHODIMP GetOptimizedFormat(ULONG&) override { return S_OK; }
  STDMETHODIMP GetPreferredFormat(ULONG& type) override {
    type = 0x30323449;  // 'I420'
    return S_OK;
  }
};

struct User : IRMASiteUser {
  // The macro's main interface is IUnknown here, so a query for anything else gets E_NOINTERFACE.
  STACK_IUNKNOWN(IID_IUnknown, IRMASiteUser)
  std::vector<PNxEvent> events;
  STDMETHODIMP AttachSite(IRMASite*) override { return S_OK; }
  STDMETHODIMP DetachSite() override { return S_OK; }
  STDMETHODIMP HandleEvent(PNxEvent* event) override {
    // Stores a copy of the event, since the test looks at it after the call that sent it.
    events.push_back(*event);
    return S_OK;
  }
  STDMETHODIMP_(BOOL) NeedsWindowedSites() override { return FALSE; }
};

struct SizeWatcher : IRMAPassiveSiteWatcher {
  STACK_IUNKNOWN(__uuidof(IRMAPassiveSiteWatcher), IRMAPassiveSiteWatcher)
  int sizes = 0;
  STDMETHODIMP PositionChanged(PNxPoint*) override { return S_OK; }
  STDMETHODIMP SizeChanged(PNxSize*) override {
    ++sizes;
    return S_OK;
  }
};

RECT R(LONG l, LONG t, LONG r, LONG b) { return RECT{l, t, r, b}; }
// A null region and a region without rectangles both give an empty list, so tests need not tell
// them apart.
std::vector<RECT> Rects(const CRealMediaWindowlessSite::Region* region) {
  return region ? region->rects : std::vector<RECT>{};
}

class WindowlessSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts as a failure so that a constructor that forgets to report its result is noticed.
    HRESULT hr = E_FAIL;
    root_ = new CRealMediaWindowlessSite(&hr, &factory_);
    // The reference is taken before the assertion because TearDown runs even when SetUp fails, and
    // it releases the root unconditionally. The cast picks one of the site's several COM bases.
    static_cast<IRMASite*>(root_)->AddRef();
    ASSERT_EQ(hr, S_OK);
    root_->SetOutputSurface(&surface_);
  }
  void TearDown() override { static_cast<IRMASite*>(root_)->Release(); }
  // Returns a borrowed pointer: it stays usable only while the root holds the child, so it must
  // not be used after the child is destroyed.
  CRealMediaWindowlessSite* Child(LONG x, LONG y, LONG w, LONG h) {
    IRMASite* child = nullptr;
    EXPECT_EQ(root_->CreateChild(child), S_OK);
    child->SetPosition(PNxPoint{x, y});
    child->SetSize(PNxSize{w, h});
    child->Release();  // the root keeps its own reference
    return static_cast<CRealMediaWindowlessSite*>(child);
  }
  LONG Place(CRealMediaWindowlessSite* site) {
    // No test expects place -1, so a GetZOrder that leaves the value alone shows up as a mismatch.
    LONG place = -1;
    site->GetZOrder(place);
    return place;
  }
  NoValues factory_;
  Surface surface_;
  CRealMediaWindowlessSite* root_ = nullptr;
};

TEST(WindowlessSite, NeedsAContextWithAClassFactory) {
  HRESULT hr = S_OK;
  CComPtr<IRMASite> site = new CRealMediaWindowlessSite(&hr, nullptr);
  EXPECT_EQ(hr, E_POINTER);
}

TEST_F(WindowlessSiteTest, AChildIsClippedByItsParentAndCutOutOfIt) {
  root_->SetSize(PNxSize{80, 40});
  CRealMediaWindowlessSite* child = Child(10, 10, 100, 50);
  // The child reaches from (10,10) to (110,60) and is cut at the root's 80 by 40. What is left of
  // the root is a strip 10 high on top and one 10 wide at the left.
  EXPECT_EQ(Rects(child->SiteRegion()), std::vector<RECT>{R(10, 10, 80, 40)});
  EXPECT_EQ(Rects(root_->VisibleRegion()), (std::vector<RECT>{R(0, 0, 80, 10), R(0, 10, 10, 40)}));
  // Hidden, the child no longer covers the root.
  child->ShowSite(FALSE);
  EXPECT_EQ(Rects(child->SiteRegion()), std::vector<RECT>{});
  EXPECT_EQ(Rects(root_->VisibleRegion()), std::vector<RECT>{R(0, 0, 80, 40)});
}

TEST_F(WindowlessSiteTest, TheLowerOfTwoOverlappingSiblingsLosesTheOverlap) {
  root_->SetSize(PNxSize{200, 200});
  CRealMediaWindowlessSite* below = Child(0, 0, 100, 100);
  CRealMediaWindowlessSite* above = Child(50, 0, 100, 100);
  // Both siblings start at place 0. They share x from 50 to 100, which goes to the site with the
  // higher place, so the lower one keeps only 0 to 50.
  above->SetZOrder(1);
  root_->ShowSite(TRUE);
  EXPECT_EQ(Place(below), 0);
  EXPECT_EQ(Rects(below->SiteRegion()), std::vector<RECT>{R(0, 0, 50, 100)});
  EXPECT_EQ(Rects(above->SiteRegion()), std::vector<RECT>{R(50, 0, 150, 100)});
}

TEST_F(WindowlessSiteTest, StackingPlacesStayDistinct) {
  root_->SetSize(PNxSize{100, 100});
  CRealMediaWindowlessSite* a = Child(0, 0, 10, 10);
  CRealMediaWindowlessSite* b = Child(0, 0, 10, 10);
  CRealMediaWindowlessSite* c = Child(0, 0, 10, 10);
  // Every site starts at place 0.
  c->SetZOrder(-1);
  b->SetZOrder(1);
  // Place -1 sent c to the end, and b then took place 1 between a and c.
  ASSERT_EQ((std::vector<LONG>{Place(a), Place(b), Place(c)}), (std::vector<LONG>{0, 1, 2}));
  // Moving a from 0 to 2 shifts b and c down by one; moving it back shifts them up again.
  a->SetZOrder(2);
  EXPECT_EQ((std::vector<LONG>{Place(a), Place(b), Place(c)}), (std::vector<LONG>{2, 0, 1}));
  a->SetZOrder(0);
  EXPECT_EQ((std::vector<LONG>{Place(a), Place(b), Place(c)}), (std::vector<LONG>{0, 1, 2}));
  EXPECT_EQ(root_->SetZOrder(0), PNR_UNEXPECTED);
  LONG place = 0;
  EXPECT_EQ(root_->GetZOrder(place), PNR_UNEXPECTED);
  EXPECT_EQ(root_->MoveSiteToTop(), PNR_UNEXPECTED);
}

TEST_F(WindowlessSiteTest, AnEmptySizeChangesNothingAndTellsNobody) {
  SizeWatcher watcher;
  root_->AddPassiveSiteWatcher(&watcher);
  root_->SetSize(PNxSize{320, 240});
  // One zero dimension is enough for the size to be ignored: the width stays 320 and the watcher's
  // count stays at the one call from 320 by 240.
  root_->SetSize(PNxSize{0, 240});
  PNxSize size{};
  root_->GetSize(size);
  EXPECT_EQ(size.cx, 320);
  EXPECT_EQ(watcher.sizes, 1);
  EXPECT_EQ(root_->RemovePassiveSiteWatcher(&watcher), S_OK);
  EXPECT_EQ(root_->RemovePassiveSiteWatcher(&watcher), PNR_UNEXPECTED);
}

TEST_F(WindowlessSiteTest, AFrameReachesTheOutputInOnePiecePerVisibleRectangle) {
  root_->SetSize(PNxSize{100, 100});
  Child(40, 0, 20, 20);  // leaves the root's visible region in three rectangles
  // The child covers x 40 to 60 and y 0 to 20, which leaves a piece on its left, one on its right
  // and the full width below it.
  ASSERT_EQ(Rects(root_->VisibleRegion()).size(), 3u);
  RMABitmapInfoHeader header{};
  header.biSize = 52;
  header.biWidth = 50;
  header.biHeight = 50;
  header.biCompression = 0x30323449;
  RMARect destination{0, 0, 100, 100}, source{0, 0, 50, 50};
  EXPECT_EQ(root_->Blt(nullptr, &header, destination, source), S_OK);
  ASSERT_EQ(surface_.pieces.size(), 3u);
  // The 100 wide destination shows a 50 wide source, so the piece from 0 to 40 takes source
  // columns 0 to 20.
  EXPECT_EQ(surface_.pieces[0].destination.left, 0);
  EXPECT_EQ(surface_.pieces[0].destination.right, 40);
  EXPECT_EQ(surface_.pieces[0].source.right, 20);  // halved and rounded
  ULONG format = 0;
  // The surface's own GetOptimizedFormat writes nothing, so the value checked next has to be
  // supplied by the site.
  EXPECT_EQ(root_->GetOptimizedFormat(format), S_OK);
  EXPECT_EQ(format, 0x30323449u);
  EXPECT_EQ(root_->GetPreferredFormat(format), S_OK);
  RMARect empty{0, 0, 0, 0};
  EXPECT_EQ(root_->OptimizedBlt(nullptr, destination, empty), E_INVALIDARG);
}

TEST_F(WindowlessSiteTest, OnlyADamagedVisibleSiteAsksItsUserToRedraw) {
  User user;
  ASSERT_EQ(root_->AttachUser(&user), S_OK);
  EXPECT_EQ(root_->AttachUser(&user), PNR_UNEXPECTED);
  root_->ForceRedraw();
  EXPECT_TRUE(user.events.empty());
  root_->DamageRect(PNxRect{0, 0, 1, 1});
  root_->ForceRedraw();
  ASSERT_EQ(user.events.size(), 1u);
  EXPECT_EQ(user.events[0].event, RMA_SURFACE_UPDATE);
  // The event carries the site as a video surface; the cast matters because each COM base can have
  // its own address within the object.
  EXPECT_EQ(user.events[0].param1, static_cast<void*>(static_cast<IRMAVideoSurface*>(root_)));
  // The previous redraw used up the damage, so this one sends no second event.
  root_->ForceRedraw();
  EXPECT_EQ(user.events.size(), 1u);
  EXPECT_EQ(root_->DetachUser(), S_OK);
  EXPECT_EQ(root_->DetachUser(), PNR_UNEXPECTED);
}

TEST_F(WindowlessSiteTest, ChildrenAreDestroyedOnlyByTheirParent) {
  IRMASite* child = nullptr;
  ASSERT_EQ(root_->CreateChild(child), S_OK);
  EXPECT_EQ(root_->GetNumberOfChildSites(), 1u);
  EXPECT_EQ(root_->DestroyChild(static_cast<IRMASite*>(root_)), PNR_UNEXPECTED);
  EXPECT_EQ(root_->DestroyChild(child), S_OK);
  EXPECT_EQ(root_->GetNumberOfChildSites(), 0u);
  // CreateChild handed out a reference of its own, which DestroyChild does not end.
  child->Release();
}

}  // namespace
