// Undoing the content encodings of a track: zlib and header stripping.
#include <splitters/mkv/matroska_file.h>

#include <zlib.h>

#include <algorithm>

namespace MatroskaReader {

namespace {

// The inflated size of one frame or header is bounded, so that a hostile
// stream cannot exhaust memory.
constexpr size_t kMaxInflatedBytes = 64 << 20;
constexpr size_t kInflateStep = 1000;

bool Inflate(std::vector<BYTE>& data) {
  z_stream stream = {};
  if (inflateInit(&stream) != Z_OK) return false;
  std::vector<BYTE> output;
  stream.next_in = data.data();
  stream.avail_in = uInt(data.size());
  int result = Z_OK;
  // Grows the output while inflate fills it; stops at the end of the stream or of the input.
  while (result == Z_OK && stream.avail_out == 0) {
    size_t used = output.size();
    if (used + kInflateStep > kMaxInflatedBytes) {
      result = Z_MEM_ERROR;
      break;
    }
    output.resize(used + kInflateStep);
    stream.next_out = output.data() + used;
    stream.avail_out = uInt(kInflateStep);
    result = inflate(&stream, Z_NO_FLUSH);
  }
  size_t total = stream.total_out;
  inflateEnd(&stream);
  if (result != Z_OK && result != Z_STREAM_END) return false;
  output.resize(total);
  data.swap(output);
  return true;
}

}  // namespace

bool ContentCompression::Decompress(std::vector<BYTE>& data) const {
  switch (ContentCompAlgo.Value()) {
    case 0:
      return Inflate(data);
    case 3:
      data.insert(data.begin(), ContentCompSettings.begin(), ContentCompSettings.end());
      return true;
    default:
      return false;
  }
}

bool TrackEntry::DecodeContent(std::vector<BYTE>& data, uint64_t scope) const {
  if (ContentEncodings.empty()) return true;
  std::vector<const ContentEncoding*> order;
  for (const auto& e : ContentEncodings) order.push_back(e.get());
  std::stable_sort(order.begin(), order.end(), [](const ContentEncoding* a, const ContentEncoding* b) {
    return DWORD(a->ContentEncodingOrder.Value()) < DWORD(b->ContentEncodingOrder.Value());
  });
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const ContentEncoding* e = *it;
    if (!(e->ContentEncodingScope.Value() & scope)) continue;
    if (e->ContentEncodingType == 0) {
      if (!e->compression.Decompress(data)) return false;
    } else if (e->ContentEncodingType == 1) {
      return false;
    }
  }
  return true;
}

}  // namespace MatroskaReader
