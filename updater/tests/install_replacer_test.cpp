/*
 * Checks that the extracted files of a package replace those of an install folder, and that a
 * failed replacement can be undone. The fixture keeps the install, extraction and backup paths
 * inside one temporary folder. Its tests write their own extracted tree, move it file by file
 * through the replacer and compare the whole install tree with the expected one.
 */
#include <afx_gtest.h>
#include <gtest/gtest.h>
#include <updater/install_replacer.h>

#include "test_temp_folder.h"

namespace {

class InstallReplacer : public ::testing::Test {
 protected:
  void SetUp() override {
    m_install = m_folder.Path() + L"\\Orvalon";
    m_extracted = m_folder.Path() + L"\\work\\Extracted";
    m_backup = m_folder.Path() + L"\\work\\Backup";
    // WriteTree makes the folder it is given but not that folder's parents, so "work" must exist
    // before "work\Extracted" can be written.
    CreateDirectoryW(m_folder.Path() + L"\\work", nullptr);
    WriteTree(m_install, {{L"OrvalonPlayer.exe", "old player"}, {L"SKIN\\main.bmp", "old skin"},
                          {L"readme.txt", "kept"}});
  }
  // Moves every extracted file into place as the main dialog does; false at the first that fails.
  bool ReplaceAll(CInstallReplacer& replacer) {
    // Stopping at the first failure leaves the earlier moves in place, which is the state RollBack
    // has to undo.
    for (const CString& file : ListFilesBelow(m_extracted))
      if (!replacer.Put(file, ReplacementTarget(file, m_extracted, m_install))) return false;
    return true;
  }
  TestTempFolder m_folder;
  CString m_install, m_extracted, m_backup;
};

TEST_F(InstallReplacer, ReplacesAndAddsFilesBelowTheInstallFolder) {
  WriteTree(m_extracted, {{L"OrvalonPlayer.exe", "new player"}, {L"SKIN\\main.bmp", "new skin"},
                          {L"codecs\\sub\\new.dll", "new codec"}});
  CInstallReplacer replacer(m_backup);
  ASSERT_TRUE(ReplaceAll(replacer));
  const std::map<CString, std::string> expected = {
      {L"OrvalonPlayer.exe", "new player"}, {L"SKIN\\", "<folder>"},     {L"SKIN\\main.bmp", "new skin"},
      {L"codecs\\", "<folder>"},            {L"codecs\\sub\\", "<folder>"}, {L"codecs\\sub\\new.dll", "new codec"},
      {L"readme.txt", "kept"}};
  EXPECT_EQ(ReadTree(m_install), expected);
}

TEST_F(InstallReplacer, AFileThatCannotBePutInPlaceUndoesEverything) {
  const std::map<CString, std::string> before = ReadTree(m_install);
  // "readme.txt" is a file where the package wants a folder: the last move fails.
  WriteTree(m_extracted, {{L"OrvalonPlayer.exe", "new player"}, {L"new\\deep\\a.dll", "added"},
                          {L"readme.txt\\x.dll", "cannot go"}});
  CInstallReplacer replacer(m_backup);
  EXPECT_FALSE(ReplaceAll(replacer));
  // At least one move must have gone through, or the comparison after RollBack would prove
  // nothing.
  EXPECT_GT(replacer.Count(), 0u);
  replacer.RollBack();
  // ReadTree lists folders as well as files, so even an empty folder left behind by the added
  // files would fail here.
  EXPECT_EQ(ReadTree(m_install), before);
}

TEST(InstallReplacerPaths, TheTargetSwapsTheExtractionFolderForTheInstallFolder) {
  EXPECT_EQ(ReplacementTarget(L"C:\\t\\1\\Extracted\\SKIN\\a.bmp", L"C:\\t\\1\\Extracted", L"D:\\Orvalon"),
            L"D:\\Orvalon\\SKIN\\a.bmp");
}

}  // namespace
