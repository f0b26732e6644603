// Shared helpers of the dictionary tool.
#include "LXSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "Votra/VoFileDefaults.h"
#include "ZvDurable.h"
#include "ZvBundle.h"
#include "ZvPlist.h"

// Finds the tool's resources, converts between UTF-8 and UTF-16, looks up localized strings, fills
// in format strings and replaces files atomically. Localized lookups read a .strings file from the
// resource folder on first use and keep it for the life of the process.
std::string LXResourceFolder() { return VoFileDefaults::standardDataPath() + "/dictionary"; }

std::u16string LXUTF16(const std::string &utf8) { return ZvPlistUTF16(utf8); }
std::string LXUTF8(const std::u16string &utf16) { return ZvPlistUTF8(utf16); }

namespace {

// A file that cannot be read gives an empty table, so lookups in it return their keys.
std::map<std::string, std::string> readStrings(const std::string &path) {
  std::map<std::string, std::string> table;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  ZvParseStringsTable(text.str(), &table);  // pairs before a syntax error are kept
  return table;
}

}  // namespace

std::u16string LXLocalizedStringOrNone(const std::string &key, const std::string &table, bool *found) {
  static std::mutex lock;
  static std::map<std::string, std::map<std::string, std::string>> tables;
  // The lock guards the cached tables, including the reading of a new one. Failed reads are cached
  // too.
  std::lock_guard<std::mutex> g(lock);
  auto it = tables.find(table);
  if (it == tables.end()) it = tables.emplace(table, readStrings(LXResourceFolder() + "/" + table + ".strings")).first;
  auto hit = it->second.find(key);
  // Tells a missing key from a translation that equals its key.
  if (found) *found = hit != it->second.end();
  return hit == it->second.end() ? LXUTF16(key) : LXUTF16(hit->second);
}

std::u16string LXLocalizedString(const std::string &key, const std::string &table) {
  return LXLocalizedStringOrNone(key, table, nullptr);
}

// Arguments are used in order whatever the letter: "%@: %lu%%" with "a" and "5" gives "a: 5%".
std::u16string LXFormat(const std::u16string &format, const std::vector<std::u16string> &arguments) {
  std::u16string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != u'%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    if (format[i + 1] == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < format.size() && (format[j] == u'l' || format[j] == u'z')) ++j;
    if (j < format.size() && (format[j] == u'@' || format[j] == u's' || format[j] == u'u' || format[j] == u'd')) {
      if (next < arguments.size()) out += arguments[next];
      // Counts on even when the arguments have run out; such a place prints nothing.
      ++next;
      i = j;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::u16string LXFormatCount(const std::u16string &format, unsigned long count) {
  std::u16string out;
  std::u16string number = LXUTF16(std::to_string(count));
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && format.compare(i, 3, u"%lu") == 0) {
      out += number;
      i += 2;
    } else if (format[i] == u'%' && format.compare(i, 2, u"%%") == 0) {
      out += u'%';
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

bool LXWriteFileAtomically(const std::string &path, const void *bytes, size_t length) {
  // The temporary file lies in the same folder because rename cannot cross file systems.
  std::string pattern = path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  mode_t mode = 0600;
  struct stat st;
  // mkstemp creates files with mode 0600, so an existing file's permissions are carried over.
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  const char *p = static_cast<const char *>(bytes);
  bool ok = ::fchmod(fd, mode) == 0;
  size_t done = 0;
  while (ok && done < length) {
    ssize_t n = ::write(fd, p + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete contents.
  ok = ok && ::fsync(fd) == 0;
  int saved = errno;
  // close comes first in the expression so that the descriptor is released even after a failure.
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(name.data(), path.c_str()) == 0;
  if (!ok) {
    saved = errno ? errno : saved;
    ::unlink(name.data());
    errno = saved;
    return false;
  }
  // Makes the rename itself durable. A false result here comes after the file has been replaced.
  return ZvSyncFolderOf(path);
}

