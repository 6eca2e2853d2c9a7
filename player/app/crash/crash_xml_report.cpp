/*
 * Builds the crash report as an XML document in memory through the MSXML DOM and saves it under
 * the program's base name. WriteXmlReport brackets the work with COM initialisation, while
 * SaveReport creates the document and lets XmlReportBuilder make the elements below an Exception
 * root. The module elements come from the list recorded during the dump, completed with times and
 * versions read from the module files. An element that cannot be made or attached ends the build
 * before saving, and the returned name is then empty.
 */
#include "crash_report.h"
#include "crash_report_texts.h"

#include <atl.h>
#include <msxml.h>

#include <vector>

namespace {

// The version-independent DOM document class.
constexpr CLSID kDomDocumentClass = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
constexpr int kModulePathCharacters = 256;

class XmlReportBuilder {
 public:
  explicit XmlReportBuilder(IXMLDOMDocument* document) : document_(document) {}

  // createNode hands out a plain node, while setAttribute belongs to IXMLDOMElement, hence the
  // QueryInterface. On failure the result is null, which callers must test before setting
  // attributes.
  CComPtr<IXMLDOMElement> CreateElement(const wchar_t* name) {
    CComPtr<IXMLDOMNode> node;
    CComVariant type(static_cast<long>(NODE_ELEMENT));
    CComBSTR node_name(name);
    CComBSTR no_namespace(L"");
    CComPtr<IXMLDOMElement> element;
    if (SUCCEEDED(document_->createNode(type, node_name, no_namespace, &node)) && node)
      node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element));
    return element;
  }

  // The CComVariant takes its own copy of the text, so a caller may reuse its CString right away,
  // as ModuleElement does.
  static void SetText(IXMLDOMElement* element, const wchar_t* name, const CString& value) {
    CComBSTR attribute(name);
    element->setAttribute(attribute, CComVariant(value.GetString()));
  }

  static void SetInteger(IXMLDOMElement* element, const wchar_t* name, LONG value) {
    CComBSTR attribute(name);
    element->setAttribute(attribute, CComVariant(static_cast<long>(value)));
  }

  // A null child counts as a failure, so the null result of an element method can be passed
  // straight in and needs no separate test in SaveReport.
  static bool Append(IXMLDOMNode* parent, IXMLDOMElement* child) {
    if (!parent || !child) return false;
    CComPtr<IXMLDOMNode> added;
    return SUCCEEDED(parent->appendChild(child, &added)) && added;
  }

  CComPtr<IXMLDOMElement> ExceptionRecordElement(const EXCEPTION_RECORD& record) {
    CComPtr<IXMLDOMElement> element = CreateElement(L"ExceptionRecord");
    if (!element) return element;
    // This is the path of the program file, even when the exception address lies in a DLL.
    wchar_t program[kModulePathCharacters] = {};
    ::GetModuleFileNameW(nullptr, program, kModulePathCharacters);
    SetText(element, L"ModuleName", program);
    SetText(element, L"ExceptionCode", FormatExceptionHex(record.ExceptionCode));
    SetText(element, L"ExceptionDescription", ExceptionCodeName(record.ExceptionCode));
    // UINT_PTR is as wide as a pointer; the DWORD then keeps the low 32 bits, which are the whole
    // address in a 32-bit process.
    SetText(element, L"ExceptionAddress",
            FormatExceptionHex(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(record.ExceptionAddress))));
    return element;
  }

  CComPtr<IXMLDOMElement> ProcessorElement() {
    CComPtr<IXMLDOMElement> element = CreateElement(L"Processor");
    if (!element) return element;
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    SetText(element, L"Architecture", ProcessorArchitectureName(info.wProcessorArchitecture));
    // A level number has a meaning only within its architecture, so both values are passed.
    SetText(element, L"Level", ProcessorLevelName(info.wProcessorArchitecture, info.wProcessorLevel));
    SetInteger(element, L"NumberOfProcessors", static_cast<LONG>(info.dwNumberOfProcessors));
    return element;
  }

  CComPtr<IXMLDOMElement> OperatingSystemElement() {
    CComPtr<IXMLDOMElement> element = CreateElement(L"OperatingSystem");
    if (!element) return element;
    OSVERSIONINFOW version{};
    // GetVersionExW uses this size to recognise the structure and fails without it, which would
    // leave the zeros in place.
    version.dwOSVersionInfoSize = sizeof(version);
    ::GetVersionExW(&version);
    SetInteger(element, L"MajorVersion", static_cast<LONG>(version.dwMajorVersion));
    SetInteger(element, L"MinorVersion", static_cast<LONG>(version.dwMinorVersion));
    SetInteger(element, L"BuildNumber", static_cast<LONG>(version.dwBuildNumber));
    SetText(element, L"CSDVersion", version.szCSDVersion);
    return element;
  }

  CComPtr<IXMLDOMElement> ModulesElement() {
    CComPtr<IXMLDOMElement> element = CreateElement(L"Modules");
    if (!element) return element;
    // With no recorded modules the loop does not run and an empty Modules element is still
    // returned, so a report can be saved without a dump.
    for (const DumpModuleEntry* entry = CCrashReport::GetFirstDumpModule(); entry; entry = entry->next) {
      CComPtr<IXMLDOMElement> module = ModuleElement(*entry);
      // Null makes the caller's Append fail, so one module that cannot be added drops the whole
      // report rather than leaving a shorter list.
      if (!Append(element, module)) return nullptr;
    }
    return element;
  }

 private:
  CComPtr<IXMLDOMElement> ModuleElement(const DumpModuleEntry& entry) {
    CComPtr<IXMLDOMElement> element = CreateElement(L"Module");
    if (!element) return element;
    const MINIDUMP_MODULE_CALLBACK& module = entry.module;
    CString text;
    SetText(element, L"FullPath", entry.path.c_str());
    // BaseOfImage has 64 bits but %08x reads 32, so the cast has to match the format; 0x400000
    // becomes "0x00400000".
    text.Format(L"0x%08x", static_cast<DWORD>(module.BaseOfImage));
    SetText(element, L"BaseAddress", text);
    text.Format(L"0x%08x", module.SizeOfImage);
    SetText(element, L"Size", text);
    SetText(element, L"TimeStamp", FormatModuleTime(FileLastWriteTime(entry.path.c_str())));
    // A copy, so that ReadVersionResource can replace it without touching the record in the shared
    // list.
    VS_FIXEDFILEINFO version = module.VersionInfo;
    ReadVersionResource(entry.path.c_str(), version);
    SetText(element, L"FileVersion", FormatModuleVersion(version.dwFileVersionMS, version.dwFileVersionLS));
    SetText(element, L"ProductVersion",
            FormatModuleVersion(version.dwProductVersionMS, version.dwProductVersionLS));
    return element;
  }

  // The dump engine may leave the version record empty (Wine does): the module's own version resource is
  // the source. `version` stays as it is when the file has none.
  static void ReadVersionResource(const wchar_t* path, VS_FIXEDFILEINFO& version) {
    DWORD ignored = 0;
    DWORD size = ::GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) return;
    std::vector<BYTE> block(size);
    // VerQueryValueW points this into block, so the structure is copied out before the vector goes
    // away.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    if (::GetFileVersionInfoW(path, 0, size, block.data()) &&
        ::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size) && fixed &&
        fixed_size >= sizeof(VS_FIXEDFILEINFO))
      version = *fixed;
  }

  // Local time of the file's last write; a file that is gone leaves the zero time (1601-01-01).
  static SYSTEMTIME FileLastWriteTime(const wchar_t* path) {
    FILETIME time{};
    WIN32_FIND_DATAW found{};
    // The time comes from the directory entry, so the module file itself is not opened.
    HANDLE search = ::FindFirstFileW(path, &found);
    if (search != INVALID_HANDLE_VALUE) {
      ::FindClose(search);
      ::FileTimeToLocalFileTime(&found.ftLastWriteTime, &time);
    }
    SYSTEMTIME system{};
    ::FileTimeToSystemTime(&time, &system);
    return system;
  }

  // Not owned: SaveReport declares its smart pointer before the builder, so the document outlives
  // it.
  IXMLDOMDocument* document_;
};

