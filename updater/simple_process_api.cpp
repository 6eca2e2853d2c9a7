/*
 * Lists the running processes and finds those that have a given file loaded as a module. The
 * process table maps an ID, as decimal text, to a name; it is filled from the performance data in
 * the registry or, failing that, from a system snapshot. FindProcessesUsingFile then takes such a
 * table and asks GetModuleList about each entry. Init has to come first, since module listing
 * works through functions it looks up in psapi.dll.
 */
#include <updater/simple_process_api.h>

#include <psapi.h>
#include <tlhelp32.h>
#include <winperf.h>

#include <vector>

namespace {

using EnumModulesFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, LPDWORD);
using ModuleNameFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPWSTR, DWORD);

// Init fills these for all CSimpleProcessAPI objects together; GetModuleList calls through them
// only when its own object's m_ready is set.
EnumModulesFn g_enumModules = nullptr;
ModuleNameFn g_moduleName = nullptr;

bool EnableDebugPrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // AdjustTokenPrivileges also returns success when the account does not hold the privilege. Only
  // GetLastError tells the difference, so it must be read straight after that call.
  const bool ok = LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &privileges.Privileges[0].Luid) &&
                  AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                  GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  return ok;
}

// Compare is case-sensitive, so letter case does not disturb the order only because GetModuleList
// lowers each path first. Equal names are kept.
void InsertSorted(std::list<CString>& list, const CString& name) {
  auto it = list.begin();
  while (it != list.end() && it->Compare(name) < 0) ++it;
  list.insert(it, name);
}

// The indices of the "process" object and its "id process" counter in the performance names.
bool PerformanceIndices(DWORD& object, DWORD& counter) {
  HKEY key = nullptr;
  wchar_t path[128];
  // Formats 9 as 009, the subkey with the English names, so the search for "process" also works on
  // a system in another language.
  wsprintfW(path, L"%s\\%03x", L"software\\microsoft\\windows nt\\currentversion\\perflib", 9);
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD bytes = 0;
  std::vector<wchar_t> names;
  bool ok = RegQueryValueExW(key, L"Counters", nullptr, nullptr, nullptr, &bytes) == ERROR_SUCCESS && bytes > 0 &&
            bytes < 16 * 1024 * 1024;
  if (ok) {
    // The two extra zeros end the list even if the stored value lacks its own terminators.
    names.assign(bytes / sizeof(wchar_t) + 2, 0);
    ok = RegQueryValueExW(key, L"Counters", nullptr, nullptr, reinterpret_cast<BYTE*>(names.data()), &bytes) ==
         ERROR_SUCCESS;
  }
  RegCloseKey(key);
  if (!ok) return false;
  object = counter = 0;
  // The text alternates index and name, each ending in a zero: after "230" comes "Process", which
  // sets object to 230. An empty string in either place ends the walk.
  for (const wchar_t* p = names.data(); *p;) {
    const wchar_t* index = p;
    p += wcslen(p) + 1;
    if (!*p) break;
    if (_wcsicmp(p, L"process") == 0) object = wcstoul(index, nullptr, 10);
    if (_wcsicmp(p, L"id process") == 0) counter = wcstoul(index, nullptr, 10);
    p += wcslen(p) + 1;
  }
  return object && counter;
}

bool ProcessesFromPerformanceData(ProcessTable& table) {
  DWORD object = 0, counter = 0;
  if (!PerformanceIndices(object, counter)) return false;
  wchar_t name[16];
  wsprintfW(name, L"%u", object);
  std::vector<BYTE> data(51200);
  LSTATUS status;
  // This key does not report the size it needs, so the buffer grows from 51200 to 76800, 102400
  // and on, until the data fits or the buffer has passed 8 MiB.
  for (;;) {
    DWORD bytes = DWORD(data.size());
    status = RegQueryValueExW(HKEY_PERFORMANCE_DATA, name, nullptr, nullptr, data.data(), &bytes);
    if (status != ERROR_MORE_DATA || data.size() > 8 * 1024 * 1024) break;
    data.resize(data.size() + 25600);
  }
  // The query opened this predefined key implicitly; closing it lets the system release the
  // performance providers.
  RegCloseKey(HKEY_PERFORMANCE_DATA);
  if (status != ERROR_SUCCESS || data.size() < sizeof(PERF_DATA_BLOCK)) return false;
  const auto* block = reinterpret_cast<const PERF_DATA_BLOCK*>(data.data());
  if (memcmp(block->Signature, L"PERF", 8) != 0 || block->HeaderLength >= data.size()) return false;
  const BYTE* end = data.data() + data.size();
  const auto* type = reinterpret_cast<const PERF_OBJECT_TYPE*>(data.data() + block->HeaderLength);
  if (reinterpret_cast<const BYTE*>(type + 1) > end) return false;
  const auto* definition = reinterpret_cast<const PERF_COUNTER_DEFINITION*>(reinterpret_cast<const BYTE*>(type) +
                                                                             type->HeaderLength);
  DWORD offset = DWORD(-1);
  for (DWORD i = 0; i < type->NumCounters && reinterpret_cast<const BYTE*>(definition + 1) <= end; ++i) {
    if (definition->CounterNameTitleIndex == counter) offset = definition->CounterOffset;
    definition = reinterpret_cast<const PERF_COUNTER_DEFINITION*>(reinterpret_cast<const BYTE*>(definition) +
                                                                  definition->ByteLength);
  }
  if (offset == DWORD(-1)) return false;
  const BYTE* at = reinterpret_cast<const BYTE*>(type) + type->DefinitionLength;
  for (LONG n = 0; n < type->NumInstances && n < 256; ++n) {
    const auto* instance = reinterpret_cast<const PERF_INSTANCE_DEFINITION*>(at);
    if (at + sizeof(*instance) > end || at + instance->ByteLength + sizeof(PERF_COUNTER_BLOCK) > end) break;
    // NameLength counts bytes and includes the closing zero: "notepad" has 16, which gives 8
    // characters, and SpanExcluding below leaves 7.
    const CString instanceName(reinterpret_cast<const wchar_t*>(at + instance->NameOffset),
                               int(std::min<DWORD>(instance->NameLength / 2, MAX_PATH)));
    const auto* counters = reinterpret_cast<const PERF_COUNTER_BLOCK*>(at + instance->ByteLength);
    if (reinterpret_cast<const BYTE*>(counters) + offset + sizeof(DWORD) > end) break;
    const DWORD id = *reinterpret_cast<const DWORD*>(reinterpret_cast<const BYTE*>(counters) + offset);
    CString clean = instanceName.SpanExcluding(CString(L'\0'));
    // _Total is the sum over all processes and ID 0 is the idle process, so neither goes into the
    // table.
    if (clean != L"_Total" && id != 0) {
      CString key;
      key.Format(L"%u", id);
      table[key] = clean;
    }
    at = reinterpret_cast<const BYTE*>(counters) + counters->ByteLength;
  }
  return true;
}

