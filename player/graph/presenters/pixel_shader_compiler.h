// Pixel programs for the Direct3D 9 presenter's pass chain, compiled with the system's shader
// compiler, which is bound on first use from the system folder.
#pragma once

#include <d3d9.h>

namespace DSObjects {

// E_FAIL (with the compiler's reason on the diagnostic channel) when the text does not compile for
// the profile or the device cannot make the program; E_NOTIMPL without a compiler.
HRESULT CompilePixelShader(IDirect3DDevice9* device, const char* source, const char* profile,
                           IDirect3DPixelShader9** out);

}  // namespace DSObjects
