/*
 * Decides whether a package matches its separate signature file. The package is hashed with
 * SHA-256, and the RSA signature, with PKCS #1 v1.5 padding, is checked against that digest
 * through the Windows CNG functions. The caller passes in the public key: LoadPackagePublicKey
 * supplies one, preferring a well-formed key in the registry to the built-in one. An unreadable
 * file, a malformed key or a failing CNG call gives the same false as a signature that does not
 * match.
 */
#include <updater/package_signature.h>

#include <bcrypt.h>

namespace {

// The publisher's release key; its private half never leaves the release machine.
const BYTE kDefaultKey[] = {
    0x52, 0x53, 0x41, 0x31, 0x00, 0x08, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0xbb, 0xb1, 0x71, 0xac, 0x30,
    0x89, 0x4f, 0x74, 0x0b, 0xfc, 0x88, 0xd6, 0x64, 0x5d, 0x39, 0xca, 0x5f, 0x68, 0x46, 0x48, 0xf2,
    0x91, 0xa7, 0xec, 0x96, 0xcf, 0xcd, 0x80, 0x7d, 0xd1, 0xa9, 0x35, 0x52, 0x07, 0x01, 0xfd, 0x63,
    0x06, 0x5e, 0xbb, 0x66, 0x86, 0x03, 0x24, 0x7a, 0x5c, 0xe9, 0x36, 0x53, 0xce, 0x02, 0xee, 0x01,
    0x3f, 0x6f, 0xa1, 0x87, 0x13, 0xb3, 0xcc, 0x1b, 0x01, 0xd3, 0xb5, 0x38, 0x38, 0xcf, 0x7a, 0xf8,
    0x56, 0xa8, 0x9c, 0x30, 0xdd, 0x7f, 0x1d, 0x06, 0x3f, 0x4b, 0xf6, 0x29, 0xf9, 0x1e, 0x0d, 0x1f,
    0xc7, 0x18, 0xe8, 0x24, 0xdf, 0xde, 0x6f, 0x52, 0x56, 0x6b, 0x29, 0xdf, 0x3c, 0x4d, 0x54, 0x8e,
    0x4f, 0xde, 0x21, 0x72, 0x2c, 0xc6, 0x8a, 0x5d, 0x33, 0x36, 0x20, 0x55, 0x11, 0x0f, 0x95, 0x29,
    0x14, 0x16, 0x24, 0x6a, 0xd0, 0xd8, 0xf5, 0xb1, 0xff, 0xa4, 0x4b, 0x33, 0x4d, 0x5d, 0x54, 0xd1,
    0x10, 0x82, 0xa2, 0xd5, 0x60, 0x89, 0xfc, 0x44, 0x37, 0x43, 0x0e, 0x4a, 0xd3, 0xc9, 0x78, 0xf1,
    0x86, 0xf4, 0xa0, 0x89, 0x81, 0x4d, 0x08, 0x25, 0x63, 0x59, 0x2d, 0x80, 0xc8, 0xd5, 0x68, 0x94,
    0x7e, 0xf6, 0x87, 0xc0, 0x0c, 0x35, 0xfc, 0x86, 0xec, 0xb4, 0x2f, 0x8d, 0xff, 0xda, 0x54, 0xef,
    0x5b, 0x0b, 0x89, 0x38, 0x9b, 0xb0, 0xb3, 0x6a, 0x1f, 0x45, 0xb2, 0x66, 0xb7, 0x47, 0x78, 0xb3,
    0x8a, 0x4e, 0xb6, 0xeb, 0x4a, 0x19, 0x6a, 0xc3, 0x5d, 0x34, 0xe0, 0xf9, 0xc9, 0xa2, 0xc0, 0xf0,
    0x5e, 0xf1, 0xf5, 0xc2, 0x07, 0x48, 0xaa, 0x2f, 0x12, 0xf2, 0x64, 0x84, 0xcb, 0x12, 0x70, 0x73,
    0x42, 0x99, 0xfd, 0x9b, 0x29, 0xe1, 0x2e, 0xb9, 0xf0, 0x9c, 0x69, 0x26, 0x6b, 0x42, 0x8c, 0xc0,
    0x9e, 0xa5, 0xe1, 0x6c, 0x7d, 0x23, 0x26, 0xc4, 0xf5, 0x38, 0x37,
};

// Accepts only a blob whose header sizes account for its exact length, with no bytes missing or
// left over. A 2048-bit modulus with a three-byte exponent needs 24 + 3 + 256 = 283 bytes. The
// length test comes first because memcpy reads a whole header.
bool IsKeyBlob(const std::vector<BYTE>& blob) {
  if (blob.size() < sizeof(BCRYPT_RSAKEY_BLOB) || blob.size() > kMaxKeyBlobBytes) return false;
  BCRYPT_RSAKEY_BLOB header;
  memcpy(&header, blob.data(), sizeof(header));
  return header.Magic == BCRYPT_RSAPUBLIC_MAGIC &&
         sizeof(header) + size_t(header.cbPublicExp) + header.cbModulus == blob.size();
}

// The whole file, when it is no larger than the limit.
bool ReadSmallFile(const CString& path, DWORD limit, std::vector<BYTE>& bytes) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  // The size is checked before the buffer is allocated, so a huge file costs no memory, and an
  // empty one counts as a failure.
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= limit;
  if (ok) {
    bytes.resize(size_t(size.QuadPart));
    DWORD read = 0;
    ok = ReadFile(file, bytes.data(), DWORD(bytes.size()), &read, nullptr) && read == bytes.size();
  }
  CloseHandle(file);
  return ok;
}

