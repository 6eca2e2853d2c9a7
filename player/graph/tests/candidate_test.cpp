#include <graph/fg_filter_list.h>

#include <gtest/gtest.h>

TEST(Placeholder, Builds) {}
