// A library whose calls to the registry go through its import table, for the redirection test.
#include <windows.h>

extern "C" __declspec(dllexport) LONG TargetCloseKey(HKEY key) { return RegCloseKey(key); }
extern "C" __declspec(dllexport) LONG TargetFlushKey(HKEY key) { return RegFlushKey(key); }
