// A stand-in for the background-music module, registered in this process under the module's class id
// while a FakeBgmInstalled lives. It records its calls and fires its events at the attached sink.
#pragma once

#include <string>
#include <vector>

#include "../bgm_module.h"

struct FakeBgm {
  std::vector<std::wstring> calls;
  HRESULT server_list_result = S_OK;
  bool offer_events = true;
  int state = 3;            // what the module reports as its state
  int spectrum_available = 0;
  int band_value = 0;       // every band's value
  IBgmModuleEvents* sink = nullptr;
  std::vector<std::wstring> Take();
};

extern FakeBgm g_fake_bgm;

class FakeBgmInstalled {
 public:
  FakeBgmInstalled();
  ~FakeBgmInstalled();

 private:
  DWORD cookie_ = 0;
};
