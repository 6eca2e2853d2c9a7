// The process-wide skin image cache. No window loads through it (each loads its own copies), so it
// holds nothing during a run; it exists so that its one static instance is built and torn down.
#pragma once

#include <afx.h>

class COrvaResource {
 public:
  struct CResourceKey {
    int references = 0;
    int kind = 0;
    void* image = nullptr;
  };

  COrvaResource();
  ~COrvaResource();
  COrvaResource(const COrvaResource&) = delete;
  COrvaResource& operator=(const COrvaResource&) = delete;

  bool IsEmpty() const { return elements_.IsEmpty() && entries_.IsEmpty(); }
  static COrvaResource& Instance();

 private:
  CPtrList elements_;
  CMap<DWORD, DWORD, CResourceKey, const CResourceKey&> entries_;
  CString skinFolder_;
  CRITICAL_SECTION entryLock_;
  CRITICAL_SECTION listLock_;
};
