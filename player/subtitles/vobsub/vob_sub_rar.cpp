// The ".sub" data of a VobSub pair taken from a RAR archive through the outside unrar library,
// loaded for the one extraction and freed after it. The entry is tested into memory, never written
// out, so no name inside the archive becomes a path.
#include <subtitles/vobsub/vob_sub_file.h>

#include <app/core/diagnostics.h>

#include "unrar_api.h"

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <mutex>
#include <new>

namespace {

// The library's data callback carries no context: its target is process-wide, so one extraction
// runs at a time and a block never lands beyond the buffer it was given.
struct ExtractionTarget {
    BYTE* data = nullptr;
    size_t capacity = 0;
    size_t filled = 0;
    bool overflow = false;
};
std::mutex g_extraction;
ExtractionTarget* g_target = nullptr;

int CALLBACK AppendBlock(unsigned char* block, int size) {
    ExtractionTarget* t = g_target;
    if (!t || size < 0 || size_t(size) > t->capacity - t->filled) {
        if (t) t->overflow = true;
        return -1;
    }
    memcpy(t->data + t->filled, block, size_t(size));
    t->filled += size_t(size);
    return 1;
}

struct LibraryDeleter {
    void operator()(HMODULE m) const { FreeLibrary(m); }
};
using Library = std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryDeleter>;

struct Unrar {
    unrar::OpenArchiveExFn open;
    unrar::CloseArchiveFn close;
    unrar::ReadHeaderExFn readHeader;
    unrar::ProcessFileFn process;
    unrar::SetChangeVolProcFn setChangeVolProc;
    unrar::SetProcessDataProcFn setProcessDataProc;
    unrar::SetPasswordFn setPassword;

    template <typename Fn>
    static bool Find(HMODULE m, const char* name, Fn& fn) {
        fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
        return fn != nullptr;
    }
    bool Bind(HMODULE m) {
        return Find(m, "RAROpenArchiveEx", open) && Find(m, "RARCloseArchive", close) &&
               Find(m, "RARReadHeaderEx", readHeader) && Find(m, "RARProcessFile", process) &&
               Find(m, "RARSetChangeVolProc", setChangeVolProc) &&
               Find(m, "RARSetProcessDataProc", setProcessDataProc) && Find(m, "RARSetPassword", setPassword);
    }
};

bool IsSubEntry(const unrar::EntryHeader& header) {
    const size_t n = wcsnlen(header.wideName, unrar::kNameCapacity);
    if (n < 4) return false;
    const wchar_t* ext = header.wideName + n - 4;
    return ext[0] == L'.' && std::towlower(ext[1]) == L's' && std::towlower(ext[2]) == L'u' &&
           std::towlower(ext[3]) == L'b';
}

std::string Ansi(const std::wstring& name) {
    const int n = WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(size_t(n), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, &out[0], n, nullptr, nullptr) != n) return {};
    out.resize(size_t(n) - 1);
    return out;
}

}  // namespace

bool CVobSubFile::LoadRarSubData(const std::wstring& name) {
    std::lock_guard<std::mutex> one(g_extraction);
    Library library(LoadLibraryW(L"unrar.dll"));
    Unrar rar;
    if (!library || !rar.Bind(library.get())) {
        diag::Reject(L"vobsub", L"no usable unrar library for %ls", name.c_str());
        return false;
    }

    std::string ansi = Ansi(name);
    unrar::ArchiveOpening opening;
    memset(&opening, 0, sizeof(opening));
    opening.name = &ansi[0];
    opening.mode = unrar::kOpenForExtraction;
    HANDLE archive = rar.open(&opening);
    if (!archive) {
        diag::Reject(L"vobsub", L"the unrar library does not open %ls", name.c_str());
        return false;
    }
    rar.setProcessDataProc(archive, &AppendBlock);

    auto header = std::make_unique<unrar::EntryHeader>();
    bool result = true;
    for (;;) {
        memset(header.get(), 0, sizeof(*header));
        if (rar.readHeader(archive, header.get()) != unrar::kSuccess) break;
        if (!IsSubEntry(*header)) {
            if (rar.process(archive, unrar::kSkip, nullptr, nullptr) != unrar::kSuccess) break;
            continue;
        }
        if (header->unpackedSizeHigh || header->unpackedSize > kMaxSubBytes) {
            diag::Reject(L"vobsub", L"archive entry claims %u:%u bytes", header->unpackedSizeHigh,
                         header->unpackedSize);
            result = false;
            break;
        }
        std::vector<BYTE> data;
        try {
            data.resize(header->unpackedSize);
        } catch (const std::bad_alloc&) {
            result = false;
            break;
        }
        ExtractionTarget target;
        target.data = data.data();
        target.capacity = data.size();
        g_target = &target;
        const int processed = rar.process(archive, unrar::kTest, nullptr, nullptr);
        g_target = nullptr;
        if (processed != unrar::kSuccess || target.overflow) {
            if (target.overflow)
                diag::Reject(L"vobsub", L"archive entry delivers more than its %u bytes", header->unpackedSize);
            else
                diag::Reject(L"vobsub", L"archive entry does not extract (%d)", processed);
            result = false;
            break;
        }
        // An entry that delivers less than it claims keeps only what arrived.
        data.resize(target.filled);
        m_sub = std::move(data);
        break;
    }
    rar.close(archive);
    return result;
}
