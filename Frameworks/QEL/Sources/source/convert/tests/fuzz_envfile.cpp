// Environment file parser on arbitrary bytes: through the file and from memory; what is
// read must be within the limits.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "fuzz_seeds.h"
#include "qelenv.h"

namespace {

std::string TempPath() {
  static std::string path;
  if (path.empty()) {
    const char *dir = std::getenv("TMPDIR");
    path = std::string(dir ? dir : "/tmp") + "/zv-fuzz-env-" + std::to_string(getpid());
  }
  return path;
}

void Check(const QEnvMgr &env) {
  if (env.GetDicCount() > QENV_MAXDICT) std::abort();
  for (uint16_t i = 0; i < env.GetDicCount(); ++i)
    if (!env.GetDicPath(i)) std::abort();
  const uint16_t depth = env.GetPropertyInt(10);
  if (depth < 1 || depth > 15) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QEnvMgr env;
  if (env.LoadData(data, static_cast<uint32_t>(size)) != 0) std::abort();
  Check(env);

  const std::string path = TempPath();
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    QEnvMgr fromFile;
    if (fromFile.LoadFile(path.c_str()) != 0) std::abort();
    Check(fromFile);
    std::remove(path.c_str());
  }
  return 0;
}

// Environment files as the manager saves them: the defaults, and one with dictionaries, a
// log path and changed switches.
zvfuzz::Seeds ZvFuzzSeeds() {
  auto saved = [](QEnvMgr &env) {
    const std::string path = TempPath();
    zvfuzz::Bytes bytes;
    if (env.SaveFile(path.c_str()) == 0) {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(path.c_str());
    return bytes;
  };
  QEnvMgr defaults;
  QEnvMgr custom;
  custom.SetDicPath("/usr/share/zorivane2/main.dic");
  custom.SetDicPath("/home/user/.local/share/Zorivane2/user.dic");
  custom.SetLogPath("/tmp/conv.log");
  for (const auto &[id, value] : {std::pair<uint16_t, uint16_t>{4, 7}, {9, 0x20}, {10, 5}}) custom.SetProperty(id, &value, 2);
  return {{"defaults", saved(defaults)}, {"custom", saved(custom)}};
}
