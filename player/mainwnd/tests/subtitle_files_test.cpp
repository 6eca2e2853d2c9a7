// Subtitle files found beside the media and media found beside a subtitle, in real folders.
#include <app/core/media_formats.h>
#include <gtest/gtest.h>
#include <mainwnd/subtitle_files.h>

#include <string>
#include <vector>

namespace {

// A fresh folder in the temporary folder; names ending in "\" become folders. Removed with what it holds.
class ScratchFolder {
 public:
  ScratchFolder() {
    // The count outlives each object, and the process id is part of the name, so two folders of
    // one run, or of two test processes side by side, get different paths, such as
    // subsearch_1234_1 and subsearch_1234_2.
    static int made = 0;
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    path_.Format(L"%ssubsearch_%lu_%d", temp, ::GetCurrentProcessId(), ++made);
    ::CreateDirectoryW(path_, nullptr);
  }
  ~ScratchFolder() { Remove(path_); }
  const CString& Path() const { return path_; }
  CString operator/(const CString& name) const { return path_ + L"\\" + name; }
  void Make(const CString& name) const {
    // The division binds tighter than the plus, so the full path is joined first and then
    // prefixed. The prefix lifts the MAX_PATH limit, which the test of overlong names needs to
    // create its files at all.
    const CString full = L"\\\\?\\" + *this / name;
    // CreateDirectoryW makes one level only, so a list of names must give "subs\" before
    // "subs\movie.srt".
    if (name.Right(1) == L"\\") {
      ::CreateDirectoryW(full.Left(full.GetLength() - 1), nullptr);
      return;
    }
    HANDLE f = ::CreateFileW(full, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // A fatal assertion needs a function returning void and ends only Make; the calling test goes
    // on with the failure recorded.
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << CStringA(name).GetString();
    ::CloseHandle(f);
  }

 private:
  // Works depth first, because RemoveDirectoryW takes only an empty folder. The folder is passed
  // without the long-path prefix, which is added at each system call.
  static void Remove(const CString& folder) {
    WIN32_FIND_DATAW found;
    HANDLE h = ::FindFirstFileW(L"\\\\?\\" + folder + L"\\*", &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const CString name(found.cFileName);
        // Without this the recursion would enter the folder itself and its parent. In a do-while
        // loop, continue still runs the FindNextFileW condition, so the search moves on.
        if (name == L"." || name == L"..") continue;
        const CString full = folder + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          Remove(full);
        } else {
          ::DeleteFileW(L"\\\\?\\" + full);
        }
      } while (::FindNextFileW(h, &found));
      ::FindClose(h);
    }
    ::RemoveDirectoryW(L"\\\\?\\" + folder);
  }
  CString path_;
};

std::string Utf8(const CString& s) {
  // A UTF-16 unit takes at most three bytes in UTF-8, and a surrogate pair four for its two units.
  // The extra byte keeps the buffer from being empty; for an empty text the conversion gives 0 and
  // the resize leaves an empty string.
  std::string out(s.GetLength() * 3 + 1, '\0');
  out.resize(::WideCharToMultiByte(CP_UTF8, 0, s, s.GetLength(), &out[0], static_cast<int>(out.size()), nullptr, nullptr));
  return out;
}

TEST(SubtitleFiles, RecognisedByExistingFileAndLowerCasedExtension) {
  ScratchFolder dir;
  for (const wchar_t* name : {L"movie.SRT", L"movie.avi", L"folder.srt\\", L"자막.Smi", L"movie.xss"}) dir.Make(name);
  // The extension alone does not decide: missing.srt has no file behind it and folder.srt is a
  // folder, so both are refused.
  const struct {
    CString path;
    BOOL subtitle;
  } cases[] = {
      {dir / L"movie.SRT", TRUE}, {dir / L"자막.Smi", TRUE},    {dir / L"movie.xss", TRUE},
      {dir / L"movie.avi", FALSE}, {dir / L"missing.srt", FALSE}, {dir / L"folder.srt", FALSE},
      {L"", FALSE},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSubtitleFile(c.path), c.subtitle) << Utf8(c.path);
}

