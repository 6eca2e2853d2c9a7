// The first Direct3D 9 object of a process starts the 3D driver, which takes a third of a second and more
// under Wine, and every DirectDraw 7 object starts it again; the player makes them on threads of their own at
// start-up, beside the window and the first graph, and the first presenters take them from there.
#pragma once

// Declared only: the DirectDraw presenters cannot take the Direct3D 9 types beside their Direct3D 7 ones.
struct IDirect3D9;
struct IDirectDraw7;

namespace DSObjects {

// With `withDirectDraw` a DirectDraw 7 object follows (for the VMR-7 presenter, which the default renderer
// choice tries before the Direct3D 9 one), where the system has the VMR-7 allocator that presenter needs.
void StartDirect3DWarmUp(bool withDirectDraw);
// The object made at start-up, once (waiting for it when it is still being made); afterwards, or without a
// warm-up, a new one. The caller owns the reference; null when Direct3D 9 cannot start.
IDirect3D9* CreateDirect3D9();
// The same for DirectDraw 7; null when it cannot start.
IDirectDraw7* CreateDirectDraw7();
// Releases the objects that no presenter took; at exit.
void EndDirect3DWarmUp();

}  // namespace DSObjects
