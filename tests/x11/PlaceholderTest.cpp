#include <gtest/gtest.h>
TEST(X11Placeholder, Builds) { SUCCEED(); }
