// The ".sub" data from a RAR archive, through the test's own unrar library (fakes/fake_unrar.cpp),
// found in a folder of its own only while a test puts it on the search path.
#include <subtitles/vobsub/vob_sub_file.h>

#include <app/core/diagnostics.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <subtitles/vobsub/testing/spu_writer.h>
#include <subtitles/vobsub/testing/vob_sub_pair_writer.h>

#include "fakes/fake_archive.h"
#include "test_folder.h"

using namespace vobsubtest;

namespace {

struct FakeUnrarFound {
    FakeUnrarFound() {
        wchar_t exe[MAX_PATH];
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::wstring folder = exe;
        folder = folder.substr(0, folder.find_last_of(L'\\')) + L"\\fakes\\unrar";
        SetDllDirectoryW(folder.c_str());
    }
    ~FakeUnrarFound() { SetDllDirectoryW(nullptr); }
};

// Builds an index and its data with one language, "en", whose two entries at 1000 and 2000 ms hold
// the same 20x10 block. Each pixel of the block has the code `value`, so different values give
// different .sub bytes.
VobSubPair OnePicture(int value) {
    Spu spu;
    spu.rect = {10, 10, 30, 20};
    spu.lines.assign(10, std::vector<int>(20, value));
    VobSubPair pair;
    pair.settings = {"langidx: 0"};
    pair.langs = {{0, "en", "", {{1000, spu.Build()}, {2000, spu.Build()}}}};
    pair.Build();
    return pair;
}

// The entry claims exactly the size it has. Tests that need a false size or a failure change the
// fields afterwards.
fake_archive::Entry EntryOf(const std::wstring& name, const std::vector<BYTE>& bytes) {
    fake_archive::Entry e;
    e.name = name;
    e.bytes = bytes;
    e.claimedLow = uint32_t(bytes.size());
    return e;
}

}  // namespace

TEST(VobSubFileRar, SubDataFromAnArchive) {
    const VobSubPair pair = OnePicture(1);
    const std::vector<BYTE> text = {'h', 'i'};
    // The content stays the whole .sub data and only the claimed size changes. `high` counts units
    // of 4 GB, so (16, 1) claims 4294967296 + 16 bytes.
    auto claiming = [&](uint32_t low, uint32_t high) {
        fake_archive::Entry e = EntryOf(L"movie.sub", pair.sub);
        e.claimedLow = low;
        e.claimedHigh = high;
        return e;
    };
    fake_archive::Entry failing = EntryOf(L"movie.sub", pair.sub);
    failing.flags = fake_archive::kFailsAfterFirstBlock;
    // These two calls begin each expected log, so the callback has to be set before the first
    // header is read.
    const std::string opened = "open for extraction\nset data callback\n";
    // `loads` and `subBytes` are separate because an archive without a .sub entry still loads,
    // with no data. A null `reason` means that no diagnostic is checked.
    struct Case {
        const char* name;
        std::vector<fake_archive::Entry> entries;
        bool loads;
        size_t subBytes;
        const wchar_t* reason;
        std::string calls;
    } cases[] = {
        // The name inside the archive is only compared: the entry is tested into memory, never written.
        {"an entry ending in .SUB",
         {EntryOf(L"readme.txt", text), EntryOf(L"..\\..\\Movie.SUB", pair.sub)},
         true, pair.sub.size(), nullptr,
         opened + "header readme.txt\nskip\nheader ..\\..\\Movie.SUB\ntest\nclose\n"},
        {"no .sub entry", {EntryOf(L"readme.txt", text)}, true, 0, nullptr,
         opened + "header readme.txt\nskip\nend\nclose\n"},
        {"an entry delivering more than it claims", {claiming(100, 0)}, false, 0, L"more than its 100 bytes",
         opened + "header movie.sub\ntest\nstopped by the callback\nclose\n"},
        {"an entry delivering less than it claims", {claiming(uint32_t(pair.sub.size()) + 5000, 0)}, true,
         pair.sub.size(), nullptr, opened + "header movie.sub\ntest\nclose\n"},
        {"an entry claiming more than 4 GB", {claiming(16, 1)}, false, 0, L"claims 1:16",
         opened + "header movie.sub\nclose\n"},
        {"an extraction that fails", {failing}, false, 0, L"does not extract",
         opened + "header movie.sub\ntest\nclose\n"},
    };
    FakeUnrarFound found;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps its call log apart from those of the cases before it.
        TestFolder folder;
        folder.Write(L"pair.idx", pair.idx);
        folder.Write(L"pair.rar", fake_archive::Write(c.entries));
        // Declared before the file, so it outlives the object that was given its address.
        CCritSec lock;
        CComPtr<CVobSubFile> file = new CVobSubFile(&lock);
        diag::ScopedCapture cap;
        ASSERT_EQ(file->Open(folder.File(L"pair.idx").c_str()), c.loads);
        EXPECT_EQ(file->m_sub.size(), c.subBytes);
        if (c.reason) {
            EXPECT_TRUE(cap.Has(L"vobsub", c.reason));
        }
        // The whole log is compared, which pins the order of the calls and shows that the archive
        // is closed after a refusal or a failure too.
        EXPECT_EQ(folder.Read(L"pair.rar.calls"), c.calls);
        if (c.loads) {
            // An index without data has entries but no packet behind them, so nothing decodes.
            EXPECT_EQ(file->DecodeFrame(0), c.subBytes > 0);
        }
    }
}

