// Runs the player's dialogs under Wine as the user would meet them: the resource library's templates,
// a modal run driven by messages from inside its own loop, message boxes recorded instead of shown.
#pragma once

#include <afx.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the dialog modally and calls `drive` once it is up; `drive` ends it (else it ends with -2).
  INT_PTR RunModal(CDialog& dialog, const std::function<void(CDialog&)>& drive);


 public:
  // The texts of the message boxes shown meanwhile.
  static std::vector<std::wstring> boxes_;

 private:
  HMODULE resources_ = nullptr;
  HINSTANCE previous_ = nullptr;
  AfxMessageBoxFunction previousBox_ = nullptr;
};

CString ItemText(HWND dialog, int id);
// Sets a control's text as typing would, so that its change notification reaches the dialog.
void Type(HWND dialog, int id, LPCWSTR text);
void Press(HWND dialog, int id);
// The window's own visible style, whether or not its parents show yet.
bool Shown(HWND window);
