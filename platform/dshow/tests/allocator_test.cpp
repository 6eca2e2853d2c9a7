// Our own memory allocator and its samples.
#include <gtest/gtest.h>

#include <thread>

#include <dshow_base.h>

namespace {

// Both pointers name one allocator, but only the query in SetUp takes a reference, so object must
// not be deleted or released by itself. TearDown expects that reference to be the last: a test
// that keeps a sample, which holds the allocator too, fails there.
struct AllocatorFixture : ::testing::Test {
  void SetUp() override {
    HRESULT hr = S_OK;
    object = new CMemAllocator(L"test", nullptr, &hr);
    ASSERT_EQ(S_OK, object->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&allocator)));
  }
  void TearDown() override { EXPECT_EQ(0u, allocator->Release()); }

  void Configure(LONG count, LONG size, LONG align = 1, LONG prefix = 0) {
    ALLOCATOR_PROPERTIES want = {count, size, align, prefix}, got = {};
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_EQ(S_OK, allocator->SetProperties(&want, &got));
  }

  CMemAllocator* object = nullptr;
  IMemAllocator* allocator = nullptr;
};

TEST_F(AllocatorFixture, PropertiesAreAlignedAndCheckedOnce) {
  ALLOCATOR_PROPERTIES want = {2, 100, 3, 0}, got = {};
  // An alignment of 3 is refused; the same request with 16 is granted below.
  EXPECT_EQ(VFW_E_BADALIGN, allocator->SetProperties(&want, &got));
  want.cbAlign = 16;
  want.cbPrefix = 4;
  ASSERT_EQ(S_OK, allocator->SetProperties(&want, &got));
  // Granted as asked, so that "granted differs from asked" means a refusal.
  EXPECT_EQ(100, got.cbBuffer);
  EXPECT_EQ(4, got.cbPrefix);
  EXPECT_EQ(16, got.cbAlign);
  IMediaSample* sample = nullptr;
  // Fails at once although no AM_GBF_NOWAIT is given: before Commit there is no buffer to wait
  // for.
  EXPECT_EQ(VFW_E_NOT_COMMITTED, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
  ASSERT_EQ(S_OK, allocator->Commit());
  EXPECT_EQ(VFW_E_ALREADY_COMMITTED, allocator->SetProperties(&want, &got));
  // Every buffer, prefix included, starts on the alignment.
  IMediaSample* other = nullptr;
  ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
  ASSERT_EQ(S_OK, allocator->GetBuffer(&other, nullptr, nullptr, 0));
  for (IMediaSample* s : {sample, other}) {
    BYTE* data = nullptr;
    s->GetPointer(&data);
    // GetPointer returns the address behind the 4 prefix bytes, so the aligned start lies 4 lower:
    // data at an address ending in 0x14 belongs to a buffer starting at 0x10.
    EXPECT_EQ(0u, (reinterpret_cast<ULONG_PTR>(data) - 4) % 16);
    EXPECT_EQ(100, s->GetSize());
  }
  other->Release();
  // One sample is still out, so even after Decommit the properties stay locked; they can change
  // once it is back.
  allocator->Decommit();
  EXPECT_EQ(VFW_E_BUFFERS_OUTSTANDING, allocator->SetProperties(&want, &got));
  sample->Release();
  EXPECT_EQ(S_OK, allocator->SetProperties(&want, &got));
}

TEST_F(AllocatorFixture, SamplesCarryTimesAndFlagsAndComeBackClean) {
  // With a single buffer the second GetBuffer has to hand out the same memory again, which is what
  // makes the checks for leftover state at the end meaningful.
  Configure(1, 64);
  ASSERT_EQ(S_OK, allocator->Commit());
  IMediaSample* sample = nullptr;
  ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
  REFERENCE_TIME start = 10, stop = 20, s = 0, e = 0;
  EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, sample->GetTime(&s, &e));
  // A start without a stop is a valid state of its own, reported by a success code other than
  // S_OK.
  sample->SetTime(&start, nullptr);
  EXPECT_EQ(VFW_S_NO_STOP_TIME, sample->GetTime(&s, &e));
  sample->SetTime(&start, &stop);
  EXPECT_EQ(S_OK, sample->GetTime(&s, &e));
  EXPECT_EQ(10, s);
  EXPECT_EQ(20, e);
  sample->SetSyncPoint(TRUE);
  sample->SetDiscontinuity(TRUE);
  // One byte more than the 64 of the buffer is refused.
  EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, sample->SetActualDataLength(65));
  EXPECT_EQ(S_OK, sample->SetActualDataLength(10));
  AM_MEDIA_TYPE* type = nullptr;
  EXPECT_EQ(S_FALSE, sample->GetMediaType(&type));
  CMediaType video(&MEDIATYPE_Video);
  sample->SetMediaType(&video);
  ASSERT_EQ(S_OK, sample->GetMediaType(&type));
  EXPECT_TRUE(type->majortype == MEDIATYPE_Video);
  // GetMediaType hands out a copy that the caller has to free.
  DeleteMediaType(type);
  AM_SAMPLE2_PROPERTIES props = {};
  IMediaSample2* sample2 = nullptr;
  ASSERT_EQ(S_OK, sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)));
  ASSERT_EQ(S_OK, sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)));
  // Each flag comes from a call above: sync point, discontinuity, start, stop and media type.
  EXPECT_EQ(DWORD(AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID |
                  AM_SAMPLE_TYPECHANGED),
            props.dwSampleFlags);
  EXPECT_EQ(10, props.lActual);
  sample2->Release();
  sample->Release();

  ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
  EXPECT_EQ(S_FALSE, sample->IsSyncPoint());
  EXPECT_EQ(S_FALSE, sample->IsDiscontinuity());
  EXPECT_EQ(S_FALSE, sample->GetMediaType(&type));
  // The length is back at the full buffer size, not at the 10 set before the release.
  EXPECT_EQ(64, sample->GetActualDataLength());
  sample->Release();
}

