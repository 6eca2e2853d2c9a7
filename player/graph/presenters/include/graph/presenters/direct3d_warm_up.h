// The first Direct3D 9 object of a process starts the 3D driver, which takes a third of a second and more
// under Wine; the player makes it on a thread of its own at start-up, beside the window and the first
// graph, and the first presenter takes it from there.
#pragma once

#include <d3d9.h>

namespace DSObjects {

void StartDirect3DWarmUp();
// The object made at start-up, once (waiting for it when it is still being made); afterwards, or without a
// warm-up, a new one. The caller owns the reference; null when Direct3D 9 cannot start.
IDirect3D9* CreateDirect3D9();
// Releases an object that no presenter took; at exit.
void EndDirect3DWarmUp();

}  // namespace DSObjects
