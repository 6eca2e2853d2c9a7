// A publisher's key pair made for one test through the platform's CNG functions: signs package bytes
// the way the release machine does (RSA, PKCS #1 v1.5 over SHA-256) and hands out its public blob.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class TestPackageSigner {
 public:
  TestPackageSigner();
  ~TestPackageSigner();
  bool Ready() const { return m_key != nullptr; }
  std::vector<BYTE> PublicBlob() const;
  std::vector<BYTE> Sign(const std::string& bytes) const;

 private:
  void* m_algorithm = nullptr;
  void* m_key = nullptr;
};

// Writes bytes to a file; false when it cannot.
bool WriteBytes(const wchar_t* path, const std::string& bytes);
std::string ReadBytes(const wchar_t* path);