TEST_F(AllocatorFixture, WaitingForABufferEndsOnReleaseOrDecommit) {
  Configure(1, 16);
  ASSERT_EQ(S_OK, allocator->Commit());
  IMediaSample* held = nullptr;
  ASSERT_EQ(S_OK, allocator->GetBuffer(&held, nullptr, nullptr, 0));
  IMediaSample* other = nullptr;
  // The only buffer is held, so a call that may not wait reports a timeout.
  EXPECT_EQ(VFW_E_TIMEOUT, allocator->GetBuffer(&other, nullptr, nullptr, AM_GBF_NOWAIT));

  // Written by the threads and read only after join, which orders the accesses, so no lock is
  // needed.
  HRESULT waited = E_FAIL;
  std::thread waiter([&] {
    IMediaSample* s = nullptr;
    waited = allocator->GetBuffer(&s, nullptr, nullptr, 0);
    if (s) s->Release();
  });
  // Gives the thread time to block in GetBuffer. Should it start later, it finds the buffer free
  // and the result is the same; only the waiting path is then not exercised.
  Sleep(50);
  held->Release();
  waiter.join();
  EXPECT_EQ(S_OK, waited);

  ASSERT_EQ(S_OK, allocator->GetBuffer(&held, nullptr, nullptr, 0));
  std::thread blocked([&] {
    IMediaSample* s = nullptr;
    waited = allocator->GetBuffer(&s, nullptr, nullptr, 0);
  });
  Sleep(50);
  // The buffer is still held, so only Decommit can end this wait. Without that wake-up join would
  // hang.
  allocator->Decommit();
  blocked.join();
  EXPECT_EQ(VFW_E_NOT_COMMITTED, waited);
  held->Release();
  LONG free = 0;
  IMemAllocatorCallbackTemp* callback = nullptr;
  ASSERT_EQ(S_OK, allocator->QueryInterface(IID_IMemAllocatorCallbackTemp, reinterpret_cast<void**>(&callback)));
  // The buffer that came back after Decommit counts as free again.
  EXPECT_EQ(S_OK, callback->GetFreeCount(&free));
  EXPECT_EQ(1, free);
  callback->Release();
}

