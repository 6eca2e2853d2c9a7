/*
 * Walks a parsed crash report from the root down: first the names and order of its sections, then
 * each section's attributes and the format of chosen values. The section list is asserted, because
 * the later steps dereference the sections it guarantees. The other checks record a failure and go
 * on, so one run can report several mismatches.
 */
#include "report_checks.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using Names = std::vector<std::wstring>;

// regex_match has to cover the whole value, so extra text before or after the pattern fails. The
// name is joined to the value for the failure message, as in "Size=0x12".
void ExpectMatches(const std::wstring& value, const wchar_t* pattern, const std::wstring& what) {
  std::wstring printable = what + L"=" + value;
  EXPECT_TRUE(std::regex_match(value, std::wregex(pattern))) << std::string(printable.begin(), printable.end());
}

}  // namespace

void ExpectCrashReportShape(const XmlElement& root, bool with_exception) {
  EXPECT_EQ(root.name, L"Exception");
  Names sections{L"Processor", L"OperatingSystem", L"Modules"};
  if (with_exception) sections.insert(sections.begin(), L"ExceptionRecord");
  // ASSERT_EQ returns from this function on a mismatch, so the unguarded dereferences of Child
  // below never meet a null pointer.
  ASSERT_EQ(root.ChildNames(), sections);

  // Null without an exception, since the list above was then matched without this section.
  if (const XmlElement* record = root.Child(L"ExceptionRecord")) {
    EXPECT_EQ(record->AttributeNames(),
              (Names{L"ModuleName", L"ExceptionCode", L"ExceptionDescription", L"ExceptionAddress"}));
    // Zero may be a bare 0; hex digits must be lower case, so "0x1f" passes and "0x1F" fails.
    ExpectMatches(record->Attribute(L"ExceptionCode"), L"0|0x[0-9a-f]+", L"ExceptionCode");
    ExpectMatches(record->Attribute(L"ExceptionAddress"), L"0|0x[0-9a-f]+", L"ExceptionAddress");
  }

  const XmlElement& processor = *root.Child(L"Processor");
  EXPECT_EQ(processor.AttributeNames(), (Names{L"Architecture", L"Level", L"NumberOfProcessors"}));
  EXPECT_EQ(processor.Attribute(L"Architecture"), L"PROCESSOR_ARCHITECTURE_INTEL");
  ExpectMatches(processor.Attribute(L"NumberOfProcessors"), L"[1-9][0-9]*", L"NumberOfProcessors");

  const XmlElement& system = *root.Child(L"OperatingSystem");
  EXPECT_EQ(system.AttributeNames(), (Names{L"MajorVersion", L"MinorVersion", L"BuildNumber", L"CSDVersion"}));
  for (const wchar_t* number : {L"MajorVersion", L"MinorVersion", L"BuildNumber"})
    ExpectMatches(system.Attribute(number), L"[0-9]+", number);

  const XmlElement& modules = *root.Child(L"Modules");
  EXPECT_FALSE(modules.children.empty());
  for (const XmlElement& module : modules.children) {
    EXPECT_EQ(module.name, L"Module");
    EXPECT_EQ(module.AttributeNames(),
              (Names{L"FullPath", L"BaseAddress", L"Size", L"TimeStamp", L"FileVersion", L"ProductVersion"}));
    // Exactly eight digits, padded with zeros: "0x00400000" passes, "0x400000" does not.
    ExpectMatches(module.Attribute(L"BaseAddress"), L"0x[0-9a-f]{8}", L"BaseAddress");
    ExpectMatches(module.Attribute(L"Size"), L"0x[0-9a-f]{8}", L"Size");
    ExpectMatches(module.Attribute(L"TimeStamp"), L"[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}",
                  L"TimeStamp");
    ExpectMatches(module.Attribute(L"FileVersion"), L"[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+", L"FileVersion");
    ExpectMatches(module.Attribute(L"ProductVersion"), L"[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+", L"ProductVersion");
  }
}
