// The media types of a RealMedia stream, built from its media properties, and
// the chapters of a "logical-fileinfo" stream.
#pragma once

#include <splitters/realmedia/rm_file.h>

#include <dshow_base.h>

#include <functional>
#include <string>
#include <vector>

// False (no pin) for a stream whose type-specific data is too short or names no codec the player knows.
bool RealVideoTypes(const RMMediaProperties& m, std::vector<CMediaType>& types);
bool RealAudioTypes(const RMMediaProperties& m, std::vector<CMediaType>& types);

std::wstring SystemCodePageToWide(const std::string& text);

using ChapterSink = std::function<void(REFERENCE_TIME start, const std::wstring& name)>;
void ReadLogicalFileInfoChapters(const std::vector<BYTE>& data, const ChapterSink& add);