TEST(SubtitleFiles, SearchFoldersPutTheMediaFolderFirstOrLast) {
  CStringArray configured;
  configured.Add(L"C:\\subs");
  configured.Add(L"extra");
  // The entry "." stands for the media's own folder; true puts it behind the configured folders
  // and false before them, while those keep their own order.
  const std::vector<CString> last = SubtitleSearchFolders(configured, true);
  const std::vector<CString> first = SubtitleSearchFolders(configured, false);
  EXPECT_EQ(last, (std::vector<CString>{L"C:\\subs", L"extra", L"."}));
  EXPECT_EQ(first, (std::vector<CString>{L".", L"C:\\subs", L"extra"}));
  EXPECT_EQ(SubtitleSearchFolders(CStringArray(), true), std::vector<CString>{L"."});
}

TEST(SubtitleFiles, SearchFindsOneFileByFolderThenExtensionOrder) {
  // Folder order outranks extension order: with "." before "subs", movie.ass beside the media wins
  // over subs\movie.srt, and swapping the folders reverses that. Within one folder .srt comes
  // before .smi. A folder named movie.srt is passed over and the search goes on to movie.ass.
  const struct {
    const wchar_t* media;
    std::vector<const wchar_t*> files;
    std::vector<const wchar_t*> folders;  // "<abs>" stands for the absolute "abs" folder inside the scratch one
    const wchar_t* found;                 // relative to the scratch folder; null: nothing
  } cases[] = {
      {L"movie.avi", {L"movie.srt"}, {L"."}, L"movie.srt"},
      {L"movie.avi", {L"MOVIE.SRT"}, {L"."}, L"MOVIE.SRT"},
      {L"movie.avi", {L"movie.txt", L"movie.smi", L"movie.srt"}, {L"."}, L"movie.srt"},
      {L"movie.avi", {L"movie.txt", L"movie.smi"}, {L"."}, L"movie.smi"},
      {L"movie.avi", {L"movie.nfo", L"movie.mkv", L"other.srt"}, {L"."}, nullptr},
      {L"영화 1편.avi", {L"영화 1편.smi", L"영화 2편.srt"}, {L"."}, L"영화 1편.smi"},
      {L"movie.avi", {L"movie.srt\\", L"movie.ass"}, {L"."}, L"movie.ass"},
      {L"movie.avi", {L"movie.srt\\"}, {L"."}, nullptr},
      {L"movie.avi", {L"subs\\", L"subs\\movie.srt"}, {L"."}, nullptr},
      {L"movie.avi", {L"subs\\", L"subs\\movie.srt"}, {L".", L"subs"}, L"subs\\movie.srt"},
      {L"movie.avi", {L"movie.ass", L"subs\\", L"subs\\movie.srt"}, {L".", L"subs"}, L"movie.ass"},
      {L"movie.avi", {L"movie.ass", L"subs\\", L"subs\\movie.srt"}, {L"subs", L"."}, L"subs\\movie.srt"},
      {L"movie.avi", {L"abs\\", L"abs\\movie.idx"}, {L"<abs>", L"."}, L"abs\\movie.idx"},
      {L"movie", {L"movie.usf"}, {L"."}, L"movie.usf"},
  };
  for (const auto& c : cases) {
    ScratchFolder dir;
    for (const wchar_t* f : c.files) dir.Make(f);
    std::vector<CString> folders;
    // The scratch path is known only at run time, so the placeholder is exchanged here; other
    // entries stay relative.
    for (const wchar_t* f : c.folders) folders.push_back(CString(f) == L"<abs>" ? dir / L"abs" : CString(f));
    CStringList subs;
    // An entry already in the list shows that the search appends to it and neither clears it nor
    // puts its find in front.
    subs.AddTail(L"kept.srt");
    // The media file itself is not created in these rows; the search needs only its path.
    const int n = FindSubtitleFiles(dir / c.media, folders, subs);
    ASSERT_EQ(n, c.found ? 1 : 0) << Utf8(c.media) << " " << c.files.size();
    ASSERT_EQ(subs.GetCount(), 1 + n);
    EXPECT_EQ(subs.GetHead(), CString(L"kept.srt"));
    if (c.found) {
      EXPECT_EQ(subs.GetTail(), dir / c.found) << Utf8(c.media);
    }
  }
}

