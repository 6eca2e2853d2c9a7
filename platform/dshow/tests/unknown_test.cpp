// Reference counting, aggregation and the class factory.
#include <gtest/gtest.h>

#include "test_filters.h"

using namespace testfilters;

namespace {

// An outer object that aggregates one of our filters.
class Outer : public IUnknown {
 public:
  // Passing this as the outer object makes the filter's interfaces count on ref_. The inner
  // IUnknown kept here has a count of its own, which the destructor releases to destroy the
  // filter.
  explicit Outer(HRESULT* hr) {
    *hr = CreateComObject<TestSink>(this, IID_IUnknown, reinterpret_cast<void**>(&inner_));
  }
  virtual ~Outer() {
    if (inner_) inner_->Release();
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    // COM identity: whichever interface of the aggregate is asked for IUnknown, the answer must be
    // this one pointer. Everything else goes to the inner object, which adds its reference to
    // ref_.
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner_->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++ref_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG r = --ref_;
    if (r == 0) delete this;
    return r;
  }
  ULONG ref_ = 1;
  IUnknown* inner_ = nullptr;
};

TEST(Unknown, AggregatedFilterAnswersForItsOuterObject) {
  LONG before = CUnknown::ObjectsActive();
  HRESULT hr = E_FAIL;
  auto* outer = new Outer(&hr);
  ASSERT_EQ(S_OK, hr);

  IBaseFilter* filter = nullptr;
  ASSERT_EQ(S_OK, outer->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)));
  EXPECT_EQ(2u, outer->ref_);  // the reference went to the outer object
  IUnknown* identity = nullptr;
  ASSERT_EQ(S_OK, filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
  EXPECT_EQ(static_cast<IUnknown*>(outer), identity);
  identity->Release();

  // A pin counts on its filter, and so on the outer object.
  IEnumPins* pins = nullptr;
  ASSERT_EQ(S_OK, filter->EnumPins(&pins));
  IPin* pin = nullptr;
  ASSERT_EQ(S_OK, pins->Next(1, &pin, nullptr));
  pins->Release();
  // The enumerator is released first so that it cannot add to the count. What remains is one
  // reference from the test, one through filter and one through pin.
  EXPECT_EQ(3u, outer->ref_);
  pin->Release();
  filter->Release();
  EXPECT_EQ(1u, outer->ref_);
  outer->Release();
  // Back at the starting count, so the sink and the objects it created went away with the outer
  // object.
  EXPECT_EQ(before, CUnknown::ObjectsActive());
}

TEST(Unknown, AggregationHandsOutOnlyTheInnerUnknown) {
  HRESULT hr = E_FAIL;
  auto* outer = new Outer(&hr);
  // Starts as a non-null value so that the check below proves the failed call cleared it.
  void* ppv = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, CreateComObject<TestSink>(outer, IID_IBaseFilter, &ppv));
  EXPECT_EQ(nullptr, ppv);
  outer->Release();
}

TEST(Unknown, ClassFactoryCreatesObjectsAndCountsLocks) {
  LONG before = CUnknown::ObjectsActive();
  IClassFactory* factory = new CClassFactory<TestSink>();
  // A new factory starts with no references, so the test takes the first one; the Release at the
  // end then returns 0.
  factory->AddRef();
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)));
  CLSID clsid;
  EXPECT_EQ(S_OK, filter->GetClassID(&clsid));
  EXPECT_TRUE(clsid == CLSID_TestSink);
  IMediaSeeking* seeking = nullptr;
  EXPECT_EQ(S_OK, filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)));
  // Must be released before the filter, whose own Release is expected to return 0.
  seeking->Release();
  EXPECT_EQ(E_NOINTERFACE, filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&seeking)));
  EXPECT_EQ(0u, filter->Release());

  LONG locks = ClassFactoryServerLocks();
  factory->LockServer(TRUE);
  EXPECT_EQ(locks + 1, ClassFactoryServerLocks());
  factory->LockServer(FALSE);
  EXPECT_EQ(locks, ClassFactoryServerLocks());
  EXPECT_EQ(0u, factory->Release());
  EXPECT_EQ(before, CUnknown::ObjectsActive());
}

TEST(Unknown, PinEnumeratorNoticesChangedPins) {
  HRESULT hr = S_OK;
  auto* source = new TestSource(nullptr, &hr, 1);
  source->AddRef();
  IEnumPins* pins = nullptr;
  ASSERT_EQ(S_OK, source->EnumPins(&pins));
  // The stream adds itself to the source, which owns it from then on, so the pointer is not kept.
  // The enumerator was made before this and is now out of date until Reset.
  new TestStream(&hr, source, 1);  // a second pin
  IPin* pin = nullptr;
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pins->Next(1, &pin, nullptr));
  EXPECT_EQ(S_OK, pins->Reset());
  IPin* got[3] = {};
  ULONG fetched = 0;
  // Asks for more pins than there are: S_FALSE reports the shortfall, and fetched tells how many
  // entries of got hold a reference to release.
  EXPECT_EQ(S_FALSE, pins->Next(3, got, &fetched));
  EXPECT_EQ(2u, fetched);
  for (ULONG i = 0; i < fetched; ++i) {
    // Each pin is found again by its id.
    LPWSTR id = nullptr;
    ASSERT_EQ(S_OK, got[i]->QueryId(&id));
    IPin* found = nullptr;
    EXPECT_EQ(S_OK, source->FindPin(id, &found));
    EXPECT_EQ(got[i], found);
    // FindPin returned a reference of its own, separate from the one in got[i]; both must go for
    // the source to reach 0 below.
    found->Release();
    CoTaskMemFree(id);
    got[i]->Release();
  }
  pins->Release();
  EXPECT_EQ(0u, source->Release());
}

}  // namespace
