#include "orva_resource.h"

COrvaResource::COrvaResource() : elements_(10), entries_(10) {
  InitializeCriticalSection(&entryLock_);
  InitializeCriticalSection(&listLock_);
}

COrvaResource::~COrvaResource() {
  DeleteCriticalSection(&entryLock_);
  DeleteCriticalSection(&listLock_);
}

namespace {
// Built by the program's static initialisation and torn down at exit; nothing enters it between.
COrvaResource g_instance;
}  // namespace

COrvaResource& COrvaResource::Instance() { return g_instance; }
