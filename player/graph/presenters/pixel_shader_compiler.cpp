/*
 * Turns the text of a pixel program into a Direct3D 9 shader in two steps: the system's compiler
 * makes byte code for the profile, and the device makes the shader object from it. The compiler is
 * looked up once and the outcome, found or not, is kept for the process. Each failure is written
 * to the diagnostic channel before it is returned.
 */
#include "pixel_shader_compiler.h"

#include <app/core/diagnostics.h>

#include <d3dcompiler.h>

#include <atl_com.h>

#include <cstring>
#include <string>

namespace DSObjects {
namespace {

using D3DCompileFn = HRESULT(WINAPI*)(LPCVOID, SIZE_T, LPCSTR, const D3D_SHADER_MACRO*, ID3DInclude*, LPCSTR, LPCSTR,
                                      UINT, UINT, ID3DBlob**, ID3DBlob**);

D3DCompileFn Compiler() {
    // A function-local static, so the lookup runs once even when two threads come first together;
    // a failed lookup is not tried again.
    static D3DCompileFn fn = []() -> D3DCompileFn {
        wchar_t path[MAX_PATH];
        const UINT n = GetSystemDirectoryW(path, MAX_PATH);
        // The name appended below takes 19 characters and a terminator, so 24 leaves room for it.
        // A buffer that is too small also gives a large n and ends here.
        if (n == 0 || n > MAX_PATH - 24) return nullptr;
        wcscat(path, L"\\d3dcompiler_43.dll");
        // The full path keeps the loader from searching other folders. The module is not freed,
        // because the function pointer is used for the rest of the process.
        HMODULE module = LoadLibraryW(path);
        return module ? reinterpret_cast<D3DCompileFn>(reinterpret_cast<void*>(GetProcAddress(module, "D3DCompile")))
                      : nullptr;
    }();
    return fn;
}

}  // namespace

HRESULT CompilePixelShader(IDirect3DDevice9* device, const char* source, const char* profile,
                           IDirect3DPixelShader9** out) {
    *out = nullptr;
    D3DCompileFn compile = Compiler();
    if (!compile) {
        diag::Reject(L"presenter", L"no shader compiler for the pixel shader");
        return E_NOTIMPL;
    }
    CComPtr<ID3DBlob> code, errors;
    HRESULT hr = compile(source, strlen(source), "pixel shader", nullptr, nullptr, "main", profile, 0, 0, &code,
                         &errors);
    if (FAILED(hr) || !code) {
        // The blob is read by its size, so the text need not end in a null, and there may be no
        // blob at all.
        std::string text = errors ? std::string(static_cast<const char*>(errors->GetBufferPointer()),
                                                errors->GetBufferSize())
                                  : std::string("no reason given");
        if (text.size() > 200) text.resize(200);
        diag::Reject(L"presenter", L"pixel shader does not compile for %S: %S", profile, text.c_str());
        return E_FAIL;
    }
    hr = device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), out);
    if (FAILED(hr)) {
        diag::Reject(L"presenter", L"the device cannot run the pixel shader (profile %S)", profile);
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace DSObjects
