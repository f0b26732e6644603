// The server on the data the build ships: every engine dictionary among the shipped files is
// in the server's dictionary set (the start-up set, and the emoji pair once its keys are
// reported changed), so no shipped dictionary is left behind by a file name.
#include "QELDictionaryManager.h"
#include "QELServer.h"
#include "support/server_support.h"

#include "QELDicMgr.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// The files of the folder that the engine takes for dictionaries, with their kinds.
std::vector<std::pair<std::string, uint16_t>> EngineDictionaries(const std::string &folder) {
  std::vector<std::pair<std::string, uint16_t>> out;
  DIR *d = opendir(folder.c_str());
  if (d == nullptr) return out;
  while (dirent *e = readdir(d)) {
    std::string path = folder + "/" + e->d_name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (uint16_t kind = QDMGetDicType(path.c_str())) out.emplace_back(path, kind);
  }
  closedir(d);
  return out;
}

TEST(ShippedDictionarySet, EveryShippedDictionaryIsInTheSet) {
  TestRoot();
  const std::string data = VoFileDefaults::standardDataPath();
  struct stat st;
  if (stat((data + "/main.dic").c_str(), &st) != 0) GTEST_SKIP() << "no shipped data in " << data;
  std::string prefs = VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain);
  unlink(prefs.c_str());
  VoPreferences::resetForTesting();

  const auto shipped = EngineDictionaries(data);
  ASSERT_FALSE(shipped.empty());
  LogCapture log;
  qel2server::QELServer server(qel2server::QELEngineCallsDefault(), qel2server::QELServerPaths::defaults());
  // The emoji dictionaries join the set when their keys are reported changed.
  for (std::string key : {"dictionary_Emoji", "dictionary_NlpEmoji"}) server.dictionaryManager()->preferencesDidChange(&key);
  for (const auto &[path, kind] : shipped) {
    EXPECT_EQ(server.dictionaryStatusAtPath(&path) & 0x1, 0x1) << path << " (kind " << kind << ") is not in the set";
    for (uint32_t type : {1u, 4u, 7u, 10u, 13u, 256u, 257u, 258u, 259u})
      EXPECT_FALSE(log.contains("file not found (type = " + std::to_string(type) + ".0): " + path)) << path;
  }
}

}  // namespace
