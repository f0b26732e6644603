// A private home, system root, data, runtime and cloud folder for the dictionary and cloud
// panels, with engine dictionaries made in code. The guard: HOME and the XDG folders point
// into the temporary root, and a test fails when anything appears at the stand-in HOME.
#ifndef SA_CLOUD_TEST_SUPPORT_H
#define SA_CLOUD_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "QELDicMgr.h"
#include "Settara/SAStrings.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvPlist.h"

// Environment variables belong to the whole process, so SetUp saves them before changing them and
// TearDown puts them back. A derived fixture has to call this SetUp before its own work and this
// TearDown after it.
class SACloudHome : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *v : kVariables) {
      const char *old = getenv(v);
      // An unset variable is kept as nullopt, so that TearDown removes it again and does not leave
      // it set to an empty text.
      m_saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    char pattern[] = "/tmp/zvsacloud-XXXXXX";
    // mkdtemp writes the unique suffix into its argument, so the pattern has to be a writable
    // array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    for (const char *d : {"/home", "/run", "/sys", "/data", "/tmp"}) std::filesystem::create_directories(root + d);
    // The XDG rules ask for a runtime folder that only its owner can enter.
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    setenv("ZORIVANE2_HOME", (root + "/home").c_str(), 1);
    setenv("ZORIVANE2_DATA_DIR", (root + "/data").c_str(), 1);
    setenv("ZORIVANE2_SYSROOT", (root + "/sys").c_str(), 1);
    setenv("ZORIVANE2_SETTARA_RESOURCES", (root + "/no-resources").c_str(), 1);  // texts are their keys
    // Tables cached by an earlier test would outlive the change of the resources path.
    SAResetStringTables();
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    // The guard folder is not created here, so its mere presence at the end shows that something
    // wrote to it.
    setenv("HOME", (root + "/guard").c_str(), 1);
    for (const char *v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
      setenv(v, (root + "/guard/" + v).c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);  // font caches of the drawing libraries
    setCloud(true);
    // Comes after the variables are set, so preferences loaded under the former environment are
    // not carried into the test.
    VoPreferences::resetForTesting();
  }
  void TearDown() override {
    VoPreferences::resetForTesting();
    // Reports the entries one by one, so the failure names the stray files; the check after it
    // also catches an empty guard folder.
    if (std::filesystem::exists(root + "/guard"))
      for (const auto &e : std::filesystem::recursive_directory_iterator(root + "/guard")) ADD_FAILURE() << e.path();
    EXPECT_FALSE(std::filesystem::exists(root + "/guard")) << "a test wrote outside its folders";
    std::error_code ec;
    // The error code overload keeps a failed clean-up from throwing out of the fixture.
    std::filesystem::remove_all(root, ec);
    for (const auto &[name, value] : m_saved)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    m_saved.clear();
    // Tables read during the test must not reach tests that run under the restored environment.
    SAResetStringTables();
  }
  // Switches the cloud folder through its variable alone. SetUp does not create the folder, so a
  // test starts with a configured but absent one.
  void setCloud(bool on) {
    if (on)
      setenv("ZORIVANE2_CLOUD_DIR", (root + "/cloud").c_str(), 1);
    else
      unsetenv("ZORIVANE2_CLOUD_DIR");
  }
  static VoPreferences &prefs() { return *VoPreferences::sharedPreferences(); }

  using Word = std::tuple<int, std::u16string, std::u16string, std::u16string, std::u16string>;  // type, r, n, pos, comment
  // Adds the terminating zero that the engine's strings need: two characters give three units.
  static std::vector<char16_t> Z(const std::u16string &s) {
    std::vector<char16_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
  }
  // An engine dictionary of the kind (2 user, 3 expert, 6 NLP expert) with words.
  static std::string MakeDictionary(const std::string &path, uint32_t kind, const std::vector<Word> &words = {}) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    QDictionary *dic = QDMCreateDictionary(path.c_str(), kind);
    // The function returns a value, so it cannot use ASSERT, which returns without one; the check
    // is followed by a plain return.
    EXPECT_NE(dic, nullptr) << path;
    if (!dic) return path;
    for (const auto &[type, r, n, p, c] : words) {
      // These named vectors own the buffers and must live until the registration below has
      // returned.
      auto rr = Z(r), nn = Z(n), pp = Z(p), cc = Z(c);
      EXPECT_EQ(QDMRegisterWord2(dic, static_cast<uint32_t>(type), reinterpret_cast<const QELUniChar *>(rr.data()),
                                 reinterpret_cast<const QELUniChar *>(nn.data()),
                                 reinterpret_cast<const QELUniChar *>(pp.data()),
                                 c.empty() ? nullptr : reinterpret_cast<const QELUniChar *>(cc.data())),
                0);
    }
    QDMCloseDictionary(dic);
    return path;
  }
  // Every word of the mask: {type, reading, notation, comment}, in dictionary order.
  static std::vector<std::tuple<int, std::u16string, std::u16string, std::u16string>> Words(const std::string &path,
                                                                                          uint32_t mask = 0x7FF) {
    std::vector<std::tuple<int, std::u16string, std::u16string, std::u16string>> out;
    QDictionary *dic = QDMOpenDictionary(path.c_str());
    // A dictionary that does not open gives the same empty result as one without words.
    if (!dic) return out;
    QELUniChar reading[65] = {0};
    for (QRecList *list = QDMFindWordW(dic, mask, reading); list; list = QDMNextWordW(dic, mask, reading)) {
      for (uint32_t i = 1; i <= QDMGetWordCount(list); ++i) {
        QELUniChar r[65] = {0}, n[65] = {0}, l[9] = {0}, c[65] = {0};
        uint16_t type = QDMGetWordType(list, i);
        // The type is tested as a bit: with a mask of 3, types 1 and 2 pass and type 4 does not,
        // since 4 & 3 is 0. The default mask covers bits 0 through 10.
        if (!(type & mask) || QDMGetWordData(list, i, r, 65, n, 65, l, 9, nullptr, 0) != 0) continue;
        // A word without a readable comment is listed with an empty one.
        if (QDMGetWordComment(list, i, c, 65) != 0) c[0] = 0;
        out.emplace_back(type, reinterpret_cast<char16_t *>(r), reinterpret_cast<char16_t *>(n),
                         reinterpret_cast<char16_t *>(c));
      }
      QDMReleaseFoundRecord(list);
    }
    QDMCloseDictionary(dic);
    return out;
  }
  static void WriteFile(const std::string &path, const std::string &text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
  }
  static std::string ReadFileText(const std::string &path) {
    // Binary mode keeps the bytes unchanged; a file that cannot be opened reads as empty text.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Null or a value that is not an array gives an empty list, and elements that are not strings
  // are left out.
  static std::vector<std::string> Strings(const ZvPlistValue *v) {
    std::vector<std::string> out;
    if (v && v->arrayValue())
      for (const auto &e : *v->arrayValue())
        if (e.stringValue()) out.push_back(*e.stringValue());
    return out;
  }
  static std::string P(const std::string &path) { return VoFileDefaults::pathByParameterizing(path); }

  std::string root;

 private:
  // A variable that SetUp or setCloud changes has to be listed here, or its test value would stay
  // behind for later tests.
  static constexpr const char *kVariables[] = {
      "HOME", "ZORIVANE2_HOME", "ZORIVANE2_DATA_DIR", "ZORIVANE2_SYSROOT", "ZORIVANE2_SETTARA_RESOURCES",
      "ZORIVANE2_CLOUD_DIR", "XDG_RUNTIME_DIR", "TMPDIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
      "XDG_CACHE_HOME"};
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

#endif
