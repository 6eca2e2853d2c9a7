// A structured-exception guard for a compiler without __try/__except: runs a
// callable and turns any exception raised inside it into a false result.
// Frames inside the callable are abandoned without running destructors, so
// guarded code holds no objects that own resources.
#pragma once

namespace orvalon::report {

// Runs body(context); false when an exception ended it.
bool RunGuarded(void (*body)(void* context), void* context);

template <class Body>
bool Guarded(Body&& body) {
  return RunGuarded([](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

}  // namespace orvalon::report
