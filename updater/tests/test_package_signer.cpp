/*
 * Makes a throwaway RSA key pair, signs bytes with it and exports its public half, and also reads
 * and writes whole files for the tests. The constructor opens the provider and creates the key;
 * PublicBlob and Sign use that key, so callers check Ready first.
 */
#include "test_package_signer.h"

#include <bcrypt.h>

#include <fstream>
#include <iterator>

TestPackageSigner::TestPackageSigner() {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_RSA_ALGORITHM, nullptr, 0))) return;
  m_algorithm = algorithm;
  // CNG does not let a generated key pair be used until it is finalized, so m_key is set only
  // after both steps succeed and Ready depends on it alone.
  if (BCRYPT_SUCCESS(BCryptGenerateKeyPair(algorithm, &key, 2048, 0)) && BCRYPT_SUCCESS(BCryptFinalizeKeyPair(key, 0)))
    m_key = key;
}

TestPackageSigner::~TestPackageSigner() {
  // The key belongs to the provider and is therefore released before it.
  if (m_key) BCryptDestroyKey(m_key);
  if (m_algorithm) BCryptCloseAlgorithmProvider(m_algorithm, 0);
}

std::vector<BYTE> TestPackageSigner::PublicBlob() const {
  ULONG size = 0;
  // The first call has no buffer and only reports the size needed; the second one fills the blob.
  BCryptExportKey(m_key, nullptr, BCRYPT_RSAPUBLIC_BLOB, nullptr, 0, &size, 0);
  std::vector<BYTE> blob(size);
  BCryptExportKey(m_key, nullptr, BCRYPT_RSAPUBLIC_BLOB, blob.data(), size, &size, 0);
  blob.resize(size);
  return blob;
}

std::vector<BYTE> TestPackageSigner::Sign(const std::string& bytes) const {
  BCRYPT_ALG_HANDLE sha = nullptr;
  BYTE digest[32] = {};
  if (BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&sha, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCRYPT_SUCCESS(BCryptCreateHash(sha, &hash, nullptr, 0, nullptr, 0, 0))) {
      BCryptHashData(hash, PUCHAR(bytes.data()), ULONG(bytes.size()), 0);
      BCryptFinishHash(hash, digest, sizeof(digest), 0);
      BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(sha, 0);
  }
  // The padding names the hash algorithm, which PKCS #1 v1.5 encodes into the signature together
  // with the digest; it has to match the hash used above.
  BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
  ULONG size = 0;
  BCryptSignHash(m_key, &padding, digest, sizeof(digest), nullptr, 0, &size, BCRYPT_PAD_PKCS1);
  std::vector<BYTE> signature(size);
  BCryptSignHash(m_key, &padding, digest, sizeof(digest), signature.data(), size, &size, BCRYPT_PAD_PKCS1);
  signature.resize(size);
  return signature;
}

bool WriteBytes(const wchar_t* path, const std::string& bytes) {
  // Binary mode keeps "\r\n" and zero bytes as they are, and an existing file is replaced.
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadBytes(const wchar_t* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
