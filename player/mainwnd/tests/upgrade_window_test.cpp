// The main window acting on a downloaded upgrade description: the question, the staged files, the
// updater's start and the close, with the question and the start replaced.
#include <afx.h>

#include <app/core/jregistry.h>
#include <app/core/orvalon_config.h>
#include <app/core/text_helpers.h>

#include "main_window_fixture.h"

namespace {

void WriteBytes(const CString& path, const std::string& text) {
  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(f);
}

// A folder counts as existing too, since only the failure value of the attribute query is
// compared.
bool Exists(const CString& path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// Gives each test a window whose stored serial is 12, with the question and the updater's start
// replaced by lambdas that record the call in this object. A test sets answer_ before applying a
// description, then reads asked_ and the started_ strings.
class UpgradeWindow : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    staging_ = CString(temp) + L"orvalon_upgrade_staging";
    CreateDirectoryW(staging_, nullptr);
    // The trailing backslash lets the tests append bare file names.
    program_ = COrvalonConfig::GetInstance()->GetPath(0) + L"\\";
    CJRegistry registry(L"Software\\Maravin\\OrvalonPlayer", HKEY_CURRENT_USER);
    // The serial lives in the real key of the current user, so it is read before 12 overwrites it
    // and TearDown writes it back.
    saved_serial_ = registry.ReadString(L"Upgrade", L"serial_number", L"");
    registry.WriteString(L"Upgrade", L"serial_number", L"12");
    UpgradeSeams seams;
    seams.askUser = [this](CWnd*) {
      ++asked_;
      return answer_;
    };
    // Returning true reports a successful start, although no process runs.
    seams.startUpdater = [this](const CString& program, const CString& parameters, const CString&) {
      started_program_ = program;
      started_parameters_ = parameters;
      return true;
    };
    // The base SetUp has to come first, because window_ is used here.
    window_->SetUpgradeSeams(seams);
  }
  void TearDown() override {
    CJRegistry(L"Software\\Maravin\\OrvalonPlayer", HKEY_CURRENT_USER).WriteString(L"Upgrade", L"serial_number", saved_serial_);
    MainWindowFixture::TearDown();
  }
  CString staging_, program_, saved_serial_, started_program_, started_parameters_;
  int asked_ = 0;
  bool answer_ = true;
};

}  // namespace

TEST_F(UpgradeWindow, ANewerSerialStagesTheListedFilesStartsTheUpdaterAndCloses) {
  const CString victim = program_ + L"orvalon_upgrade_victim.txt", copied = program_ + L"orvalon_upgrade_copy.txt";
  // The trailing backslash is cut and two folder levels are removed, so this is the file that the
  // entry ..\..\orvalon_outside.txt would reach from the program folder.
  const CString outside = GetFolderOfPath(GetFolderOfPath(program_.Left(program_.GetLength() - 1))) + L"\\orvalon_outside.txt";
  WriteBytes(victim, "old");
  WriteBytes(copied, "copy me");
  WriteBytes(outside, "keep");
  const CString description = staging_ + L"\\OrvalonPlayerUpgrade.ini";
  // Serial 20 is above the stored 12. Each list pairs a plain name with one that climbs out of the
  // folder, once with backslashes and once with forward slashes, so both separators are covered
  // for deleting and for copying.
  WriteBytes(description,
             "[upgrade]\r\nserial_number=20\r\ninstall_package=http://update.example/p.zip\r\n"
             "delete_files=orvalon_upgrade_victim.txt,..\\..\\orvalon_outside.txt\r\n"
             "copy_files=orvalon_upgrade_copy.txt,../../orvalon_outside.txt\r\n");
  EXPECT_TRUE(window_->ApplyUpgradeDescription(description));
  EXPECT_EQ(asked_, 1);
  EXPECT_FALSE(Exists(victim));
  EXPECT_TRUE(Exists(outside)) << "a listed path outside the program folder is left alone";
  EXPECT_TRUE(Exists(staging_ + L"\\orvalon_upgrade_copy.txt"));
  EXPECT_FALSE(Exists(staging_ + L"\\orvalon_outside.txt"));
  // The compared tail is 13 characters long: the backslash, eight letters and .exe.
  EXPECT_EQ(started_program_.Right(13), L"\\Upgrader.exe");
  // The 0 says that the package came from install_package and not from the default entry.
  const CString head = description + L"|0|http://update.example/p.zip|";
  EXPECT_EQ(started_parameters_.Left(head.GetLength()), head);
  EXPECT_EQ(started_parameters_.Find(L'"'), -1);
  EXPECT_EQ(window_->m_hWnd, nullptr) << "the player closes so its files can be replaced";
  DeleteFileW(copied);
  DeleteFileW(outside);
  DeleteFileW(staging_ + L"\\orvalon_upgrade_copy.txt");
  DeleteFileW(description);
}

TEST_F(UpgradeWindow, AnOlderSerialOrANoChangesNothing) {
  const CString description = staging_ + L"\\OrvalonPlayerUpgrade.ini";
  // As numbers 9 is below 12, though as text it would sort above it, so this also catches a string
  // comparison. No question may be asked.
  WriteBytes(description, "[upgrade]\r\nserial_number=9\r\ndefault=http://update.example/full.zip\r\n");
  EXPECT_FALSE(window_->ApplyUpgradeDescription(description));
  EXPECT_EQ(asked_, 0);
  // 30 is above 12, so the question does come this time, and the answer no must leave the updater
  // unstarted and the window open.
  WriteBytes(description, "[upgrade]\r\nserial_number=30\r\ndefault=http://update.example/full.zip\r\n");
  answer_ = false;
  EXPECT_FALSE(window_->ApplyUpgradeDescription(description));
  EXPECT_EQ(asked_, 1);
  EXPECT_TRUE(started_parameters_.IsEmpty());
  EXPECT_NE(window_->m_hWnd, nullptr);
  EXPECT_FALSE(window_->ApplyUpgradeDescription(staging_ + L"\\missing.ini"));
  // A forged completion message with a path the downloader never handed out is ignored.
  const wchar_t* forged = description.GetString();
  // The file still offers serial 30, so an accepted message would raise asked_ to 2. SendMessage
  // returns after the handler has run, which lets the count be checked at once.
  window_->SendMessage(WM_USER + 10008, WPARAM(forged), 0);
  EXPECT_EQ(asked_, 1);
  DeleteFileW(description);
}
