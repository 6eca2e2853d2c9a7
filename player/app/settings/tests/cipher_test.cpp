// The settings value cipher against vectors from a separate implementation (tests/tools/mdc_vectors.py).
#include <gtest/gtest.h>
#include <app/core/mdc_cryptor.h>
#include <app/settings/player_settings.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

CMDCCryptor ShippedCryptor() {
  return CMDCCryptor(GetDefaultCipherKey1(), GetDefaultCipherKey2());
}

// The cryptor allocates the output array and hands it over, so it is copied and released with
// delete[] here. The count it returns is the length of that array, padding included.
Bytes Encode(const Bytes& plain, const MdcKey* key2 = nullptr) {
  BYTE* out = nullptr;
  int n = ShippedCryptor().Encode(plain.data(), &out, static_cast<int>(plain.size()), key2);
  Bytes result(out, out + n);
  delete[] out;
  return result;
}

// The count passed out through returned is one higher than the coded size, because a zero byte
// follows the decoded data: 32 coded bytes give 33.
Bytes Decode(const Bytes& coded, const MdcKey* key2 = nullptr, int* returned = nullptr) {
  BYTE* out = nullptr;
  int n = ShippedCryptor().Decode(coded.data(), &out, static_cast<int>(coded.size()), key2);
  if (returned) *returned = n;
  Bytes result(out, out + n);
  delete[] out;
  return result;
}

Bytes Counting(int n) {
  Bytes b(n);
  for (int i = 0; i < n; ++i) b[i] = static_cast<BYTE>(i);
  return b;
}

// Checks one round by itself against a fixed vector, so a failure here separates a fault in the
// round from one in the way blocks are put together.
TEST(Cipher, RoundFunctionIsTheCompressionStepOverHalfAndKey) {
  const Bytes expected = {0xec, 0x10, 0x47, 0x70, 0x91, 0x60, 0x48, 0xca,
                          0x3b, 0x87, 0x8f, 0xba, 0x5b, 0x3d, 0x2d, 0x2a};
  BYTE out[16];
  CMDCCryptor::RoundFunction(Counting(16).data(), GetDefaultCipherKey1(), out);
  EXPECT_EQ(Bytes(out, out + 16), expected);
}

TEST(Cipher, BlocksMatchTheKnownAnswers) {
  Bytes text(32, 0);
  // The literal has exactly 32 characters before its terminator, so the copy fills one block and
  // no terminating zero enters the plain text.
  std::memcpy(text.data(), "0,0,0,0,2,0,2.000000,3.000000,0x", 32);
  const struct {
    const char* name;
    Bytes plain;
    Bytes coded;
  } cases[] = {
      {"zeros", Bytes(32, 0), {0xf6, 0xf3, 0x9b, 0x21, 0x75, 0x7e, 0x89, 0x79, 0xfe, 0xa9, 0xc9,
                               0xd3, 0xf3, 0x10, 0x7c, 0x5d, 0x9a, 0x83, 0x5a, 0xaf, 0xe0, 0xdc,
                               0x62, 0x43, 0x0e, 0xc9, 0xa5, 0xae, 0x33, 0x80, 0xed, 0xbd}},
      {"counting", Counting(32), {0x77, 0xf6, 0x12, 0x9d, 0x6d, 0x39, 0x60, 0xf1, 0x10, 0x62, 0xd0,
                                  0x81, 0x22, 0x33, 0x5b, 0xdc, 0xce, 0x2f, 0xe6, 0x3e, 0x9d, 0xa5,
                                  0x0f, 0xc9, 0x5f, 0x62, 0x00, 0x26, 0x54, 0x05, 0xbe, 0xf1}},
      {"text", text, {0xda, 0x8d, 0x19, 0x02, 0x56, 0x0e, 0xf8, 0x09, 0x3c, 0x73, 0x75, 0xd8, 0x58, 0xea, 0xdf, 0x93,
                      0xfc, 0x93, 0xd9, 0x91, 0x1f, 0x3b, 0x67, 0xa7, 0x43, 0xe2, 0x9f, 0x87, 0xa6, 0x8c, 0x44, 0x66}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.plain), c.coded);
    Bytes plain = Decode(c.coded);
    // The size is asserted first because the lines below index up to byte 32.
    ASSERT_EQ(plain.size(), 33u);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 32), c.plain);
    EXPECT_EQ(plain[32], 0);
  }
}