bool ProcessesFromSnapshot(ProcessTable& table) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless dwSize is set.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    CString name = entry.szExeFile;
    name = name.Mid(name.ReverseFind(L'\\') + 1);
    const int dot = name.ReverseFind(L'.');
    if (dot >= 0) {
      CString extension = name.Mid(dot);
      extension.MakeUpper();
      if (extension != L".EXE" && extension != L".DLL") name = name.Left(dot);
    }
    CString key;
    key.Format(L"%u", entry.th32ProcessID);
    table[key] = name;
  }
  CloseHandle(snapshot);
  return true;
}

}  // namespace

CSimpleProcessAPI::~CSimpleProcessAPI() {
  if (m_library) FreeLibrary(m_library);
}

bool CSimpleProcessAPI::Init() {
  if (m_library) FreeLibrary(m_library);
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  // A system library, by its full path.
  m_library = LoadLibraryW((CString(system) + L"\\psapi.dll").GetString());
  if (!m_library) return false;
  g_enumModules = reinterpret_cast<EnumModulesFn>(reinterpret_cast<void*>(GetProcAddress(m_library, "EnumProcessModules")));
  g_moduleName = reinterpret_cast<ModuleNameFn>(reinterpret_cast<void*>(GetProcAddress(m_library, "GetModuleFileNameExW")));
  m_ready = g_enumModules && g_moduleName;
  // Without the debug privilege the result is false, yet m_ready may be true, and GetModuleList
  // then still works for processes this account may open.
  return EnableDebugPrivilege() && m_ready;
}

bool CSimpleProcessAPI::GetProcessList(ProcessTable& table) {
  table.clear();
  // Where the system keeps no process performance data, the snapshot gives the same table.
  return ProcessesFromPerformanceData(table) || ProcessesFromSnapshot(table);
}

bool CSimpleProcessAPI::GetModuleList(DWORD processId, std::list<CString>& modules) {
  modules.clear();
  if (!m_ready) return false;
  // An ID of 0 stands for this process. GetCurrentProcess returns a pseudo handle, so only an
  // opened handle is closed below.
  HANDLE process = processId ? OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId)
                             : GetCurrentProcess();
  if (!process) return false;
  std::vector<HMODULE> handles(4096);
  DWORD needed = 0;
  if (g_enumModules(process, handles.data(), DWORD(handles.size() * sizeof(HMODULE)), &needed)) {
    // The size needed can exceed the buffer: 40000 bytes of 8-byte handles mean 5000 modules, of
    // which the first 4096 are read.
    const DWORD count = std::min<DWORD>(needed / sizeof(HMODULE), DWORD(handles.size()));
    for (DWORD i = 0; i < count; ++i) {
      wchar_t path[MAX_PATH] = {};
      if (g_moduleName(process, handles[i], path, MAX_PATH)) InsertSorted(modules, CString(path).MakeLower());
    }
  }
  if (processId) CloseHandle(process);
  return !modules.empty();
}

bool CSimpleProcessAPI::FindProcessesUsingFile(const ProcessTable& table, const CString& path, ProcessTable& users) {
  users.clear();
  wchar_t target[MAX_PATH] = {};
  // Both sides are compared as short paths, so a long and an 8.3 spelling of one file match. A
  // file that does not exist has no short path, and the result is false, the same as when no
  // process uses it.
  if (!GetShortPathNameW(path, target, MAX_PATH)) return false;
  for (const auto& process : table) {
    std::list<CString> modules;
    GetModuleList(DWORD(wcstoul(process.first, nullptr, 10)), modules);
    for (const CString& module : modules) {
      wchar_t shortName[MAX_PATH] = {};
      if (GetShortPathNameW(module, shortName, MAX_PATH) && _wcsicmp(shortName, target) == 0) {
        users[process.first] = process.second;
        break;
      }
    }
  }
  return !users.empty();
}

CString CSimpleProcessAPI::GetProcessPath(DWORD processId) {
  std::list<CString> modules;
  GetModuleList(processId, modules);
  for (const CString& module : modules) {
    if (module.GetLength() >= 4 && module.Right(4).CompareNoCase(L".exe") == 0) {
      wchar_t full[MAX_PATH] = {};
      GetFullPathNameW(module, MAX_PATH, full, nullptr);
      return full;
    }
  }
  return CString();
}
