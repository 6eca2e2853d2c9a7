/*
 * Checks which package signatures are accepted and where the public key for the check comes from.
 * The fixture makes a fresh key pair, writes a package and stores its signature beside it; the
 * tests then change one of package, signature or key at a time and expect a refusal. The last test
 * works on the machine-wide registry setting instead and needs the right to write there.
 */
#include <gtest/gtest.h>
#include <updater/package_signature.h>

#include "test_package_signer.h"
#include "test_temp_folder.h"

namespace {

std::string AsBytes(const std::vector<BYTE>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class PackageSignature : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_signer.Ready());
    m_package = m_folder.Path() + L"\\package.zip";
    m_signature = m_package + kPackageSignatureSuffix;
    ASSERT_TRUE(WriteBytes(m_package, m_bytes));
    ASSERT_TRUE(WriteBytes(m_signature, AsBytes(m_signer.Sign(m_bytes))));
  }
  TestPackageSigner m_signer;
  TestTempFolder m_folder;
  // The contents are 100019 bytes long: 4 of header, 15 of text and 100000 times 'x'.
  std::string m_bytes = std::string("PK\x03\x04") + " package bytes " + std::string(100000, 'x');
  CString m_package, m_signature;
};

TEST_F(PackageSignature, AcceptsThePublishersSignature) {
  EXPECT_TRUE(VerifyPackageSignature(m_package, m_signature, m_signer.PublicBlob()));
}

TEST_F(PackageSignature, RefusesATamperedPackageAnotherKeyAndABrokenSignature) {
  TestPackageSigner other;
  ASSERT_TRUE(other.Ready());
  EXPECT_FALSE(VerifyPackageSignature(m_package, m_signature, other.PublicBlob()));
  EXPECT_FALSE(VerifyPackageSignature(m_package, m_signature, DefaultPackagePublicKey()));

  std::string tampered = m_bytes;
  // Index 50000 lies in the run of 'x'; flipping the lowest bit turns that byte into 'y' and
  // leaves the length unchanged.
  tampered[50000] ^= 1;
  ASSERT_TRUE(WriteBytes(m_package, tampered));
  EXPECT_FALSE(VerifyPackageSignature(m_package, m_signature, m_signer.PublicBlob()));

  // The right package is put back first, so that the refusals below can only come from the
  // signature.
  ASSERT_TRUE(WriteBytes(m_package, m_bytes));
  const std::string signature = ReadBytes(m_signature);
  // A 2048-bit RSA signature has 256 bytes, so these are 255 bytes, none at all, and far too many.
  for (const std::string& broken : {signature.substr(0, signature.size() - 1), std::string(), std::string(2000, 'x')}) {
    ASSERT_TRUE(WriteBytes(m_signature, broken));
    EXPECT_FALSE(VerifyPackageSignature(m_package, m_signature, m_signer.PublicBlob())) << broken.size();
  }
  EXPECT_FALSE(VerifyPackageSignature(m_package, m_folder.Path() + L"\\missing.sig", m_signer.PublicBlob()));
}

TEST(PackageSignatureKey, TheSettingReplacesTheBuiltInKeyOnlyWithAKeyBlob) {
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kPackageKeySettingKey, kPackageKeySettingValue);
  EXPECT_EQ(LoadPackagePublicKey(), DefaultPackagePublicKey());

  TestPackageSigner signer;
  ASSERT_TRUE(signer.Ready());
  const std::vector<BYTE> blob = signer.PublicBlob();
  auto store = [](const std::vector<BYTE>& bytes) {
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, kPackageKeySettingKey, kPackageKeySettingValue, REG_BINARY,
                           bytes.data(), DWORD(bytes.size()));
  };
  ASSERT_EQ(store(blob), ERROR_SUCCESS);
  EXPECT_EQ(LoadPackagePublicKey(), blob);
  // A blob cut short by one byte is no longer a whole key, so loading has to fall back to the
  // built-in one.
  ASSERT_EQ(store(std::vector<BYTE>(blob.begin(), blob.end() - 1)), ERROR_SUCCESS);
  EXPECT_EQ(LoadPackagePublicKey(), DefaultPackagePublicKey());
  // The setting outlives the process, so it is removed to keep this test's key away from later
  // runs.
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kPackageKeySettingKey, kPackageKeySettingValue);
}

}  // namespace