TEST(Cipher, WholeValueRoundTripsAndBlocksAreIndependent) {
  Bytes plain(2048);
  // The pattern repeats after 251 bytes, which no distance between two of the 64 blocks matches,
  // so the blocks all differ until the copy below makes two of them equal.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<BYTE>((i * 37 + 11) % 251);
  // Blocks 3 and 40 carry the same bytes.
  std::memcpy(plain.data() + 40 * 32, plain.data() + 3 * 32, 32);
  Bytes coded = Encode(plain);
  ASSERT_EQ(coded.size(), 2048u);
  // Equal plain blocks at offsets 96 and 1280 must give equal coded blocks: neither the position
  // nor the preceding block may influence the result.
  EXPECT_EQ(Bytes(coded.begin() + 3 * 32, coded.begin() + 4 * 32),
            Bytes(coded.begin() + 40 * 32, coded.begin() + 41 * 32));
  EXPECT_NE(Bytes(coded.begin(), coded.begin() + 32), Bytes(plain.begin(), plain.begin() + 32));
  int returned = 0;
  Bytes back = Decode(coded, nullptr, &returned);
  EXPECT_EQ(returned, 2049);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 2048), plain);
  EXPECT_EQ(back[2048], 0);
}

TEST(Cipher, PartialBlocksAreZeroPaddedOnEncodeAndLeftZeroOnDecode) {
  // 33 bytes make one full block and one holding a single byte. The second is filled up with
  // zeros, so 64 coded bytes come out, and the first must equal the block encoded alone.
  Bytes plain = Counting(33);
  plain[32] = 'A';
  Bytes coded = Encode(plain);
  ASSERT_EQ(coded.size(), 64u);
  EXPECT_EQ(Bytes(coded.begin(), coded.begin() + 32), Encode(Counting(32)));
  const Bytes a_then_zeros = {0x3d, 0x54, 0x68, 0x95, 0x9c, 0x06, 0xca, 0xf8, 0x0c, 0x90, 0xce,
                              0xbc, 0x51, 0x80, 0x20, 0x20, 0x9f, 0x01, 0x4c, 0x12, 0x56, 0x6a,
                              0xe5, 0x4f, 0x43, 0x08, 0xed, 0xf9, 0x56, 0xa7, 0x59, 0xfe};
  EXPECT_EQ(Bytes(coded.begin() + 32, coded.end()), a_then_zeros);

  int returned = 0;
  // 31 bytes contain no whole block, so nothing is deciphered: the result is 31 zeros plus the
  // closing zero byte, 32 in all.
  Bytes short_value = Decode(Counting(31), nullptr, &returned);
  EXPECT_EQ(returned, 32);
  EXPECT_EQ(short_value, Bytes(32, 0));
}

TEST(Cipher, AnotherSecondKeyGivesUnrelatedBytes) {
  // A change of one bit is enough to make a different key.
  MdcKey other = GetDefaultCipherKey2();
  other[0] ^= 1;
  Bytes plain = Counting(64);
  Bytes coded = Encode(plain);
  EXPECT_NE(Encode(plain, &other), coded);
  // Decoding under the wrong key still yields data of full length, so a caller can notice the
  // mismatch only from the contents.
  Bytes wrong = Decode(coded, &other);
  EXPECT_NE(Bytes(wrong.begin(), wrong.begin() + 64), plain);
  Bytes right = Decode(Encode(plain, &other), &other);
  EXPECT_EQ(Bytes(right.begin(), right.begin() + 64), plain);
}

}  // namespace
