// The test program's entry: started in a child mode it runs only that child's body, so the children
// never show up among the tests. Defining main here keeps the linker from taking gtest's own.
#include <gtest/gtest.h>

#include "test_support.h"

int main(int argc, char** argv) {
  if (reporttest::RunChildMode()) return 0;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
