/*
 * Turns the bar-separated command line into its fields, and sorts package addresses by kind and
 * file name. TakeField shortens the text it is given, so the order of the calls is the order of
 * the fields; missing fields come out empty.
 */
#include <updater/upgrader_command_line.h>

#include <updater/zip_extractor.h>

namespace {

// The text up to the next "|" (all of it when there is none); the rest after that "|".
CString TakeField(CString& rest) {
  const int bar = rest.Find(L'|');
  if (bar < 0) {
    CString field = rest;
    rest.Empty();
    return field;
  }
  CString field = rest.Left(bar);
  rest = rest.Mid(bar + 1);
  return field;
}

}  // namespace

UpgraderCommandLine ParseUpgraderCommandLine(const CString& text) {
  CString rest = text;
  rest.Trim(L'"');
  UpgraderCommandLine line;
  line.iniPath = TakeField(rest);
  line.defaultFlag = TakeField(rest) == L"1" ? 1 : 0;
  line.packageAddress = TakeField(rest);
  line.installFolder = TakeField(rest);
  line.registryPath = TakeField(rest);
  line.relaunchProgram = TakeField(rest);
  // Taken uncut, so the arguments may themselves contain bars.
  line.relaunchArguments = rest;
  return line;
}

// Only the last three characters count, in either case: "a.ZIP" is kZip, "a.zip?v=2" is kOther.
PackageKind PackageKindOf(const CString& addressOrPath) {
  CString text = addressOrPath;
  text.Trim();
  const CString kind = text.Right(3);
  if (kind.CompareNoCase(L"zip") == 0) return PackageKind::kZip;
  if (kind.CompareNoCase(L"exe") == 0) return PackageKind::kExe;
  return PackageKind::kOther;
}

CString DownloadFileName(const CString& address) {
  CString name = address;
  const int end = name.FindOneOf(L"?#");
  if (end >= 0) name = name.Left(end);
  name = name.Mid(name.ReverseFind(L'/') + 1);
  CString safe;
  // A backslash is refused here because MakeSafeEntryPath would accept it as a folder separator.
  // An address ending in a slash leaves an empty name and so an empty result.
  if (name.Find(L'\\') >= 0 || !MakeSafeEntryPath(name, safe)) return CString();
  return safe;
}
