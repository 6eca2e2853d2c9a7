// A Direct3D 7 HAL device on a 32-bit off-screen render target of the virtual display, for tests that draw.
#pragma once

#include <d3d.h>
#include <ddraw.h>

#include <atl_com.h>

// Builds a DirectDraw 7 surface that a Direct3D 7 device can render to, then lets a test fill it
// with a colour and read pixels back from it. Each failed creation step that is checked returns
// early and leaves `device` null, so a test checks `device` before using the rest.
struct TestDDraw7Device {
    explicit TestDDraw7Device(int w = 64, int h = 32) {
        window = CreateWindowExW(0, L"STATIC", L"ddraw", WS_POPUP, 0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
        if (FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr))) return;
        dd->SetCooperativeLevel(window, DDSCL_NORMAL);
        DDSURFACEDESC2 d = {};
        d.dwSize = sizeof(d);
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = w;
        d.dwHeight = h;
        d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        d.ddpfPixelFormat.dwFlags = DDPF_RGB;
        d.ddpfPixelFormat.dwRGBBitCount = 32;
        d.ddpfPixelFormat.dwRBitMask = 0xFF0000;
        d.ddpfPixelFormat.dwGBitMask = 0xFF00;
        d.ddpfPixelFormat.dwBBitMask = 0xFF;
        // Direct3D accepts only a surface created with the 3DDEVICE capability as its render
        // target.
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
        if (FAILED(dd->CreateSurface(&d, &target, nullptr))) return;
        CComPtr<IDirect3D7> d3d;
        if (FAILED(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)))) return;
        d3d->CreateDevice(IID_IDirect3DHALDevice, target, &device);
    }
    ~TestDDraw7Device() {
        // Released from the device down to DirectDraw, and the window last, because the
        // cooperative level is tied to it.
        device.Release();
        target.Release();
        dd.Release();
        DestroyWindow(window);
    }
    void Fill(DWORD colour) {
        DDBLTFX fx = {};
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = colour;
        // Null rectangles fill the whole surface, and DDBLT_WAIT retries while the blitter is
        // busy.
        target->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
    DWORD Pixel(int x, int y) {
        DDSURFACEDESC2 d = {};
        d.dwSize = sizeof(d);
        // The failure value has a non-zero top byte, which a pixel masked to 24 bits cannot have,
        // so a failed lock never passes for a colour.
        if (FAILED(target->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_READONLY, nullptr))) return 0xDEADBEEF;
        const DWORD v = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(d.lpSurface) + d.lPitch * y)[x];
        target->Unlock(nullptr);
        return v & 0xFFFFFF;
    }
    HWND window = nullptr;
    CComPtr<IDirectDraw7> dd;
    CComPtr<IDirectDrawSurface7> target;
    CComPtr<IDirect3DDevice7> device;
};
