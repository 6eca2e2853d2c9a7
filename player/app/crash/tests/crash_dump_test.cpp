// The crash child's dump and XML report read back with tools of the test's own: the dump as a debugger
// sees it, and the report against the dump and the module files.
#include "crash_child_process.h"
#include "xml_report_reader.h"

#include <crashreport/tests/dump_reader/dump_reader.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <set>
#include <utility>
#include <vector>

namespace {

std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

// "a.b.c.d" of the file's own version resource, or empty when it has none.
std::wstring FileVersionOf(const std::wstring& path, bool product) {
  DWORD ignored = 0;
  DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return std::wstring();
  std::vector<BYTE> block(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
      !::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed)
    return std::wstring();
  DWORD ms = product ? fixed->dwProductVersionMS : fixed->dwFileVersionMS;
  DWORD ls = product ? fixed->dwProductVersionLS : fixed->dwFileVersionLS;
  wchar_t text[48];
  swprintf(text, 48, L"%u.%u.%u.%u", HIWORD(ms), LOWORD(ms), HIWORD(ls), LOWORD(ls));
  return text;
}

// A crashed child whose alert is up, with its dump read back and its report loaded.
struct CrashedChild {
  ScratchFolder folder;
  CrashChild child{folder, L"crash_child.exe"};
  HWND alert = nullptr;
  dumpfile::Dump dump;
  XmlElement report;

  void Crash(const wchar_t* mode) {
    ASSERT_TRUE(child.Start(mode));
    alert = child.WaitForAlert();
    ASSERT_NE(alert, nullptr) << "no alert";
    std::string error;
    ASSERT_TRUE(dumpfile::Read(folder.File(L"OrvalonPlayerDMP.dmp"), dump, &error)) << error;
    ASSERT_TRUE(ReadXmlReport(folder.File(L"crash_child.xml"), report));
    ASSERT_NE(report.Child(L"Modules"), nullptr);
  }
  ~CrashedChild() {
    if (alert) PressClose(alert);
    child.WaitForExit();
  }
};

}  // namespace

TEST(CrashDump, TheReportListsTheDumpsModulesWithTheirOwnVersions) {
  CrashedChild crashed;
  crashed.Crash(L"call-bad-address");
  ASSERT_FALSE(crashed.dump.modules.empty());

  std::set<std::pair<std::wstring, std::wstring>> in_dump, in_report;
  for (const dumpfile::Module& module : crashed.dump.modules) {
    wchar_t base[16];
    swprintf(base, 16, L"0x%08x", static_cast<unsigned>(module.base));
    in_dump.insert({Lower(module.path), base});
  }
  bool library_seen = false;
  for (const XmlElement& module : crashed.report.Child(L"Modules")->children) {
    const std::wstring path = module.Attribute(L"FullPath");
    in_report.insert({Lower(path), module.Attribute(L"BaseAddress")});
    EXPECT_NE(module.Attribute(L"Size"), L"0x00000000") << std::string(path.begin(), path.end());
    // Each module's version is the one its file carries.
    const std::wstring file_version = FileVersionOf(path, false);
    if (file_version.empty()) continue;
    EXPECT_EQ(module.Attribute(L"FileVersion"), file_version) << std::string(path.begin(), path.end());
    EXPECT_EQ(module.Attribute(L"ProductVersion"), FileVersionOf(path, true)) << std::string(path.begin(), path.end());
    if (Lower(path) == Lower(crashed.folder.File(L"OrvalonReport.dll"))) {
      library_seen = true;
      EXPECT_EQ(module.Attribute(L"FileVersion"), L"2.3.0.0");
    }
  }
  EXPECT_TRUE(library_seen);
  EXPECT_EQ(in_report, in_dump);

  // The faulting thread wrote the dump itself and is in it.
  ASSERT_TRUE(crashed.dump.has_exception);
  EXPECT_EQ(crashed.dump.exception.code, static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_EQ(crashed.dump.exception.eip, 0x0BADC0DEu);
  EXPECT_NE(crashed.dump.FindThread(crashed.dump.exception.thread_id), nullptr);
}

TEST(CrashDump, AStackOverflowDumpHoldsTheFaultingThreadAndNotTheHelperThatWroteIt) {
  CrashedChild crashed;
  crashed.Crash(L"stack-overflow");
  const std::string helper_text = ReadWholeFile(crashed.folder.File(L"handler_thread.txt"));
  ASSERT_FALSE(helper_text.empty());
  const uint32_t helper = static_cast<uint32_t>(std::stoul(helper_text));

  ASSERT_TRUE(crashed.dump.has_exception);
  EXPECT_EQ(crashed.dump.exception.code, static_cast<uint32_t>(EXCEPTION_STACK_OVERFLOW));
  EXPECT_NE(crashed.dump.exception.thread_id, helper);
  EXPECT_NE(crashed.dump.FindThread(crashed.dump.exception.thread_id), nullptr);
  EXPECT_EQ(crashed.dump.FindThread(helper), nullptr) << "the reporting thread is in the dump";
}
