// The calls and records of the outside unrar library as this player uses them, bound at run time.
// The records are zeroed before use and carry room to spare at their ends, so a library that fills
// more of them than named here writes into space of ours.
#pragma once

#include <windows.h>

namespace unrar {

struct ArchiveOpening {
    char* name;            // in the ANSI code page
    wchar_t* wideName;     // not used: null
    unsigned mode;         // kOpenForExtraction
    unsigned result;       // set by the library
    char* comment;         // not used: null
    unsigned commentCapacity;
    unsigned commentSize;
    unsigned commentState;
    unsigned flags;
    void* changeCallback;
    LPARAM callbackData;
    unsigned reserved[64];
};

constexpr int kNameCapacity = 1024;

struct EntryHeader {
    char archiveName[kNameCapacity];
    wchar_t wideArchiveName[kNameCapacity];
    char name[kNameCapacity];
    wchar_t wideName[kNameCapacity];
    unsigned flags;
    unsigned packedSize, packedSizeHigh;
    unsigned unpackedSize, unpackedSizeHigh;
    unsigned hostSystem;
    unsigned crc;
    unsigned time;
    unsigned version;
    unsigned method;
    unsigned attributes;
    char* comment;
    unsigned commentCapacity;
    unsigned commentSize;
    unsigned commentState;
    unsigned reserved[2048];
};

constexpr unsigned kOpenForExtraction = 1;
constexpr int kSkip = 0, kTest = 1, kExtract = 2;
constexpr int kSuccess = 0, kEndOfArchive = 10;

// The data callback: one block of unpacked bytes; 1 goes on, -1 stops the extraction.
using ProcessDataFn = int(CALLBACK*)(unsigned char* block, int size);
using ChangeVolumeFn = int(CALLBACK*)(char* name, int mode);

using OpenArchiveExFn = HANDLE(WINAPI*)(ArchiveOpening* opening);
using CloseArchiveFn = int(WINAPI*)(HANDLE archive);
using ReadHeaderExFn = int(WINAPI*)(HANDLE archive, EntryHeader* header);
using ProcessFileFn = int(WINAPI*)(HANDLE archive, int operation, char* folder, char* name);
using SetChangeVolProcFn = void(WINAPI*)(HANDLE archive, ChangeVolumeFn callback);
using SetProcessDataProcFn = void(WINAPI*)(HANDLE archive, ProcessDataFn callback);
using SetPasswordFn = void(WINAPI*)(HANDLE archive, char* password);

}  // namespace unrar
