// Identities of the web control library.
#pragma once

#include <windows.h>

extern const GUID LIBID_OPApplicationRunLib;         // {BBB16FF6-1332-42AF-9211-2400E6B7CD2C}
extern const CLSID CLSID_OPApplicationRun;           // {9D390315-94E2-4E74-A193-CCD4725EF012}
extern const IID DIID__DOPApplicationRun;            // {A69F8A55-8068-400B-ACC2-18B6268E2D4C}
extern const IID DIID__DOPApplicationRunEvents;      // {76E884D9-97C8-48B5-8073-0FBB8F76AAF5}
extern const CLSID CLSID_OPApplicationRunPropPage;   // {B611CE91-C60E-4FA6-93B0-A78C66AABE91}

// Resources of the library.
constexpr UINT kControlTypeNameString = 1;
constexpr UINT kPageTypeNameString = 2;
constexpr UINT kPageCaptionString = 200;
constexpr UINT kToolboxBitmap = 1;
constexpr UINT kControlIcon = 1;
constexpr UINT kAboutDialog = 1;
constexpr UINT kPropertyPageDialog = 200;

// The miscellaneous status of the control: activate when visible, client site first, inside-out,
// no links inside, recompose on resize.
constexpr DWORD kControlMiscStatus = 0x20191;
// The version its persisted state carries.
constexpr DWORD kPersistVersion = 0x10000;