TEST(VobSubFileRar, WithoutTheLibraryOrAnArchiveNothingLoads) {
    const VobSubPair pair = OnePicture(1);
    TestFolder folder;
    folder.Write(L"pair.idx", pair.idx);
    folder.Write(L"pair.rar", fake_archive::Write({EntryOf(L"movie.sub", pair.sub)}));
    CCritSec lock;
    CComPtr<CVobSubFile> file = new CVobSubFile(&lock);
    {
        diag::ScopedCapture cap;
        EXPECT_FALSE(file->Open(folder.File(L"pair.idx").c_str()));
        EXPECT_TRUE(cap.Has(L"vobsub", L"no usable unrar library"));
    }
    FakeUnrarFound found;
    // The same object and the same archive now load, so the earlier failed search for the library
    // must not be remembered.
    ASSERT_TRUE(file->Open(folder.File(L"pair.idx").c_str()));
    folder.Write(L"pair.rar", std::string("not an archive"));
    diag::ScopedCapture cap;
    EXPECT_FALSE(file->Open(folder.File(L"pair.idx").c_str()));
    EXPECT_TRUE(cap.Has(L"vobsub", L"does not open"));
    // The languages read by the successful Open are gone, because a failed one leaves the object
    // closed.
    EXPECT_EQ(file->GetStreamCount(), 0);
}

// The library's data callback has no context: two extractions at once must not fill each other's buffer.
TEST(VobSubFileRar, ExtractionsAtOnceKeepTheirOwnData) {
    const VobSubPair pairs[2] = {OnePicture(1), OnePicture(2)};
    // Equal data would hide a mix-up of the two buffers, so the test first makes sure that they
    // differ.
    ASSERT_NE(pairs[0].sub, pairs[1].sub);
    TestFolder folders[2];
    for (int i = 0; i < 2; ++i) {
        fake_archive::Entry e = EntryOf(L"movie.sub", pairs[i].sub);
        e.flags = fake_archive::kMeetsAnother;
        folders[i].Write(L"pair.idx", pairs[i].idx);
        folders[i].Write(L"pair.rar", fake_archive::Write({e}));
    }
    FakeUnrarFound found;
    CCritSec locks[2];
    // Each file has its own lock, so the two Opens are not put in sequence by a shared one.
    CComPtr<CVobSubFile> files[2] = {new CVobSubFile(&locks[0]), new CVobSubFile(&locks[1])};
    bool loaded[2] = {false, false};
    std::thread threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] { loaded[i] = files[i]->Open(folders[i].File(L"pair.idx").c_str()); });
    // Both threads must have ended before `loaded` and the files' data are read.
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(loaded[i]) << i;
        EXPECT_TRUE(files[i]->m_sub == pairs[i].sub) << i;
    }
}
