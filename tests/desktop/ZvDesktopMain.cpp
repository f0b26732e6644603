// The main of every desktop test program: exit code 77 (skipped) when this machine cannot
// run desktop tests; listing the tests always works.
#include "ZvDesktopSession.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  ::testing::InitGoogleTest(&argc, argv);
  std::string why;
  if (!listing && !ZvDesktopSession::available(&why)) {
    std::fprintf(stderr, "desktop tests skipped: %s\n", why.c_str());
    return 77;
  }
  return RUN_ALL_TESTS();
}
