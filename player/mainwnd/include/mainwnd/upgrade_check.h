// What the start-up upgrade check decides from the downloaded description: whether to upgrade, which
// package, what the updater's parameter string is, and which listed files it may touch. Plain values,
// so the rules test without a window or a network.
#pragma once

#include <afx.h>
#include <app/core/upgrade_ini.h>

#include <functional>
#include <vector>

// The text of a serial as a number: leading decimal digits, 0 for anything else.
long SerialValue(const CString& text);

struct UpgradeChoice {
  bool upgrade = false;
  bool ask = true;             // unless "force_upgrade" is "1"
  bool defaultPackage = false;  // no serial recorded, or the "default" entry chosen
  CString package;
};
UpgradeChoice ChooseUpgrade(const UpgradeIni& ini, const CString& storedSerial);

// "|"-joined: description path, default-package flag, package, program folder, the Upgrade key, and the
// player's command line without blanks at its ends and without quotes.
CString BuildUpgraderCommandLine(const CString& descriptionPath, bool defaultPackage, const CString& package,
                                 const CString& programFolder, const CString& playerCommandLine);

// A listed file: relative to the program folder and staying inside it ("/" or "\" separators).
bool IsContainedEntry(const CString& entry);

// The comma-separated entries of a list up to its first empty one.
std::vector<CString> ListEntries(const CString& list);

// Where the check reaches outside the window: the question, and starting the updater.
struct UpgradeSeams {
  std::function<bool(CWnd* parent)> askUser;
  std::function<bool(const CString& program, const CString& parameters, const CString& folder)> startUpdater;
};
UpgradeSeams DefaultUpgradeSeams();
