// Detached helper programs: started, or refused with the exec's error.
#include "Votra/VoSpawn.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

// Has VoSpawnDetached run touch and looks for the file it makes, then checks that a missing path
// and an unknown program name are refused.
TEST(VoSpawn, StartsDetachedAndReportsAFailedExec) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vospawn-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path mark = dir / "ran";
  int error = -1;
  EXPECT_TRUE(VoSpawnDetached("touch", mark.c_str(), &error));
  EXPECT_EQ(error, 0);
  // The helper runs on its own after the call returns, so poll for up to 500 × 10 ms.
  for (int i = 0; i < 500 && !fs::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(mark));

  EXPECT_FALSE(VoSpawnDetached((dir / "missing").string(), nullptr, &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(VoSpawnDetached("zv-no-such-program-here", "x"));
  fs::remove_all(dir);
}