bool HashFile(const CString& path, BYTE (&digest)[32]) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
            BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  std::vector<BYTE> block(64 * 1024);
  // A read of zero bytes marks the end of the file: 150000 bytes arrive as 65536, 65536 and 18928,
  // then 0. A read error clears ok instead, so a digest of only part of the file is not finished.
  while (ok) {
    DWORD read = 0;
    if (!ReadFile(file, block.data(), DWORD(block.size()), &read, nullptr)) ok = false;
    if (!ok || read == 0) break;
    ok = BCRYPT_SUCCESS(BCryptHashData(hash, block.data(), read, 0));
  }
  ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof(digest), 0));
  // The handles start as null, so this cleanup works from whichever step failed; the hash goes
  // before the provider it was made from.
  if (hash) BCryptDestroyHash(hash);
  if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  CloseHandle(file);
  return ok;
}

}  // namespace

std::vector<BYTE> DefaultPackagePublicKey() {
  return std::vector<BYTE>(std::begin(kDefaultKey), std::end(kDefaultKey));
}

std::vector<BYTE> LoadPackagePublicKey() {
  // The buffer has the largest size accepted, so a longer value makes the query fail. That, a
  // missing value or a type other than REG_BINARY shrinks the blob to nothing, which IsKeyBlob
  // rejects, and the built-in key is used.
  std::vector<BYTE> blob(kMaxKeyBlobBytes);
  DWORD bytes = DWORD(blob.size()), type = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPackageKeySettingKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    const LONG result = RegQueryValueExW(key, kPackageKeySettingValue, nullptr, &type, blob.data(), &bytes);
    RegCloseKey(key);
    blob.resize(result == ERROR_SUCCESS && type == REG_BINARY ? bytes : 0);
    if (IsKeyBlob(blob)) return blob;
  }
  return DefaultPackagePublicKey();
}

bool VerifyPackageSignature(const CString& packagePath, const CString& signaturePath,
                            const std::vector<BYTE>& publicKey) {
  if (!IsKeyBlob(publicKey)) return false;
  std::vector<BYTE> signature;
  BYTE digest[32];
  if (!ReadSmallFile(signaturePath, kMaxSignatureBytes, signature) || !HashFile(packagePath, digest)) return false;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  bool valid = false;
  if (BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_RSA_ALGORITHM, nullptr, 0)) &&
      BCRYPT_SUCCESS(BCryptImportKeyPair(algorithm, nullptr, BCRYPT_RSAPUBLIC_BLOB, &key,
                                         const_cast<BYTE*>(publicKey.data()), ULONG(publicKey.size()), 0))) {
    // The padding structure names the hash because the digest alone does not say which algorithm
    // made it, and that identity is part of what was signed.
    BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
    valid = BCRYPT_SUCCESS(BCryptVerifySignature(key, &padding, digest, sizeof(digest), signature.data(),
                                                 ULONG(signature.size()), BCRYPT_PAD_PKCS1));
  }
  if (key) BCryptDestroyKey(key);
  if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  return valid;
}
