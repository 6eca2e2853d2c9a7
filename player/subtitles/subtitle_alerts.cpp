/*
 * Keeps the current message box function in an atomic pointer that is never null, so one thread
 * can replace it while another shows a box.
 */
#include "subtitle_alerts.h"

#include <atomic>

namespace {

int SystemMessageBox(const wchar_t* text, const wchar_t* caption, UINT type) {
  return MessageBoxW(nullptr, text, caption, type);
}

std::atomic<SubtitleMessageBoxFn> g_messageBox{&SystemMessageBox};

}  // namespace

SubtitleMessageBoxFn SetSubtitleMessageBox(SubtitleMessageBoxFn fn) {
  return g_messageBox.exchange(fn ? fn : &SystemMessageBox);
}

int ShowSubtitleMessageBox(const wchar_t* text, const wchar_t* caption, UINT type) {
  return g_messageBox.load()(text, caption, type);
}
