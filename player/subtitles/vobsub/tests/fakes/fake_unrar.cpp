// The unrar library as the VobSub tests see it: the entry points the player binds, over archives in
// the test's own layout (fake_archive.h). Each call is written to "<archive>.calls".
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake_archive.h"
#include "unrar_api.h"

namespace {

// The object behind the archive handle: made by the open call, freed by the close call or by an
// open that fails.
struct Archive {
    std::string path;
    std::vector<fake_archive::Entry> entries;
    // Moved on by RARProcessFile alone, so reading the header twice gives the same entry.
    size_t next = 0;  // the entry the next header read gives
    unrar::ProcessDataFn data = nullptr;

    void Log(const std::string& line) const {
        // Opened and closed for each line, so the log can be read while the archive is still open;
        // lines of later opens are appended.
        if (FILE* f = fopen((path + ".calls").c_str(), "ab")) {
            fprintf(f, "%s\n", line.c_str());
            fclose(f);
        }
    }
};

// Failure only ever clears `ok`, so a caller can read several numbers in a row and check once.
uint32_t Get32(const std::vector<uint8_t>& in, size_t& at, bool& ok) {
    if (in.size() - at < 4 || at > in.size()) {
        ok = false;
        return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(in[at + i]) << (8 * i);
    at += 4;
    return v;
}

bool Parse(const std::vector<uint8_t>& in, std::vector<fake_archive::Entry>& entries) {
    const size_t magic = sizeof(fake_archive::kMagic);
    if (in.size() < magic || memcmp(in.data(), fake_archive::kMagic, magic)) return false;
    size_t at = magic;
    bool ok = true;
    while (ok && at < in.size()) {
        fake_archive::Entry e;
        e.flags = Get32(in, at, ok);
        e.claimedLow = Get32(in, at, ok);
        e.claimedHigh = Get32(in, at, ok);
        const uint32_t chars = Get32(in, at, ok);
        // Halving what is left, instead of doubling `chars`, keeps a huge count from overflowing.
        if (!ok || (in.size() - at) / 2 < chars) return false;
        for (uint32_t i = 0; i < chars; ++i, at += 2) e.name += wchar_t(in[at] | in[at + 1] << 8);
        const uint32_t bytes = Get32(in, at, ok);
        if (!ok || in.size() - at < bytes) return false;
        e.bytes.assign(in.begin() + at, in.begin() + at + bytes);
        at += bytes;
        entries.push_back(std::move(e));
    }
    // An archive of the magic alone is valid and has no entries.
    return ok;
}

std::string Narrow(const std::wstring& s) {
    std::string out;
    for (wchar_t c : s) out += c < 0x80 ? char(c) : '?';
    return out;
}

// Counts arrivals over the library's whole life and is never reset, so meetings pair up in order:
// 1 with 2, 3 with 4.
std::atomic<int> g_meetings{0};

// Waits a bounded while for another extraction to reach the same point.
void Meet() {
    // Rounds up to the next even count: arrival 1 waits for 2, and arrival 2 finds it reached and
    // goes straight on. Without a partner the wait ends after 200 sleeps of 5 ms.
    const int me = ++g_meetings;
    for (int waited = 0; waited < 1000 && g_meetings.load() < ((me + 1) / 2) * 2; waited += 5) Sleep(5);
}

}  // namespace

extern "C" {

__declspec(dllexport) HANDLE WINAPI RAROpenArchiveEx(unrar::ArchiveOpening* opening) {
    Archive* a = new Archive;
    a->path = opening->name ? opening->name : "";
    // Logged before the file is read, so attempts on missing or malformed archives leave a line
    // too.
    a->Log(opening->mode == unrar::kOpenForExtraction ? "open for extraction" : "open");
    std::vector<uint8_t> bytes;
    if (FILE* f = fopen(a->path.c_str(), "rb")) {
        uint8_t buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof(buffer), f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
        fclose(f);
    }
    // A file that could not be opened leaves `bytes` empty and fails here as well, for want of the
    // magic. No "close" line follows a failed open.
    if (!Parse(bytes, a->entries)) {
        opening->result = 12;
        delete a;
        return nullptr;
    }
    opening->result = 0;
    return a;
}

__declspec(dllexport) int WINAPI RARCloseArchive(HANDLE archive) {
    Archive* a = static_cast<Archive*>(archive);
    a->Log("close");
    delete a;
    return 0;
}

__declspec(dllexport) int WINAPI RARReadHeaderEx(HANDLE archive, unrar::EntryHeader* header) {
    Archive* a = static_cast<Archive*>(archive);
    if (a->next >= a->entries.size()) {
        a->Log("end");
        return unrar::kEndOfArchive;
    }
    const fake_archive::Entry& e = a->entries[a->next];
    a->Log("header " + Narrow(e.name));
    wcsncpy(header->wideName, e.name.c_str(), unrar::kNameCapacity - 1);
    strncpy(header->name, Narrow(e.name).c_str(), unrar::kNameCapacity - 1);
    // The claimed size is independent of the bytes RARProcessFile delivers, so a test can make the
    // two disagree.
    header->unpackedSize = e.claimedLow;
    header->unpackedSizeHigh = e.claimedHigh;
    return 0;
}

__declspec(dllexport) int WINAPI RARProcessFile(HANDLE archive, int operation, char*, char*) {
    Archive* a = static_cast<Archive*>(archive);
    // Needs a header read that found an entry, since the index is not checked here. Skipping moves
    // on as well.
    const fake_archive::Entry& e = a->entries[a->next++];
    a->Log(operation == unrar::kSkip ? "skip" : operation == unrar::kTest ? "test" : "extract");
    if (operation == unrar::kSkip) return 0;
    std::vector<uint8_t> bytes = e.bytes;
    // Testing and extracting both deliver the data: 1500 bytes arrive as blocks of 700, 700 and
    // 100. An empty entry succeeds without a callback.
    for (size_t at = 0, block = 0; at < bytes.size(); ++block) {
        const int n = int(std::min<size_t>(fake_archive::kBlock, bytes.size() - at));
        // A missing callback ends the extraction just as a negative answer from it does.
        if (!a->data || a->data(bytes.data() + at, n) < 0) {
            a->Log("stopped by the callback");
            return 21;
        }
        at += size_t(n);
        // Checked after delivery, so the caller already holds the first block when the failure
        // arrives. This also comes before any meeting.
        if (block == 0 && (e.flags & fake_archive::kFailsAfterFirstBlock)) return 12;
        if (block == 0 && (e.flags & fake_archive::kMeetsAnother)) Meet();
    }
    return 0;
}

// The callback itself is dropped; only the call is recorded.
__declspec(dllexport) void WINAPI RARSetChangeVolProc(HANDLE archive, unrar::ChangeVolumeFn) {
    static_cast<Archive*>(archive)->Log("set change-volume callback");
}

__declspec(dllexport) void WINAPI RARSetProcessDataProc(HANDLE archive, unrar::ProcessDataFn callback) {
    Archive* a = static_cast<Archive*>(archive);
    a->Log("set data callback");
    a->data = callback;
}

// The password is neither kept nor logged, and has no effect on the entries.
__declspec(dllexport) void WINAPI RARSetPassword(HANDLE archive, char*) {
    static_cast<Archive*>(archive)->Log("set password");
}

}  // extern "C"
