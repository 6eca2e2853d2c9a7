// The renderless VMR-7 works only with the system's own allocator-presenter, which Wine does not register;
// found missing only after the VMR-7 presenter had waited for its DirectDraw object, it cost a fifth of a
// second of every open.
#pragma once

namespace DSObjects {

// Looked up once a process, from any thread.
bool SystemHasVmr7Allocator();

}  // namespace DSObjects
