// The settings record of the application object (COrvalonPlayerApp::Settings), as far as start-up uses it
// today. The rest of the record, the settings store and the command-line copy join it as they are built.
#pragma once

#include <afx.h>

// Bits of CommandLineSwitches that start-up sets or tests; the other bits belong to the main window.
constexpr UINT kSwitchStartFullScreen = 0x80;
constexpr UINT kSwitchDvdDrive = 0x400;
constexpr UINT kSwitchAudioCdDrive = 0x800;

// Open mode value that start-up sets before the command line is read: no mode chosen.
constexpr int kOpenModeNone = 4;

class COrvalonPlayerAppSettings {
 public:
  COrvalonPlayerAppSettings();
  virtual ~COrvalonPlayerAppSettings();

  // Moves the record between memory and the registry: FALSE loads, TRUE saves.
  void LoadSave(bool save);
  // Copies a list received on a command line (or from another instance) into the record.
  void SetCommandLineFiles(CStringList& files);

  bool fInitialized = false;
  // The command-line lists: the files, then three further lists that go with them.
  CStringList slFiles{10};
  CStringList slDubs{10};
  CStringList slSubs{10};
  CStringList slFilters{10};
  int OpenMode = 0;
  UINT CommandLineSwitches = 0;
  LONGLONG rtStart = 0;
  int nStartValue1 = 0;
  int nStartValue2 = 0;
  int nStartValue3 = 0;

  int Run_Mode = 1;
  bool UseMutiInstance = false;
  int iExpDblClickAction = 0;
};
