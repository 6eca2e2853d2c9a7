// A user's or the player's rule for one DirectShow filter: a registered filter by its moniker display
// name, or a class inside a library file, preferred, blocked or used by merit.
#pragma once

#include <afx.h>

class FilterOverride {
 public:
  enum SourceType { Registered = 0, LibraryFile = 1 };
  enum LoadType { Preferred = 0, Blocked = 1, ByMerit = 2 };

  FilterOverride() = default;
  virtual ~FilterOverride() = default;

  bool fDisabled = false;
  // Belongs to the current run only: never saved.
  bool fTemporary = false;
  int type = Registered;
  CString dispname;
  CString path;
  CString name;
  CLSID clsid = GUID_NULL;
  // Flat (major type, subtype) pairs.
  CList<GUID, const GUID&> guids{10};
  CList<GUID, const GUID&> backup{10};
  int iLoadType = Preferred;
  DWORD dwMerit = 0;
};
