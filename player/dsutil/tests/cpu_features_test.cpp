#include <gtest/gtest.h>

#include <dsutil/cpu_features.h>

namespace {

struct CpuidCase {
  unsigned maxStandard, standardEdx, maxExtended, extendedEdx, expected;
};

constexpr unsigned kMmxBit = 1u << 23, kSseBit = 1u << 25, kSse2Bit = 1u << 26;
constexpr unsigned kAmdMmxExtBit = 1u << 22, k3DNowBit = 1u << 31;

TEST(CpuFeatures, DecodesCpuidRegisters) {
  const CpuidCase cases[] = {
      {0, 0, 0, 0, 0},
      // Function 1 missing: its register contents mean nothing.
      {0, kMmxBit | kSseBit, 0, 0, 0},
      {1, kMmxBit, 0, 0, CCpuFeatures::MMX},
      {1, kMmxBit | kSseBit, 0, 0, CCpuFeatures::MMX | CCpuFeatures::SSE | CCpuFeatures::MMXEXT},
      {2, kMmxBit | kSseBit | kSse2Bit, 0x80000008, 0,
       CCpuFeatures::MMX | CCpuFeatures::SSE | CCpuFeatures::MMXEXT | CCpuFeatures::SSE2},
      {1, kMmxBit, 0x80000001, kAmdMmxExtBit | k3DNowBit,
       CCpuFeatures::MMX | CCpuFeatures::MMXEXT | CCpuFeatures::AMD3DNOW},
      // Extended function 0x80000001 not offered: its answer is unrelated data.
      {1, kMmxBit, 0x80000000, kAmdMmxExtBit | k3DNowBit, CCpuFeatures::MMX},
      {1, kMmxBit, 0x00000002, kAmdMmxExtBit | k3DNowBit, CCpuFeatures::MMX},
      {1, kMmxBit, 0xFFFFFFFF, kAmdMmxExtBit | k3DNowBit, CCpuFeatures::MMX},
      // Other register bits are ignored.
      {1, ~(kMmxBit | kSseBit | kSse2Bit), 0x80000001, ~(kAmdMmxExtBit | k3DNowBit), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, CCpuFeatures::DecodeCpuid(c.maxStandard, c.standardEdx, c.maxExtended, c.extendedEdx))
        << std::hex << c.maxStandard << " " << c.standardEdx << " " << c.maxExtended << " " << c.extendedEdx;
  }
}

TEST(CpuFeatures, ReadsThisProcessor) {
  // Every processor Wine runs on here has at least SSE2, and the global word matches a fresh read.
  const unsigned flags = CCpuFeatures().GetFlags();
  EXPECT_EQ(flags, g_CpuFeatures.GetFlags());
  EXPECT_TRUE(flags & CCpuFeatures::MMX);
  EXPECT_TRUE(flags & CCpuFeatures::SSE2);
  EXPECT_TRUE(flags & CCpuFeatures::MMXEXT);
}

}  // namespace