TEST_F(AllocatorFixture, OutstandingSampleKeepsTheAllocatorAlive) {
  Configure(2, 16);
  ASSERT_EQ(S_OK, allocator->Commit());
  IMediaSample* sample = nullptr;
  ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
  // Release returns the remaining count, so the pair reads it without changing it: 1 of the
  // fixture, 1 of the sample and 1 added make 3, and 2 are left.
  allocator->AddRef();
  EXPECT_EQ(2u, allocator->Release());  // ours and the sample's
  allocator->Decommit();
  // Drops the sample's reference, so that the Release in TearDown reaches 0.
  sample->Release();
}

// An object that aggregates our allocator as a member it deletes itself, so
// that every reference is the owner's.
class AllocatorOwner : public IUnknown {
 public:
  explicit AllocatorOwner(bool* destroyed) : destroyed_(destroyed) {
    HRESULT hr = S_OK;
    inner_ = new CMemAllocator(L"aggregated", this, &hr);
  }
  virtual ~AllocatorOwner() {
    // Deleted directly, not released: the inner object's own count is never used, since its
    // interfaces count on this owner.
    delete inner_;
    *destroyed_ = true;
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    // The non-delegating query is needed here; the ordinary one would come back to this method and
    // recurse without end.
    return inner_->NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&ref_)); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG r = InterlockedDecrement(&ref_);
    if (r == 0) delete this;
    // r is a local copy, so nothing of the deleted object is read.
    return ULONG(r);
  }
  // Starts at 1 for the creator, unlike the 0 of CUnknown. Public so that the test can read it.
  LONG ref_ = 1;

 private:
  CMemAllocator* inner_;
  bool* destroyed_;
};

TEST(AggregatedAllocator, SamplesCountOnTheOwner) {
  LONG before = CUnknown::ObjectsActive();
  bool destroyed = false;
  auto* owner = new AllocatorOwner(&destroyed);
  IMemAllocator* allocator = nullptr;
  ASSERT_EQ(S_OK, owner->QueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&allocator)));
  // One reference of the creator and one of the allocator interface.
  EXPECT_EQ(2, owner->ref_);
  ALLOCATOR_PROPERTIES want = {2, 16, 1, 0}, got = {};
  ASSERT_EQ(S_OK, allocator->SetProperties(&want, &got));
  ASSERT_EQ(S_OK, allocator->Commit());
  IMediaSample* first = nullptr;
  IMediaSample* second = nullptr;
  ASSERT_EQ(S_OK, allocator->GetBuffer(&first, nullptr, nullptr, 0));
  ASSERT_EQ(3, owner->ref_);  // the sample holds the owner
  ASSERT_EQ(S_OK, allocator->GetBuffer(&second, nullptr, nullptr, 0));

  // The first sample back leaves the allocator whole.
  first->Release();
  // The creator, the allocator interface and the second sample remain.
  EXPECT_EQ(3, owner->ref_);
  // Only the allocator is counted: the owner does not derive from CUnknown, and the samples out at
  // this point add nothing.
  EXPECT_EQ(before + 1, CUnknown::ObjectsActive());

  // With the owner's own references gone, the outstanding sample keeps it alive.
  allocator->Decommit();
  allocator->Release();
  owner->Release();
  EXPECT_FALSE(destroyed);
  // The last reference goes here, so this one call destroys the owner and, through its destructor,
  // the allocator that the sample came from.
  second->Release();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(before, CUnknown::ObjectsActive());
}

}  // namespace
