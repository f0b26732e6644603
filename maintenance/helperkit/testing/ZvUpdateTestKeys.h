// Tests: a signing key made for the test (gnupg), its public half as the product keyring
// under the test's system root, and detached signatures made with it.
#ifndef ZV_UPDATE_TEST_KEYS_H
#define ZV_UPDATE_TEST_KEYS_H

#include "ZvHelperKit.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class ZvTestSigningKey {
 public:
  // Makes the key in <dir>/gnupg and installs its public half as the product keyring.
  bool create(const std::string &dir) {
    m_home = dir + "/gnupg";
    std::filesystem::create_directories(m_home);
    std::filesystem::permissions(m_home, std::filesystem::perms::owner_all);
    std::string keyring = ZvUpdateKeyringPath();
    std::filesystem::create_directories(std::filesystem::path(keyring).parent_path());
    return gpg("--quick-gen-key 'Zorivane2 Test <test@example.invalid>' ed25519 sign never") &&
           gpg("--export --output '" + keyring + "'");
  }
  std::vector<uint8_t> sign(const std::vector<uint8_t> &bytes) {
    std::string in = m_home + "/to-sign", out = m_home + "/to-sign.sig";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
    std::filesystem::remove(out);
    if (!gpg("--detach-sign --output '" + out + "' '" + in + "'")) return {};
    std::ifstream f(out, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    std::string text = s.str();
    return std::vector<uint8_t>(text.begin(), text.end());
  }

 ~ZvTestSigningKey() { stop(); }
  // Ends the key's agent (before its folder is removed).
  void stop() {
    if (!m_home.empty() && std::system(("gpgconf --homedir '" + m_home + "' --kill gpg-agent 2>/dev/null").c_str()) != 0) {
    }
    m_home.clear();
  }

 private:
  bool gpg(const std::string &args) {
    std::string cmd = "gpg --homedir '" + m_home + "' --batch --yes --quiet --pinentry-mode loopback --passphrase '' " +
                      args + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
  }
  std::string m_home;
};

// A list expiry days from now: seconds since 2001, and as an XML date.
inline double ZvTestExpirySeconds(int days = 30) {
  return static_cast<double>((std::time(nullptr) + days * 86400L) / 86400 * 86400) - 978307200.0;
}
inline std::string ZvTestExpiryText(int days = 30) {
  std::time_t t = (std::time(nullptr) + days * 86400L) / 86400 * 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

inline std::vector<uint8_t> ZvTestBytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

#endif
