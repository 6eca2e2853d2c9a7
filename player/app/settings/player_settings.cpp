// Construction and destruction of the settings record, and the defaults that are tables.
#include <app/settings/player_settings.h>

namespace {

// The shipped cipher keys; the record starts with them and the settings values written by every
// earlier version decipher only with them.
constexpr MdcKey kDefaultCipherKey1 = {0x6b, 0x2f, 0x9e, 0x0c, 0x17, 0xa4, 0xd8, 0x53, 0xf2, 0x6e, 0x91, 0xc0,
                                       0x7b, 0x5a, 0x7d, 0x8e, 0x4f, 0x1c, 0x62, 0xb9, 0xa0, 0x7d, 0x35, 0xe8,
                                       0xc4, 0xf1, 0x9b, 0x62, 0xd0, 0xa7, 0xe3, 0xc5, 0x8f, 0x1b, 0x46, 0xd2,
                                       0x9e, 0x0a, 0x7c, 0x35, 0xb8, 0x1f, 0x4d, 0x6e, 0x92, 0xa0, 0xc7, 0xb3};
constexpr MdcKey kDefaultCipherKey2 = {0xd9, 0x4e, 0x1a, 0x7c, 0x30, 0xb6, 0xf2, 0x8e, 0x5c, 0x0d, 0x7a, 0x19,
                                       0xe4, 0xb3, 0x6f, 0x82, 0xa5, 0xc1, 0xe0, 0x7d, 0x9b, 0x4f, 0x3a, 0x68,
                                       0xc2, 0xe5, 0x1b, 0x0d, 0x7f, 0x49, 0xb3, 0xe6, 0xc1, 0x8b, 0x5d, 0x2f,
                                       0x0a, 0x97, 0xe4, 0xc6, 0x3b, 0x18, 0xd5, 0xf2, 0xa0, 0x9e, 0x7c, 0x4b};

}  // namespace

const MdcKey& GetDefaultCipherKey1() {
  return kDefaultCipherKey1;
}

const MdcKey& GetDefaultCipherKey2() {
  return kDefaultCipherKey2;
}

void FillDefaultSpeakerMap(DWORD map[kSpeakerRows][kSpeakerRows]) {
  // Row r stands for r + 1 input channels, column c for a speaker, and the entry is a bit mask of
  // the channels that feed it. Row 2 starts with 1, 2, 4, then holds zeros.
  for (int r = 0; r < kSpeakerRows; ++r)
    for (int c = 0; c < kSpeakerRows; ++c) map[r][c] = c <= r ? 1u << c : 0;
  const DWORD mono[] = {1, 1};
  const DWORD four[] = {1, 2, 0, 0, 4, 8};
  const DWORD five[] = {1, 2, 4, 0, 8, 16};
  for (int c = 0; c < 2; ++c) map[0][c] = mono[c];
  // Six entries are written so that the zeros also clear the default 4 and 8 in columns 2 and 3;
  // channels 2 and 3 then feed only speakers 4 and 5.
  for (int c = 0; c < 6; ++c) map[3][c] = four[c];
  for (int c = 0; c < 6; ++c) map[4][c] = five[c];
}

COrvalonPlayerAppSettings::CRecentFileAndURLList::CRecentFileAndURLList(UINT start, LPCWSTR section,
                                                                        LPCWSTR entry_format, int size,
                                                                        int display_length)
    : start_(start),
      section_(section),
      entry_format_(entry_format),
      size_(size > 0 ? size : 0),
      display_length_(display_length) {}

COrvalonPlayerAppSettings::CRecentFileAndURLList::~CRecentFileAndURLList() = default;

// Addresses are compared as they are; file paths without regard to letter case.
void COrvalonPlayerAppSettings::CRecentFileAndURLList::Add(LPCWSTR path) {
  // A list built with a size of zero or less has size_ 0 and stays empty.
  if (!path || !*path || size_ == 0) return;
  CString item(path);
  const bool address = item.Find(L"://") >= 0;
  for (INT_PTR i = 0; i < entries_.GetSize(); ++i) {
    if (address ? entries_[i] == item : entries_[i].CompareNoCase(item) == 0) {
      // Every insertion passes this search, so at most one equal entry exists and the loop can
      // stop after removing it.
      entries_.RemoveAt(i);
      break;
    }
  }
  entries_.InsertAt(0, item);
  if (entries_.GetSize() > size_) entries_.SetSize(size_);
}

COrvalonPlayerAppSettings::COrvalonPlayerAppSettings()
    : CipherKey1(kDefaultCipherKey1), CipherKey2(kDefaultCipherKey2) {
  // The member initializer leaves spkMap all zero, which would feed no speaker, so the table is
  // filled before any load.
  FillDefaultSpeakerMap(spkMap);
  const LCID locale = ::GetUserDefaultLCID();
  DVDMenu = DVDAudio = DVDSubtitle = locale;
  AppendDefaultKeyCommands(wmcmds);
}

COrvalonPlayerAppSettings::~COrvalonPlayerAppSettings() {
  // The record owns the accelerator table that the load creates from wmcmds.
  if (hAccel) ::DestroyAcceleratorTable(hAccel);
  hAccel = nullptr;
  DeleteFilterOverrides();
}

// CList holds bare pointers here, so emptying it would not free the records; each is taken out
// before it is deleted.
void COrvalonPlayerAppSettings::DeleteFilterOverrides() {
  while (!filters.IsEmpty()) delete filters.RemoveHead();
}

namespace {
COrvalonPlayerAppSettings* g_current_settings = nullptr;
}

COrvalonPlayerAppSettings* CurrentAppSettings() { return g_current_settings; }

// Stores the pointer without taking ownership; it has to be replaced or set to null before the
// record dies, or CurrentAppSettings would return a dangling pointer.
void SetCurrentAppSettings(COrvalonPlayerAppSettings* settings) { g_current_settings = settings; }