// The found name must fit the overlay filter's 260 characters with its closing zero.
TEST(SubtitleFiles, NamesBeyondTheOverlayLimitAreNeverFound) {
  ScratchFolder dir;
  // What is left for a file name after the folder and one backslash: a folder path of 50
  // characters leaves the limit less 51.
  const int room = kMaxSubtitlePathLength - (dir.Path().GetLength() + 1);
  ASSERT_GT(room, 20);
  for (const int length : {room, room + 1, room + 30}) {
    // The four characters taken off are the extension's, so the whole name has the wanted length.
    // ".avi" is as long as ".srt", so the media path meets the same limit below.
    const CString title(L'a', length - 4);  // one byte a character: the host's name limit
    dir.Make(title + L".srt");
    CStringList subs;
    const int n = FindSubtitleFiles(dir / (title + L".avi"), {L"."}, subs);
    EXPECT_EQ(n, length <= room ? 1 : 0) << length - room;
    if (n) {
      EXPECT_EQ(subs.GetHead().GetLength(), kMaxSubtitlePathLength);
    }
    CMediaFormats formats;
    formats.LoadSave(false);
    // Made only now, since the lookup by subtitle needs a real media file while the search above
    // did not.
    dir.Make(title + L".avi");
    EXPECT_EQ(FindMediaForSubtitleFile(dir / (title + L".srt"), formats).IsEmpty(), length > room) << length - room;
  }
}

TEST(SubtitleFiles, OverlayNamesAreRefusedRatherThanCut) {
  for (const int length : {1, kMaxSubtitlePathLength, kMaxSubtitlePathLength + 1, 1000}) {
    wchar_t out[MAX_PATH + 1];
    out[MAX_PATH] = L'#';  // one past the buffer stays untouched
    const CString path(L'x', length);
    // The function takes an array of exactly MAX_PATH elements. The cast shows it the first
    // MAX_PATH of the larger array, which leaves the last element as a guard against writing too
    // far.
    wchar_t(&buffer)[MAX_PATH] = *reinterpret_cast<wchar_t(*)[MAX_PATH]>(out);
    const bool fits = length <= kMaxSubtitlePathLength;
    EXPECT_EQ(ToOverlayFileName(path, buffer), fits) << length;
    // A refused path must leave an empty string, not its first part, which could name another
    // file.
    EXPECT_EQ(CString(out), fits ? path : CString()) << length;
    EXPECT_EQ(out[MAX_PATH], L'#') << length;
  }
  wchar_t out[MAX_PATH];
  EXPECT_FALSE(ToOverlayFileName(CString(), out));
}

TEST(SubtitleFiles, MediaForASubtitleHasItsTitleAndAMediaExtension) {
  CMediaFormats formats;
  formats.LoadSave(false);
  // Titles are compared whole and without regard to case: movie.smi finds Movie.AVI, in its
  // spelling on disk, but not movie2.avi. Another subtitle or a folder named movie.avi does not
  // count, and the subtitle itself must exist.
  const struct {
    std::vector<const wchar_t*> files;
    const wchar_t* subtitle;
    const wchar_t* media;  // null: none
  } cases[] = {
      {{L"movie.smi", L"movie.avi"}, L"movie.smi", L"movie.avi"},
      {{L"movie.smi", L"Movie.AVI"}, L"movie.smi", L"Movie.AVI"},
      {{L"movie.smi", L"movie.srt", L"movie.avi"}, L"movie.smi", L"movie.avi"},
      {{L"movie.smi", L"movie.srt"}, L"movie.smi", nullptr},
      {{L"movie.smi"}, L"movie.smi", nullptr},
      {{L"movie.avi"}, L"movie.smi", nullptr},
      {{L"movie.smi", L"movie.avi\\", L"movie2.avi"}, L"movie.smi", nullptr},
      {{L"뮤직비디오.SRT", L"뮤직비디오.mkv"}, L"뮤직비디오.SRT", L"뮤직비디오.mkv"},
  };
  for (const auto& c : cases) {
    ScratchFolder dir;
    for (const wchar_t* f : c.files) dir.Make(f);
    const CString found = FindMediaForSubtitleFile(dir / c.subtitle, formats);
    EXPECT_EQ(found, c.media ? dir / c.media : CString()) << Utf8(c.subtitle) << " " << c.files.size();
  }
}

}  // namespace
