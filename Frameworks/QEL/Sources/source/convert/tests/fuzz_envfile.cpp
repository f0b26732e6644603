// Environment file parser on arbitrary bytes: through the file and from memory; what is
// read must be within the limits.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
