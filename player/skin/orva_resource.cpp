#include "orva_resource.h"

COrvaResource::COrvaResource() : elements_(10), entries_(10) {
  InitializeCriticalSection(&entryLock_);
  InitializeCriticalSection(&listLock_);
}

COrvaResource::~COrvaResource() {
  DeleteCriticalSection(&entryLock_);
  DeleteCriticalSection(&listLock_);
}

COrvaResource& COrvaResource::Instance() {
  static COrvaResource instance;
  return instance;
}
