// The cipher of the two enciphered settings values: a three-round Feistel network on 32-byte blocks whose
// round function is the MD5 compression step.
#pragma once

#include <windows.h>

#include <array>

using MdcKey = std::array<BYTE, 48>;

class CMDCCryptor {
 public:
  static constexpr int kBlockBytes = 32;

  // K1 serves rounds 1 and 3, K2 round 2. The keys are settings (COrvalonPlayerApp::Settings).
  CMDCCryptor(const MdcKey& key1, const MdcKey& key2);
  virtual ~CMDCCryptor();

  // Returns `length` rounded up to whole blocks. A null *output is replaced by a zeroed buffer of that
  // size from new[], which the caller deletes. `key2` replaces the second key for this call.
  int Encode(const BYTE* input, BYTE** output, int length, const MdcKey* key2 = nullptr) const;
  // Returns `length` + 1; a null *output gets `length` + 1 zeroed bytes from new[] (the extra zero ends a
  // deciphered text). A trailing partial block is not deciphered and stays zero.
  int Decode(const BYTE* input, BYTE** output, int length, const MdcKey* key2 = nullptr) const;

  // One round function value: the MD5 compression of the 16 bytes followed by the key.
  static void RoundFunction(const BYTE* half, const MdcKey& key, BYTE* out);

 private:
  void EncipherBlock(const BYTE* in, BYTE* out, const MdcKey& key2) const;
  void DecipherBlock(const BYTE* in, BYTE* out, const MdcKey& key2) const;

  MdcKey key1_;
  MdcKey key2_;
};
