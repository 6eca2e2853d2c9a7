// Reference counting of the smart pointers and the automation string and variant.
#include <atl.h>
#include <gtest/gtest.h>

namespace {

// A COM object that counts its references and answers IUnknown and IDispatch-less IPersist.
class CountedObject : public IPersist {
 public:
  // Starts at 1 for the test's own reference, so a balanced scope brings it back to 1.
  ULONG refs = 1;
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IPersist) {
      *out = static_cast<IPersist*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Only counts and never deletes, because the tests keep these objects on the stack and read refs
  // afterwards.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP GetClassID(CLSID* id) override {
    *id = CLSID_NULL;
    return S_OK;
  }
};

TEST(ComPtr, CountsReferencesThroughCopiesMovesAndRelease) {
  CountedObject object;
  {
    CComPtr<IPersist> a(&object);
    EXPECT_EQ(object.refs, 2u);
    CComPtr<IPersist> b = a;
    EXPECT_EQ(object.refs, 3u);
    // A move hands b's reference to c, so the count stays at 3 and b is left null.
    CComPtr<IPersist> c = std::move(b);
    EXPECT_EQ(object.refs, 3u);
    EXPECT_EQ(b.p, nullptr);
    a = a;  // self-assignment keeps the count
    EXPECT_EQ(object.refs, 3u);
    c.Release();
    EXPECT_EQ(object.refs, 2u);
    // Detach gives up the pointer without releasing it and Attach takes it without adding a
    // reference, so the count holds at 2 through both.
    IPersist* raw = a.Detach();
    EXPECT_EQ(object.refs, 2u);
    a.Attach(raw);
    EXPECT_EQ(object.refs, 2u);
    IPersist* out = nullptr;
    a.CopyTo(&out);
    EXPECT_EQ(object.refs, 3u);
    // CopyTo added a reference for the raw pointer, which nothing releases automatically; without
    // this call the final count would be 2.
    out->Release();
  }
  EXPECT_EQ(object.refs, 1u);
}

TEST(ComPtr, AddressOfReleasesTheHeldObjectFirst) {
  CountedObject first, second;
  CComPtr<IPersist> p(&first);
  // Taking the address releases the held object, dropping first from 2 to 1, so that writing
  // through the slot does not leak it.
  IPersist** slot = &p;
  EXPECT_EQ(first.refs, 1u);
  *slot = &second;  // as an out parameter filled by a callee that added the reference
  // Raises second to 2 on behalf of p; p.Release() then brings it back to 1.
  second.AddRef();
  p.Release();
  EXPECT_EQ(second.refs, 1u);
}

TEST(ComPtr, QueryInterfacePointerTakesItsOwnReference) {
  CountedObject object;
  {
    CComPtr<IUnknown> unknown(static_cast<IUnknown*>(&object));
    CComQIPtr<IPersist> persist(unknown.p);
    ASSERT_NE(persist.p, nullptr);
    EXPECT_EQ(object.refs, 3u);
    // The failed query leaves the pointer null and adds no reference, so the count stays at 3: the
    // test's own, unknown and persist.
    CComQIPtr<IStream> stream(unknown.p);  // not offered
    EXPECT_EQ(stream.p, nullptr);
    EXPECT_TRUE(persist.IsEqualObject(unknown));
    EXPECT_EQ(object.refs, 3u);
    // Asking for IUnknown through another interface must give the same pointer, which is how COM
    // identity is compared. It is also the fourth reference.
    CComQIPtr<IUnknown> identity(persist.p);
    EXPECT_EQ(identity.p, static_cast<IUnknown*>(&object));
    EXPECT_EQ(object.refs, 4u);
  }
  EXPECT_EQ(object.refs, 1u);
}

TEST(ComBstr, CopiesAppendsAndHandsOver) {
  CComBSTR empty;
  EXPECT_EQ(empty.Length(), 0u);
  EXPECT_TRUE(empty == L"");
  CComBSTR text(L"가나");
  text.Append(L"다");
  EXPECT_EQ(text.Length(), 3u);
  EXPECT_STREQ(text, L"가나다");
  CComBSTR copy = text;
  // The copy must own a separate string, since both objects free theirs.
  EXPECT_NE(copy.m_str, text.m_str);
  // Detach passes ownership to the caller, which is why the test frees the string itself.
  BSTR owned = copy.Detach();
  EXPECT_EQ(copy.m_str, nullptr);
  EXPECT_EQ(SysStringLen(owned), 3u);
  SysFreeString(owned);
}

TEST(ComVariant, HoldsValuesAndCountsInterfaces) {
  CComVariant text(L"abc");
  EXPECT_EQ(text.vt, VT_BSTR);
  CComVariant number(42);
  EXPECT_EQ(number.vt, VT_I4);
  // Converts the variant in place: the integer 42 becomes the string "42", read from bstrVal.
  EXPECT_EQ(number.ChangeType(VT_BSTR), S_OK);
  EXPECT_STREQ(number.bstrVal, L"42");
  EXPECT_TRUE(CComVariant(true) == CComVariant(true));
  CountedObject object;
  {
    CComVariant held(static_cast<IUnknown*>(&object));
    EXPECT_EQ(object.refs, 2u);
    // Copying a variant that holds an interface adds a reference, taking the count from 2 to 3;
    // both are given back when the scope ends.
    CComVariant copy(held);
    EXPECT_EQ(object.refs, 3u);
  }
  EXPECT_EQ(object.refs, 1u);
}

}  // namespace
