/*
 * Checks that a class built from two dual interfaces through WithoutLateBinding answers the four
 * IDispatch calls with E_NOTIMPL, whichever of the two interfaces the caller holds.
 */
#include <dsutil/without_late_binding.h>

#include <gtest/gtest.h>

namespace {

struct IFirstDual : public IDispatch {
  STDMETHOD(First)() = 0;
};
struct ISecondDual : public IDispatch {
  STDMETHOD(Second)() = 0;
};

class BothDuals : public WithoutLateBinding<IFirstDual, ISecondDual> {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The test keeps its object on the stack, so the counts are constant and no Release ever deletes
  // it.
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP First() override { return S_OK; }
  STDMETHODIMP Second() override { return S_OK; }
};

// Each interface has a table of its own; every one of them must refuse late binding.
TEST(WithoutLateBinding, EveryInterfaceRefusesLateBinding) {
  BothDuals object;
  // IDispatch is a base once per interface, so a direct conversion from BothDuals would be
  // ambiguous; going through each interface picks that interface's own table.
  IDispatch* const tables[] = {static_cast<IFirstDual*>(&object), static_cast<ISecondDual*>(&object)};
  for (IDispatch* dispatch : tables) {
    UINT count = 7;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), E_NOTIMPL);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), E_NOTIMPL);
    EXPECT_EQ(info, nullptr);
    LPOLESTR name = const_cast<LPOLESTR>(L"First");
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), E_NOTIMPL);
    DISPPARAMS none = {};
    EXPECT_EQ(dispatch->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              E_NOTIMPL);
  }
}

}  // namespace
