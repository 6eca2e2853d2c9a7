// A windowed Direct3D 9 device on a hidden window of the virtual display, for tests that draw.
#pragma once

#include <d3d9.h>

#include <atl_com.h>

// Puts a Direct3D 9 device on a window that is never shown and reads single pixels back, so that a
// test can check what it drew. A failure to get the window, the Direct3D object or the device
// leaves `device` null, which a test checks before drawing.
struct TestD3D9Device {
    explicit TestD3D9Device(int w = 320, int h = 240) {
        window = CreateWindowExW(0, L"STATIC", L"d3d9", WS_POPUP, 0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
        d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
        if (!d3d || !window) return;
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = w;
        pp.BackBufferHeight = h;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.hDeviceWindow = window;
        pp.Windowed = TRUE;
        d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                          D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &device);
    }
    ~TestD3D9Device() {
        // The interfaces go before the window the device is bound to; left to the member
        // destructors, they would outlive it.
        device.Release();
        d3d.Release();
        DestroyWindow(window);
    }
    // The pixel at (x, y) of the render target, as X8R8G8B8.
    DWORD RenderTargetPixel(int x, int y) {
        CComPtr<IDirect3DSurface9> rt, copy;
        device->GetRenderTarget(0, &rt);
        D3DSURFACE_DESC d;
        rt->GetDesc(&d);
        // GetRenderTargetData needs a system-memory surface of the target's own size and format.
        device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        device->GetRenderTargetData(rt, copy);
        D3DLOCKED_RECT lr;
        copy->LockRect(&lr, nullptr, D3DLOCK_READONLY);
        // Pitch counts bytes and may exceed four per pixel, so the row is found in bytes first.
        const DWORD v = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(lr.pBits) + lr.Pitch * y)[x];
        copy->UnlockRect();
        return v & 0x00FFFFFF;
    }
    HWND window = nullptr;
    CComPtr<IDirect3D9> d3d;
    CComPtr<IDirect3DDevice9> device;
};
