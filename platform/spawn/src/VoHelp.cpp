/*
 * Turns a page name and anchor into a file URL and hands it to xdg-open. Both openers take the
 * address from VoHelpURL first, so a page that fails its checks starts no process.
 */
#include "Votra/VoHelp.h"

#include <sys/stat.h>

#include "Votra/VoFileDefaults.h"
#include "Votra/VoSpawn.h"

namespace {
void AppendEscaped(std::string &url, const std::string &text) {
  static const char *hex = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      // The high four bits pick the first digit, the low four the second: a space, 0x20, becomes
      // "%20".
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
}
}  // namespace

std::string VoHelpURL(const std::string &page, const std::string &anchor) {
  const std::string data = VoFileDefaults::standardDataPath();
  if (data.empty() || data[0] != '/' || page.empty() || page.find("..") != std::string::npos) return {};
  const std::string path = data + "/" + page;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::string url = "file://";
  AppendEscaped(url, path);
  if (!anchor.empty()) {
    url += '#';
    AppendEscaped(url, anchor);
  }
  return url;
}

bool VoShowHelp(const std::string &page, const std::string &anchor) {
  const std::string url = VoHelpURL(page, anchor);
  return !url.empty() && VoSpawnDetached("xdg-open", url.c_str());
}

bool VoShowHelp(const std::string &page, const std::string &anchor, std::function<void(const std::string &path)> notOpened) {
  const std::string url = VoHelpURL(page, anchor);
  if (url.empty()) return false;
  const std::string path = VoFileDefaults::standardDataPath() + "/" + page;
  // The path is captured by value, since the callback can run after this call has returned.
  return VoSpawnWatched("xdg-open", url.c_str(), [path, notOpened = std::move(notOpened)](bool opened) {
    if (!opened && notOpened) notOpened(path);
  });
}
