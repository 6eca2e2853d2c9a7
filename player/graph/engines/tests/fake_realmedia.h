// The state shared between the fake RealPlayer engine (pnen3260.dll) and the tests: the client's
// registered callbacks, what the engine does next, and every engine call, one line each.
#pragma once

#include <graph/engines/realmedia_interfaces.h>

struct FakeRealMediaState {
  bool fail_create_engine = false;
  bool fail_open = false;
  bool no_error_text = false;
  int live = 0;  // engine objects not yet released
  USHORT volume = 50;
  char access_path[512] = {};
  int access_path_length = 0;

  // What the client handed the engine.
  IUnknown* context = nullptr;
  IRMAClientAdviseSink* advise_sink = nullptr;
  IRMAErrorSink* error_sink = nullptr;
  IRMAAudioHook* audio_hook = nullptr;
  IRMACommonClassFactory* factory = nullptr;  // the player's, for the tests' property lists

  char calls[256][96];
  int call_count = 0;
};

extern "C" __declspec(dllexport) FakeRealMediaState* FakeRealMedia();
