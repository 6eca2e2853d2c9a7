// Package authenticity: a detached signature (RSA, PKCS #1 v1.5 over SHA-256) of the downloaded package,
// checked with the platform's CNG primitives against the publisher's public key that the updater
// carries. The key is a machine-wide setting whose default is built in; only administrators can change
// it, since the updater runs with their rights.
#pragma once

#include <afx.h>

#include <vector>

// The signature lies beside the package: its address with this appended.
constexpr wchar_t kPackageSignatureSuffix[] = L".sig";
// HKEY_LOCAL_MACHINE key and REG_BINARY value of the public key (a BCRYPT_RSAPUBLIC_BLOB).
constexpr wchar_t kPackageKeySettingKey[] = L"Software\\Maravin\\OrvalonPlayer\\Upgrade";
constexpr wchar_t kPackageKeySettingValue[] = L"package_public_key";

// The built-in public key (BCRYPT_RSAPUBLIC_BLOB).
std::vector<BYTE> DefaultPackagePublicKey();
// The setting, or the built-in key when it is missing or not a key blob.
std::vector<BYTE> LoadPackagePublicKey();

// True only when the signature file holds a valid signature of the package's bytes under the key.
bool VerifyPackageSignature(const CString& packagePath, const CString& signaturePath,
                            const std::vector<BYTE>& publicKey);

// What a signature file and a key blob may be at most.
constexpr DWORD kMaxSignatureBytes = 1024;
constexpr DWORD kMaxKeyBlobBytes = 2048;
