/*
 * Handles byte buffers in blocks of 16 with unaligned loads and stores, so pointers need no
 * alignment, and no block reaches past the given size.
 */
#include "plain_run_sse2.h"

#include <emmintrin.h>

size_t PlainRunEndSse2(const unsigned char* bytes, size_t from, size_t size) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), eof = _mm_set1_epi8(0x1A);
  for (; from + 16 <= size; from += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
    const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, cr)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, eof)));
    // The second mask takes each byte's top bit, which adds the values from 0x80 up. Bit k stands
    // for byte k, so the lowest set bit is the first hit: a CR at byte 5 gives 0x20 and ctz 5.
    const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(ends) | _mm_movemask_epi8(v));
    if (bits) return from + static_cast<size_t>(__builtin_ctz(bits));
  }
  // Up to 15 bytes from here on are unchecked and left to the caller.
  return from;
}

const unsigned char* FindByteSse2(const unsigned char* bytes, size_t n, unsigned char c) {
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(c));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
    if (bits) return bytes + i + __builtin_ctz(bits);
  }
  for (; i < n; ++i)
    if (bytes[i] == c) return bytes + i;
  return nullptr;
}

void WidenBytesSse2(wchar_t* out, const unsigned char* in, size_t n) {
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // Interleaving with zeros makes 16-bit characters, so 0x41 becomes 0x0041; this relies on a
    // two-byte wchar_t.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
  }
  for (; i < n; ++i) out[i] = static_cast<wchar_t>(in[i]);
}
