// The main() of every test program: pins the locale, then gives the process its own mount
// namespace, blkid cache, XBPS stand-in state and scratch directory before any test runs.
#include <gtest/gtest.h>

#include "support/environment.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests)) kelvari::test::prepare_process();
  return RUN_ALL_TESTS();
}
