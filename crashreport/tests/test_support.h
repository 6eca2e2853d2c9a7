// Helpers of the OrvalonReport tests: faults at known places caught on a test
// thread, child processes for crashes that must end a process, temp folders.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace reporttest {

// Any function pointer as the PROC of an import table.
template <class Fn>
PROC AsProc(Fn fn) {
  return reinterpret_cast<PROC>(reinterpret_cast<void*>(fn));
}

// Sentinels that FaultWithSentinels loads before it writes through address 0.
constexpr DWORD kEax = 0xCAFEBABE, kEbx = 0x11111111, kEcx = 0x22222222, kEdx = 0x33333333, kEsi = 0x44444444,
                kEdi = 0x55555555;

extern "C" void FaultWithSentinels();
// The faulting instruction of FaultWithSentinels.
extern "C" char orvalon_sentinel_fault[];

// Writes through the pointer; the store's source line is kNullWriteLine.
extern "C" void WriteThroughPointer(volatile int* target);
extern const int kNullWriteLine;

// The same from a source file with a very long path.
extern "C" void WriteThroughPointerFromLongPath(volatile int* target);

// Runs body on a new thread; the first access violation on it is handed to
// inspect (on that thread, inside the exception) and then ends the thread.
// Returns false when no fault happened.
bool CaptureFault(void (*body)(), const std::function<void(EXCEPTION_POINTERS*)>& inspect);

// Runs this test program again in a child mode; returns the child's exit code
// and its text output.
DWORD RunChild(const char* mode, std::string* output);

// What the test program runs instead of its tests when it is started in a
// child mode (a crash that must end a process, for instance).
class ChildModeRegistration {
 public:
  ChildModeRegistration(const char* mode, void (*body)());
};

// Runs the body of this process's child mode and returns true; false in the
// parent, which then runs the tests.
bool RunChildMode();
// Writes the child's text output for the parent.
void WriteChildOutput(const std::string& text);

std::string ReadTextFile(const std::wstring& path);

// A fresh folder under the temporary folder, removed with its files.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }
  std::string FileA(const std::string& name) const;

 private:
  std::wstring path_;
};

}  // namespace reporttest
