// Scan-converted and widened outlines by path and pen, shared by every word of every rendered text
// subtitle: entries of the same words in the same style (karaoke lines, repeated signs) convert their
// glyphs at most twice. Bounded by entries and bytes; the oldest go first.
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
// Keeps the outline when its path was converted before.
void KeepOutline(const std::string& key, const Rasterizer& converted);
void ClearOutlines();

}  // namespace subrender
