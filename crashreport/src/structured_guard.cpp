#include "structured_guard.h"

#include <windows.h>

namespace orvalon::report {
namespace {

// Laid out as the system's exception registration record, followed by the
// state to resume at.
struct GuardFrame {
  GuardFrame* next;
  void* handler;
  void* resume[5];
};

GuardFrame* CurrentFrameChain() {
  GuardFrame* head;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

void SetFrameChain(GuardFrame* head) {
  __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

extern "C" EXCEPTION_DISPOSITION __cdecl OrvalonGuardHandler(EXCEPTION_RECORD* record, void* establisher, CONTEXT*,
                                                             void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  auto* frame = static_cast<GuardFrame*>(establisher);
  // Let the frames above ours run their unwind handlers, then resume behind the guard.
  RtlUnwind(establisher, nullptr, record, nullptr);
  __builtin_longjmp(frame->resume, 1);
}

}  // namespace

__attribute__((noinline)) bool RunGuarded(void (*body)(void* context), void* context) {
  volatile GuardFrame frame;
  frame.handler = reinterpret_cast<void*>(&OrvalonGuardHandler);
  if (__builtin_setjmp(const_cast<void**>(frame.resume)) == 0) {
    frame.next = CurrentFrameChain();
    SetFrameChain(const_cast<GuardFrame*>(&frame));
    body(context);
    SetFrameChain(frame.next);
    return true;
  }
  // The unwind left our frame at the head of the chain.
  SetFrameChain(frame.next);
  return false;
}

}  // namespace orvalon::report
