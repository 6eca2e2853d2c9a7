// Sixteen bytes at a time, for processors with SSE2: where a run of plain bytes ends, the search for a byte
// and the widening of bytes to characters. Each gives what the byte-at-a-time code gives.
#pragma once

#include <cstddef>

// The first index from `from` on holding a byte of 0x80 or more, CR, LF, Ctrl+Z or zero, or where fewer
// than 16 bytes are left.
size_t PlainRunEndSse2(const unsigned char* bytes, size_t from, size_t size);
// The first of bytes[0, n) equal to `c`, or null.
const unsigned char* FindByteSse2(const unsigned char* bytes, size_t n, unsigned char c);
// out[i] = in[i] for i < n.
void WidenBytesSse2(wchar_t* out, const unsigned char* in, size_t n);
