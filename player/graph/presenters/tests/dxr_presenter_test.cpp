// The DXR presenter with a fake outside renderer of our own, and the outer VMR-9's size queries.
#include <graph/presenters/allocator_presenters.h>

#include <gtest/gtest.h>

#include "d3d9_test_device.h"
#include "dxr_allocator_presenter.h"
#include "outer_vmr9.h"

#include <d3d9.h>
#include <vmr9.h>

using namespace DSObjects;

namespace {

// COM knows this id only while a RegisteredFake lives; its constructor registers the factory under
// it and points the presenter's RendererClsid at it.
const CLSID kFakeRenderer = {0x5F0C1E2A, 0x7B3D, 0x4C11, {0x9A, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

// The outside renderer's part the presenter relies on: it takes one callback.
class FakeRenderer : public CUnknown, public ISubRenderHost {
public:
    explicit FakeRenderer(LPUNKNOWN outer) : CUnknown(L"fake renderer", outer) {}
    // The public IUnknown goes to the outer object when there is one, so a reference taken through
    // ISubRenderHost counts on the outer, not on this object.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == __uuidof(ISubRenderHost)) return GetInterface(static_cast<ISubRenderHost*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP AttachCallback(ISubRenderCallback* cb) override {
        // The CComPtr takes its own reference, so the callback object can still be called after
        // the presenter is released.
        callback = cb;
        return S_OK;
    }
    // Static because the renderer is created through COM and the tests hold no pointer to the
    // instance; it also outlives that instance, so ~RegisteredFake has to empty it.
    static CComPtr<ISubRenderCallback> callback;
};
CComPtr<ISubRenderCallback> FakeRenderer::callback;

class FakeFactory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants because the factory is a member of RegisteredFake and lives exactly
    // as long as it; QueryInterface can therefore hand out the pointer without counting.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        // COM's aggregation rule: an outer object may ask only for IUnknown, because it needs the
        // inner object's own, non-delegating one.
        if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        auto* r = new FakeRenderer(outer);
        // A CUnknown starts at zero references. This temporary one makes the count go 0, 1, 2, 1
        // when the query succeeds, leaving the caller's; when it fails, 0, 1, 0, and the last
        // release deletes the object.
        r->NonDelegatingAddRef();
        HRESULT hr = r->NonDelegatingQueryInterface(riid, ppv);
        r->NonDelegatingRelease();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

struct RegisteredFake {
    RegisteredFake() {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoRegisterClassObject(kFakeRenderer, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        CDXRAllocatorPresenter::RendererClsid = kFakeRenderer;
    }
    ~RegisteredFake() {
        CoRevokeClassObject(cookie);
        // RendererClsid is shared by all presenters, so it must not keep naming the fake once the
        // class is revoked.
        CDXRAllocatorPresenter::RendererClsid = CLSID_DXRRenderer;
        FakeRenderer::callback.Release();
    }
    FakeFactory factory;
    DWORD cookie = 0;
};

}  // namespace

TEST(DXRPresenter, WithoutTheOutsideRendererNoFilterIsMade) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    TestD3D9Device t;
    CComPtr<ISubPicAllocatorPresenter> p;
    ASSERT_EQ(CreateDX9AllocatorPresenter(CLSID_DXRAllocatorPresenter, t.window, {}, &p), S_OK);
    CComPtr<IUnknown> renderer;
    EXPECT_EQ(p->CreateRendererFilter(&renderer), E_FAIL);
    EXPECT_FALSE(p->PaintFrame(true));
    EXPECT_EQ(p->QueryVideoSize(true).cx, 0);
}

TEST(DXRPresenter, CallbacksBlendIntoTheRenderersDeviceAndEndWithThePresenter) {
    // Declared first so that it is destroyed last, after the presenter and the device.
    RegisteredFake fake;
    TestD3D9Device t;
    ASSERT_TRUE(t.device);
    CComPtr<ISubPicAllocatorPresenter> p;
    ASSERT_EQ(CreateDX9AllocatorPresenter(CLSID_DXRAllocatorPresenter, t.window, {}, &p), S_OK);
    CComPtr<IUnknown> renderer;
    ASSERT_EQ(p->CreateRendererFilter(&renderer), S_OK);
    CComPtr<IUnknown> again;
    // One presenter makes one renderer; a second request is refused.
    EXPECT_EQ(p->CreateRendererFilter(&again), E_UNEXPECTED);
    CComPtr<ISubRenderHost> host;  // the renderer answers through the presenter
    EXPECT_EQ(p->QueryInterface(__uuidof(ISubRenderHost), reinterpret_cast<void**>(&host)), S_OK);
    // A reference left here could keep the objects alive past the releases below.
    host.Release();
    ASSERT_TRUE(FakeRenderer::callback);
    EXPECT_EQ(p->QueryVideoSize(false).cx, 0);  // no size before the renderer knows one

    EXPECT_EQ(FakeRenderer::callback->AttachDevice(t.device), S_OK);
    EXPECT_EQ(FakeRenderer::callback->RenderSubtitles(0, 0, 0, 320, 240, 320, 240), S_OK);

    // Both references must go before the last two calls. The static pointer still keeps the
    // callback object itself alive, so the calls reach a valid object that answers E_UNEXPECTED.
    renderer.Release();
    p.Release();
    EXPECT_EQ(FakeRenderer::callback->AttachDevice(t.device), E_UNEXPECTED);
    EXPECT_EQ(FakeRenderer::callback->RenderSubtitles(0, 0, 0, 1, 1, 1, 1), E_UNEXPECTED);
}

TEST(OuterVMR9, SizeQueriesFailBeforeTheRendererKnowsAFormat) {
    // The -1 shows that a failed call leaves the output untouched. In the good case 480 * 4 / 3
    // gives 640.
    LONG width = -1;
    EXPECT_EQ(AspectCorrectedWidth(480, 0, 0, &width), VFW_E_NOT_CONNECTED);  // no division by the unknown aspect
    EXPECT_EQ(width, -1);
    EXPECT_EQ(AspectCorrectedWidth(480, 4, 3, &width), S_OK);
    EXPECT_EQ(width, 640);

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    TestD3D9Device t;
    HRESULT hr = E_FAIL;
    CComPtr<ISubPicAllocatorPresenter> p;
    ASSERT_EQ(CreateDX9AllocatorPresenter(CLSID_VMR9AllocatorPresenter, t.window, {}, &p), S_OK);
    CComPtr<COuterVMR9> outer = new COuterVMR9(L"outer", nullptr);
    ASSERT_TRUE(outer->HasInner());
    CComPtr<IVMRFilterConfig9> config;
    outer->NonDelegatingQueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config));
    ASSERT_TRUE(config);
    config->SetRenderingMode(VMR9Mode_Renderless);
    LONG w = -1, h = -1;
    hr = outer->GetVideoSize(&w, &h);
    EXPECT_TRUE(FAILED(hr));  // the aspect is 0:0 before the first format: no division by it
    // This query would fail without a format anyway, so the exact code matters: the null pointer
    // is reported ahead of the missing size.
    EXPECT_EQ(outer->GetVideoSize(nullptr, &h), E_POINTER);
    IUnknown* unknown = nullptr;
    EXPECT_EQ(outer->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // A raw pointer, so the reference from the query is given back by hand.
    unknown->Release();
}
