// One HTTP request of the library as it travels through the query manager's queue: the address, what
// is sent, where the answer goes, the request headers, the variant flags, the callbacks and the
// request's state and result. The queue keeps its own copy of every item added to it.
#pragma once

#include <afx.h>
#include <afx_sync.h>
#include <wininet.h>

#include <map>
#include <vector>

class CQueryItem;
class CQueryManager;

// The callbacks return a value the library ignores. Progress gets the bytes so far and the total.
using QueryCompletionFn = int (*)(CQueryItem* item);
using QueryProgressFn = int (*)(CQueryItem* item, DWORD* done, DWORD* total);

// QueryItemFlags: bits of the flag word.
enum QueryItemFlags : DWORD {
  kQueryCancelSameKind = 0x01,     // on queueing, cancel queued items of this group, owner, user value, callbacks
  kQueryCancelLowerPriority = 0x02,  // on queueing, cancel every queued item not above this priority
  kQueryRefuseDuplicates = 0x04,   // while this waits or runs, refuse new items of its group and owner
  kQueryPost = 0x20,
  kQueryDeleteLocalFile = 0x40,
  kQueryToLocalFile = 0x80,
  kQueryUploadFile = 0x100,
  kQueryFormUtf8 = 0x800,
  kQueryBodyUtf8 = 0x1000,
  kQuerySystemCookies = 0x2000,
  kQueryUseCache = 0x8000,
};

// QueryItemState.
enum QueryItemState : LONG {
  kQueryQueued = 0,
  kQueryRunning = 1,
  kQueryCancelRequested = 2,
  kQueryCancelled = 3,
  kQueryFinished = 4,
};

// A block of header lines as a map from the lower-cased name to the value.
class CHttpHeader {
 public:
  virtual ~CHttpHeader() = default;
  void Parse(const CString& text);
  CString Get(const CString& name) const;
  void Set(const CString& name, const CString& value);
  const CString& GetRawText() const { return m_raw; }
  // Walk the map in name order; false at its end.
  bool GetFirst(CString& name, CString& value);
  bool GetNext(CString& name, CString& value);

 private:
  std::map<CString, CString> m_values;
  std::map<CString, CString>::const_iterator m_walk;
  CString m_raw;
};

// The record with which queued items are chosen for cancelling. Mode bits: 1 same group, owner, user
// value and callbacks; 2 every item up to the priority limit; 4 the item with this id; 8 every item of
// this owner; 0x10 also raise each item's in-use count while walking.
struct QuerySelector {
  LONG priorityLimit = -1;
  LONG mode = -1;
  CString id;
  LONG group = -1;
  DWORD owner = 0;
  QueryCompletionFn completion = nullptr;
  QueryProgressFn progress = nullptr;
  QueryProgressFn uploadProgress = nullptr;
  DWORD userValue = 0;
};

class CQueryItem {
 public:
  // One form field.
  struct Parameter {
    CString name;
    CString text;
    LONG value = 0;
    SHORT kind = 0;  // 0 integer, 1 text
  };

  CQueryItem() = default;
  CQueryItem(const CQueryItem& other);
  CQueryItem& operator=(const CQueryItem& other);
  virtual ~CQueryItem() = default;

  void Reset();
  void SetUrl(const CString& address);
  void SetLocalPath(const CString& path) { m_localPath = path; }
  void SetUploadPath(const CString& path) { m_uploadPath = path; }
  void SetFlags(DWORD flags) { m_flags = flags; }
  void SetOwner(DWORD owner) { m_owner = owner; }
  void SetPriority(LONG priority) { m_priority = priority; }
  void SetGroup(LONG group) { m_group = group; }
  void SetUserValue(DWORD value) { m_userValue = value; }
  void SetCompletionCallback(QueryCompletionFn fn) { m_completion = fn; }
  void SetProgressCallback(QueryProgressFn fn) { m_progress = fn; }
  void SetUploadProgressCallback(QueryProgressFn fn) { m_uploadProgress = fn; }
  void SetRawParameters(const CString& text);
  void ClearParameters();
  int AddParameter(const Parameter& parameter);
  void SetRequestHeaders(const CString& text) { m_headers.Parse(text); }

  CString BuildParameterText() const;
  std::vector<BYTE> BuildFormBody(bool utf8) const;
  // Appends a block of the answer's body to the body text; false for a null block or without memory.
  bool AppendBody(const BYTE* bytes, DWORD length, bool answerIsUtf8);

  // The in-use count, under the item's own lock.
  void RaiseInUse();
  LONG GetInUse();

  const CString& GetHost() const { return m_host; }
  int GetPort() const { return m_port; }
  const CString& GetScheme() const { return m_scheme; }
  const CString& GetPath() const { return m_path; }
  const CString& GetUrl() const { return m_address; }
  DWORD GetOwner() const { return m_owner; }
  const CString& GetLocalPath() const { return m_localPath; }
  const CString& GetUploadPath() const { return m_uploadPath; }
  DWORD GetFlags() const { return m_flags; }
  LONG GetPriority() const { return m_priority; }
  const CString& GetId() const { return m_id; }
  QueryCompletionFn GetCompletionCallback() const { return m_completion; }
  QueryProgressFn GetProgressCallback() const { return m_progress; }
  QueryProgressFn GetUploadProgressCallback() const { return m_uploadProgress; }
  DWORD GetUserValue() const { return m_userValue; }
  const CString& GetBodyText() const { return m_body; }
  LONG GetResult() const { return m_result; }
  LONG GetGroup() const { return m_group; }
  LONG GetState() const { return m_state; }
  const std::vector<Parameter>& GetParameters() const { return m_parameters; }
  const CString& GetRawParameters() const { return m_rawText; }
  bool HasRawParameters() const { return m_raw != 0; }
  CHttpHeader& GetRequestHeaders() { return m_headers; }
  CQueryManager* GetManager() const { return m_manager; }

  // Set by the queue and its worker.
  void SetManager(CQueryManager* manager) { m_manager = manager; }
  void SetId(const CString& id) { m_id = id; }
  void SetState(LONG state) { InterlockedExchange(&m_state, state); }
  void SetResult(LONG result) { m_result = result; }
  void SetBodyText(const CString& text) { m_body = text; }
  HINTERNET session = nullptr, connection = nullptr, request = nullptr;

 private:
  void CopyFrom(const CQueryItem& other);
  void SplitAddress(const CString& address);

  CCriticalSection m_lock;
  LONG m_inUse = 0;
  CQueryManager* m_manager = nullptr;
  CString m_host;
  int m_port = 0;
  CString m_scheme;
  CString m_path;
  CString m_address;
  DWORD m_owner = 0;
  CString m_localPath;
  CString m_uploadPath;
  DWORD m_flags = 0;
  LONG m_priority = 2;
  CString m_id;
  QueryCompletionFn m_completion = nullptr;
  QueryProgressFn m_progress = nullptr;
  QueryProgressFn m_uploadProgress = nullptr;
  DWORD m_userValue = 0;
  CString m_body;
  LONG m_result = 1;
  LONG m_group = -1;
  volatile LONG m_state = kQueryQueued;
  std::vector<Parameter> m_parameters;
  CString m_rawText;
  LONG m_raw = 0;
  CHttpHeader m_headers;
};
