/*
 * Lists dictd dictionaries from disk and answers headword look-ups from memory. A listing copies
 * the folder list under a lock, scans the folders for index files and loads their headwords into
 * sets. From the dictionary text it reads just the information entry, which helps decide whether
 * the dictionary is Japanese. Each listing reads the files afresh, and its results stay valid
 * after later listings because they are shared pointers. The folder list and its flag are shared
 * state, and both are used under the one lock.
 */
#include "Votra/VoDictionaryServices.h"

#include "ZvLog.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>

struct VoDictionaryImpl {
  std::string name;
  std::set<std::string> headwords;
  bool japanese = false;
};

namespace {
std::mutex &servicesLock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::string> &folders() {
  static std::vector<std::string> list;
  return list;
}
// Tells a list set to empty from one never set: after an empty list is set nothing is searched and
// the environment is not consulted. Guarded by servicesLock().
bool foldersSet = false;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool namesJapanese(const std::string &text) {
  std::string l = lower(text);
  return l.find("japanese") != std::string::npos || l.find("jpn") != std::string::npos ||
         l.find("日本語") != std::string::npos;
}

std::shared_ptr<VoDictionaryImpl> open(const std::string &folder, const std::string &base) {
  std::ifstream index(folder + "/" + base + ".index");
  if (!index) return nullptr;
  std::string dict = folder + "/" + base + ".dict";
  struct stat st;
  // The plain file is preferred; the compressed one is tried only when it is absent, and without
  // either the dictionary is not listed.
  if (::stat(dict.c_str(), &st) != 0) {
    dict += ".dz";
    if (::stat(dict.c_str(), &st) != 0) return nullptr;
  }
  auto d = std::make_shared<VoDictionaryImpl>();
  d->name = base;
  std::string line, info;
  while (std::getline(index, line)) {
    std::stringstream fields(line);
    std::string word, off, len;
    if (!std::getline(fields, word, '\t') || !std::getline(fields, off, '\t') || !std::getline(fields, len, '\t')) continue;
    // The information entry is read for its text but never becomes a headword, so find() does not
    // report it.
    if (word == "00-database-info" || word == "00databaseinfo") {
      uint64_t o, n;
      if (VoDictionaryServices::decodeNumber(off, o) && VoDictionaryServices::decodeNumber(len, n))
        info = VoDictionaryServices::readEntry(dict, o, n);
      continue;
    }
    if (word.rfind("00-database-", 0) == 0 || word.rfind("00database", 0) == 0) continue;
    d->headwords.insert(word);
  }
  std::string l = lower(base);
  d->japanese = namesJapanese(base) || l.rfind("ja-", 0) == 0 || l.find("-ja") != std::string::npos ||
                l.find("-jpn") != std::string::npos || namesJapanese(info);
  return d;
}
}  // namespace

void VoDictionaryServices::setSearchFolders(std::vector<std::string> list) {
  std::lock_guard<std::mutex> g(servicesLock());
  folders() = std::move(list);
  foldersSet = true;
}

std::vector<VoDictionary> VoDictionaryServices::copyAvailableDictionaries() {
  std::vector<std::string> list;
  {
    std::lock_guard<std::mutex> g(servicesLock());
    // Copied so that the lock is free again before the slow reading of folders and files.
    list = folders();
    if (!foldersSet) {
      const char *env = std::getenv("ZORIVANE2_DICTD_PATH");
      std::stringstream s(env ? env : "/usr/share/dictd");
      std::string item;
      list.clear();
      while (std::getline(s, item, ':'))
        if (!item.empty()) list.push_back(item);
    }
  }
  std::vector<VoDictionary> out;
  for (const std::string &folder : list) {
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) continue;
    std::vector<std::string> bases;
    while (dirent *e = ::readdir(dir)) {
      std::string n = e->d_name;
      if (n.size() > 6 && n.compare(n.size() - 6, 6, ".index") == 0) bases.push_back(n.substr(0, n.size() - 6));
    }
    ::closedir(dir);
    // readdir gives no fixed order; sorting keeps the listing stable within a folder, while the
    // folders keep their configured order.
    std::sort(bases.begin(), bases.end());
    for (const std::string &b : bases)
      if (auto d = open(folder, b)) out.push_back(d);
  }
  return out;
}

std::string VoDictionaryServices::name(const VoDictionary &d) { return d ? d->name : std::string(); }
bool VoDictionaryServices::isNetworkService(const VoDictionary &) { return false; }
bool VoDictionaryServices::isJapaneseDictionary(const VoDictionary &d) { return d && d->japanese; }
bool VoDictionaryServices::decodeNumber(const std::string &s, uint64_t &out) {
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out = 0;
  // Ten digits of 6 bits make 60 bits, so the sum cannot overflow. "BA" gives 1 * 64 + 0 = 64.
  if (s.empty() || s.size() > 10) return false;
  for (char c : s) {
    size_t d = digits.find(c);
    if (d == std::string::npos) return false;
    out = out * 64 + d;
  }
  return true;
}

std::string VoDictionaryServices::readEntry(const std::string &path, uint64_t offset, uint64_t length) {
  if (length > (1u << 20)) return std::string();
  gzFile f = gzopen(path.c_str(), "rb");  // reads plain files too
  if (!f) return std::string();
  std::string out;
  // The offset counts uncompressed bytes, so one index serves both the plain and the compressed
  // file.
  if (gzseek(f, static_cast<z_off_t>(offset), SEEK_SET) == static_cast<z_off_t>(offset)) {
    out.resize(length);
    int n = gzread(f, out.data(), static_cast<unsigned>(length));
    // Cut to what was really read: an entry running past the end comes back shorter, and a read
    // error gives an empty string.
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  gzclose(f);
  return out;
}

bool VoDictionaryServices::find(const std::string &headword, const VoDictionary &d) {
  return d && !headword.empty() && d->headwords.count(headword) > 0;
}