CString SaveReport(EXCEPTION_POINTERS* pointers) {
  CComPtr<IXMLDOMDocument> document;
  if (FAILED(::CoCreateInstance(kDomDocumentClass, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                reinterpret_cast<void**>(&document))) ||
      !document)
    return CString();

  XmlReportBuilder builder(document);
  CComPtr<IXMLDOMElement> root = builder.CreateElement(L"Exception");
  if (!root) return CString();
  if (pointers && pointers->ExceptionRecord &&
      !XmlReportBuilder::Append(root, builder.ExceptionRecordElement(*pointers->ExceptionRecord)))
    return CString();
  // The order of the calls is the order of the elements in the report. The root joins the document
  // last, once it is complete.
  if (!XmlReportBuilder::Append(root, builder.ProcessorElement()) ||
      !XmlReportBuilder::Append(root, builder.OperatingSystemElement()) ||
      !XmlReportBuilder::Append(root, builder.ModulesElement()) || !XmlReportBuilder::Append(document, root))
    return CString();

  CString name;
  // GetString passes a plain pointer, as no conversion from CString takes place in variable
  // arguments.
  name.Format(L"%s.xml", CCrashReport::GetExecutableBaseName().GetString());
  HRESULT saved = document->save(CComVariant(name.GetString()));
  return SUCCEEDED(saved) ? name : CString();
}

}  // namespace

CString CCrashReport::GetExecutableBaseName() {
  wchar_t program[kModulePathCharacters] = {};
  ::GetModuleFileNameW(nullptr, program, kModulePathCharacters);
  return ExecutableBaseNameFromPath(program);
}

CString CCrashReport::WriteXmlReport(EXCEPTION_POINTERS* pointers) {
  // Balanced whatever the first call answered, as the thread may already have COM.
  HRESULT com = ::CoInitialize(nullptr);
  // The COM pointers live inside SaveReport and are released when it returns, before
  // CoUninitialize; keeping one in this function would break that order.
  CString name = SaveReport(pointers);
  // S_FALSE, for a thread that already has COM, counts as success and needs its own
  // CoUninitialize. RPC_E_CHANGED_MODE is a failure and leaves nothing to undo.
  if (SUCCEEDED(com)) ::CoUninitialize();
  return name;
}
