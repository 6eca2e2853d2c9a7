/*
 * Enciphers and deciphers byte buffers in independent 32-byte blocks, using a three-round Feistel
 * network whose round function is the MD5 compression function with the key as part of its message
 * block. Encode and Decode walk the buffer and pass whole blocks to EncipherBlock and
 * DecipherBlock, which both run RoundFunction forwards, so the hash step never has to be inverted.
 * Rounds one and three use key1_; the middle one uses the caller's key or, when that pointer is
 * null, key2_. The original length is not stored, so callers have to keep it themselves.
 */
#include <app/core/mdc_cryptor.h>

#include <cmath>
#include <cstring>

namespace {

constexpr int kHalf = 16;

constexpr int kShifts[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                             14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                             4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

constexpr UINT32 kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must lie between 1 and 31, because shifting a 32-bit value by 32 is undefined; the shift table
// stays within 4 to 23.
UINT32 RotateLeft(UINT32 x, int n) {
  return (x << n) | (x >> (32 - n));
}

UINT32 LoadLE(const BYTE* p) {
  return UINT32(p[0]) | UINT32(p[1]) << 8 | UINT32(p[2]) << 16 | UINT32(p[3]) << 24;
}

void StoreLE(UINT32 v, BYTE* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

void XorInto(BYTE* target, const BYTE* a, const BYTE* b) {
  for (int i = 0; i < kHalf; ++i) target[i] = a[i] ^ b[i];
}

}  // namespace

CMDCCryptor::CMDCCryptor(const MdcKey& key1, const MdcKey& key2) : key1_(key1), key2_(key2) {}

CMDCCryptor::~CMDCCryptor() = default;

void CMDCCryptor::RoundFunction(const BYTE* half, const MdcKey& key, BYTE* out) {
  BYTE block[64];
  std::memcpy(block, half, kHalf);
  // The key must supply exactly 48 bytes: more would overrun block, and fewer would leave part of
  // it uninitialised. No padding block follows, so the result is not the ordinary MD5 digest of
  // these 64 bytes.
  std::memcpy(block + kHalf, key.data(), key.size());
  UINT32 m[16];
  for (int i = 0; i < 16; ++i) m[i] = LoadLE(block + 4 * i);

  const UINT32 iv[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  UINT32 a = iv[0], b = iv[1], c = iv[2], d = iv[3];
  for (int i = 0; i < 64; ++i) {
    UINT32 f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // f takes in the old a before the registers move, and c takes the old b before b changes; any
    // other order alters the output and makes existing data undecipherable. At step 16, for
    // example, g is (80 + 1) % 16 = 1.
    f += a + kSines[i] + m[g];
    a = d;
    d = c;
    c = b;
    b += RotateLeft(f, kShifts[i]);
  }
  StoreLE(iv[0] + a, out);
  StoreLE(iv[1] + b, out + 4);
  StoreLE(iv[2] + c, out + 8);
  StoreLE(iv[3] + d, out + 12);
}

// (L, R) -> X = R ^ F(L, K1), Y = L ^ F(X, K2), Z = X ^ F(Y, K1); out = Z, Y.
void CMDCCryptor::EncipherBlock(const BYTE* in, BYTE* out, const MdcKey& key2) const {
  // All of in is read before out is written, so both may point to the same block.
  BYTE f[kHalf], x[kHalf], y[kHalf];
  RoundFunction(in, key1_, f);
  XorInto(x, in + kHalf, f);
  RoundFunction(x, key2, f);
  XorInto(y, in, f);
  RoundFunction(y, key1_, f);
  XorInto(out, x, f);
  std::memcpy(out + kHalf, y, kHalf);
}

// The same rounds on the exchanged halves give X, L, R back.
void CMDCCryptor::DecipherBlock(const BYTE* in, BYTE* out, const MdcKey& key2) const {
  BYTE f[kHalf], x[kHalf];
  RoundFunction(in + kHalf, key1_, f);
  XorInto(x, in, f);
  RoundFunction(x, key2, f);
  XorInto(out, in + kHalf, f);
  RoundFunction(out, key1_, f);
  XorInto(out + kHalf, x, f);
}

int CMDCCryptor::Encode(const BYTE* input, BYTE** output, int length, const MdcKey* key2) const {
  if (length < 0 || !output || (length > 0 && !input)) return 0;
  // Rounds up to whole blocks: 33 bytes give (33 + 31) / 32 * 32 = 64, while 32 stays 32 and 0
  // stays 0.
  const int padded = (length + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
  // A buffer allocated here belongs to the caller, who frees it with delete[]; one supplied by the
  // caller must hold padded bytes, not just length.
  if (!*output) *output = new BYTE[padded > 0 ? padded : 1]();
  const MdcKey& second = key2 ? *key2 : key2_;
  const int whole = length / kBlockBytes;
  for (int i = 0; i < whole; ++i) EncipherBlock(input + i * kBlockBytes, *output + i * kBlockBytes, second);
  if (int rest = length % kBlockBytes) {
    // The tail goes through a zeroed block so that EncipherBlock does not read past the input;
    // Decode hands those zeros back as data.
    BYTE last[kBlockBytes] = {};
    std::memcpy(last, input + whole * kBlockBytes, rest);
    EncipherBlock(last, *output + whole * kBlockBytes, second);
  }
  return padded;
}

int CMDCCryptor::Decode(const BYTE* input, BYTE** output, int length, const MdcKey* key2) const {
  if (length < 0 || !output || (length > 0 && !input)) return 0;
  if (!*output) *output = new BYTE[length + 1]();
  const MdcKey& second = key2 ? *key2 : key2_;
  // Bytes after the last whole block are not deciphered; in a buffer allocated above they stay
  // zero.
  for (int i = 0; i < length / kBlockBytes; ++i)
    DecipherBlock(input + i * kBlockBytes, *output + i * kBlockBytes, second);
  return length + 1;
}
