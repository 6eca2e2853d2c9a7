// Turns for reading the registered filters. Wine's device enumerator deletes and writes again a category's
// entries each time that category is listed, so a listing made beside another one, in this process or in
// another player of the same prefix, can miss filters (a render then fails for want of a renderer). Every
// listing of ours takes this lock, which one process's threads and every other player share.
#pragma once

#include <windows.h>

class CFilterRegistryReadLock {
 public:
  CFilterRegistryReadLock();
  ~CFilterRegistryReadLock();
  CFilterRegistryReadLock(const CFilterRegistryReadLock&) = delete;
  CFilterRegistryReadLock& operator=(const CFilterRegistryReadLock&) = delete;

 private:
  HANDLE m_mutex = nullptr;
  bool m_owned = false;
};
