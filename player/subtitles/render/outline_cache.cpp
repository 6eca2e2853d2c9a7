/*
 * Holds finished outlines in a map and their keys in a queue by order of insertion, so that the
 * oldest can be dropped when the entry or byte bound would be passed. A key is made from path and
 * pen, looked up, and on a miss the converted result is offered under the same key. The first
 * offer only notes the key's hash; a later one copies the outlines in. Map, queue, byte total and
 * hash set are guarded by one mutex.
 */
#include "outline_cache.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace subrender {
namespace {

constexpr size_t kOutlineEntries = 1024;
constexpr size_t kOutlineBytes = size_t(8) << 20;
// Paths converted once, by the hash of their key: an outline is kept the second time its path comes, so
// words drawn once (turning, moving in depth, every sign in a place of its own) take no memory.
constexpr size_t kSeenPaths = 8192;

struct Kept {
    std::shared_ptr<const Rasterizer::ConvertedOutline> outline;
    size_t bytes;
};

std::mutex g_mutex;
std::unordered_map<std::string, Kept> g_outlines;
std::deque<std::string> g_order;
size_t g_bytes = 0;
std::unordered_set<size_t> g_seen;

// The key is held twice: by the map and by the order.
size_t BytesOf(const std::string& key, const Rasterizer& r) {
    return 2 * key.size() + (r.Outline().size() + r.WideOutline().size()) * sizeof(Rasterizer::Span) +
           sizeof(Rasterizer::ConvertedOutline);
}

}  // namespace

std::string OutlineKey(const std::vector<BYTE>& types, const std::vector<POINT>& points, int pen) {
    const size_t n = std::min(types.size(), points.size());
    // Pen, then n type bytes, then n raw points. The length alone fixes n, so two different paths
    // cannot give the same key.
    std::string key(sizeof pen + n * (1 + sizeof(POINT)), '\0');
    char* out = &key[0];
    memcpy(out, &pen, sizeof pen);
    out += sizeof pen;
    if (n) {
        memcpy(out, types.data(), n);
        memcpy(out + n, points.data(), n * sizeof(POINT));
    }
    return key;
}

std::shared_ptr<const Rasterizer::ConvertedOutline> FindOutline(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_outlines.find(key);
    return it == g_outlines.end() ? nullptr : it->second.outline;
}

void KeepOutline(const std::string& key, const Rasterizer& converted) {
    const size_t bytes = BytesOf(key, converted);
    // Past a quarter of the bound, 2 MB, one outline would push out too many others.
    if (bytes > kOutlineBytes / 4) return;
    const size_t hash = std::hash<std::string>()(key);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_outlines.count(key)) return;
        if (g_seen.insert(hash).second) {
            if (g_seen.size() > kSeenPaths) {
                // The set is emptied whole, but the present hash goes back so that its path still
                // counts as seen.
                g_seen.clear();
                g_seen.insert(hash);
            }
            return;
        }
    }
    auto kept = std::make_shared<Rasterizer::ConvertedOutline>();
    converted.SaveConverted(*kept);
    std::lock_guard<std::mutex> lock(g_mutex);
    // The copy was made without the lock, so another thread may have kept this key meanwhile. A
    // second queue entry for it would later find nothing in the map to evict.
    if (g_outlines.count(key)) return;
    while (!g_order.empty() && (g_outlines.size() >= kOutlineEntries || g_bytes + bytes > kOutlineBytes)) {
        auto old = g_outlines.find(g_order.front());
        g_bytes -= old->second.bytes;
        g_outlines.erase(old);
        g_order.pop_front();
    }
    g_outlines.emplace(key, Kept{std::move(kept), bytes});
    g_order.push_back(key);
    g_bytes += bytes;
}

void ClearOutlines() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_outlines.clear();
    g_order.clear();
    g_bytes = 0;
    g_seen.clear();
}

}  // namespace subrender
