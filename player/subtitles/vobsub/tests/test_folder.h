// A folder of the test's own for the files of a VobSub pair.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace {

// A new folder of the test's own (never one a process of the same id left behind); its files are
// removed with it.
struct TestFolder {
    TestFolder() {
        // Shared by the folders of this process, so two alive at once get different names.
        static int serial = 0;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        for (;;) {
            path = std::wstring(temp) + L"vobsub_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                   std::to_wstring(++serial);
            // A name already taken moves on to the next serial. Success and any other error both
            // end the loop, since another number would not cure, say, a temp path that does not
            // exist.
            if (CreateDirectoryW(path.c_str(), nullptr) || GetLastError() != ERROR_ALREADY_EXISTS) break;
        }
    }
    ~TestFolder() {
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            // The listing also returns "." and "..", on which DeleteFileW simply fails. Folders
            // inside are left alone, so tests may only put files here.
            do DeleteFileW((path + L"\\" + fd.cFileName).c_str());
            while (FindNextFileW(h, &fd));
            // An open search can keep the folder in use, so it is closed before the removal.
            FindClose(h);
        }
        RemoveDirectoryW(path.c_str());
    }
    std::wstring File(const std::wstring& name) const { return path + L"\\" + name; }
    void Write(const std::wstring& name, const void* data, size_t size) const {
        // CREATE_ALWAYS empties an existing file first, so a shorter second version leaves no tail
        // of the longer one.
        HANDLE h = CreateFileW(File(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(h, data, DWORD(size), &written, nullptr);
        CloseHandle(h);
    }
    void Write(const std::wstring& name, const std::string& text) const { Write(name, text.data(), text.size()); }
    void Write(const std::wstring& name, const std::vector<BYTE>& bytes) const {
        Write(name, bytes.data(), bytes.size());
    }
    void Remove(const std::wstring& name) const { DeleteFileW(File(name).c_str()); }
    std::string Read(const std::wstring& name) const {
        std::string out;
        HANDLE h = CreateFileW(File(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        // A missing file reads as an empty string, the same as an empty file.
        if (h == INVALID_HANDLE_VALUE) return out;
        char buffer[4096];
        DWORD got;
        while (ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got) out.append(buffer, got);
        CloseHandle(h);
        return out;
    }

    std::wstring path;
};

}  // namespace
