// Scan-converted and widened outlines by path and pen, shared by every word of every rendered text
// subtitle: entries of the same words in the same style (karaoke lines, repeated signs) convert their
// glyphs once. Bounded by entries and bytes; the oldest go first.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <subtitles/render/rasterizer.h>

namespace subrender {

// The key of a path as it stands before scan conversion, with the pen it is widened by (-1: none).
std::string OutlineKey(const std::vector<BYTE>& types, const std::vector<POINT>& points, int pen);
std::shared_ptr<const Rasterizer::ConvertedOutline> FindOutline(const std::string& key);
void KeepOutline(const std::string& key, std::shared_ptr<const Rasterizer::ConvertedOutline> outline);
void ClearOutlines();

}  // namespace subrender
