// Fuzz target of what the installation reads from outside: byte 0 even, the rest is helper
// output fed to the line parser in two pieces; odd, the rest is a zip download unpacked
// (names and links checked, data read) into a temporary folder.
#include "ZupInstallSupport.h"
#include "fuzz_seeds.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

zvfuzz::Seeds ZvFuzzSeeds() {
  // A stored (uncompressed) zip with one member "a" holding "x" (as Python's zipfile writes it).
  const zvfuzz::Bytes zip = {
      0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0x83, 0x16, 0xdc, 0x8c,
      0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x61, 0x78, 0x50, 0x4b, 0x01, 0x02,
      0x14, 0x03, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0x83, 0x16, 0xdc, 0x8c, 0x01, 0x00,
      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0xa4, 0x81, 0x00, 0x00, 0x00, 0x00, 0x61, 0x50, 0x4b, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
      0x00, 0x2f, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00};
  return {{"lines", zvfuzz::Tagged(0, zvfuzz::Text("installer:%12.5\ninstaller:PHASE:x\ninstaller: Error y\nrest"))},
          {"invalid", zvfuzz::Tagged(0, zvfuzz::Text("installer: invalid z\ninstaller:STATUS:s\n"))},
          {"zip", zvfuzz::Tagged(1, zip)}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  if ((data[0] & 1) == 0) {
    ZupEntryInstaller item(ZvPlistValue::dictionary(), "", {}, {});
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t half = text.size() / 2;
    std::string buffer = text.substr(0, half);
    ZupInstallError error;
    item.installProgress(buffer, &error);
    buffer += text.substr(half);
    item.installProgress(buffer, &error);
    return 0;
  }
  static const std::string folder = [] {
    char tmpl[] = "/tmp/zupfuzz-XXXXXX";
    std::string made = mkdtemp(tmpl);
    static std::string removeAtExit = made;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removeAtExit, ec);
    });
    return made;
  }();
  std::string download = folder + "/download.zip";
  int fd = open(download.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  if (write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) {
  }
  close(fd);
  ZupEntryInstaller item(ZvPlistValue::dictionary(), download, {}, {});
  item.expandZipFile();
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path() != download) std::filesystem::remove_all(entry.path(), ec);
  return 0;
}
