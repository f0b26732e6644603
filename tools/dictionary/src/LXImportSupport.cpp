// Background queue, main-thread blocks, strings, encodings and importability checks.
#include "LXImportSupport.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <thread>
#include <map>

#include "LXDictionary.h"
#include "LXRecord.h"
#include "LXSupport.h"
#include "QDA.h"
#include "QELDicMgr.h"
#include "Votra/VoPreferences.h"

// Helpers shared by the import code: waiting for an operation, localized strings, text encodings,
// and the checks that decide which files and records can be imported. File checks run from cheap
// to costly: the extension first, then a look into the file, whose answer is cached by path until
// the cache is cleared. The wait blocks its caller and polls every millisecond, so the caller must
// not hold a lock that the operation still needs; a null operation returns at once.
void LXWaitUntilFinished(const std::shared_ptr<LXOperation> &operation) {
  while (operation && !operation->isFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// ---------------------------------------------------------------------------------------
// Strings

std::u16string LXAppString(const std::string &key) {
  // The "Application" table has precedence; "Localizable" is asked only for a key not found there.
  bool found = false;
  std::u16string s = LXLocalizedStringOrNone(key, "Application", &found);
  if (found) return s;
  return LXLocalizedString(key, "Localizable");
}

std::u16string LXAppFormat(const std::string &key, const std::vector<std::u16string> &arguments) {
  return LXFormat(LXAppString(key), arguments);
}

// ---------------------------------------------------------------------------------------
// Encodings

std::vector<LXEncodingItem> LXAvailableEncodings() {
  std::vector<LXEncodingItem> items;
  for (const LXTextEncoding &e : LXTextEncodings())
    items.push_back({e.tag, e.titleIsKey ? LXAppString(e.title) : LXUTF16(e.title)});
  return items;
}

std::vector<LXEncodingItem> LXEncodingPopUpItems(size_t *selected) {
  // The automatic entry with tag 0 is put first, so index 0 is valid even when no other encoding
  // is listed.
  std::vector<LXEncodingItem> items{{0, LXAppString("kMITEM_AutoEncoding")}};
  for (LXEncodingItem &e : LXAvailableEncodings()) items.push_back(std::move(e));
  const uint64_t last = LXLastEncoding();
  if (selected) {
    *selected = 0;
    // A remembered tag that is no longer in the list leaves the selection on the automatic entry.
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].tag == last) *selected = i;
  }
  return items;
}

namespace {
VoPreferences &ToolDefaults() {
  static VoPreferences *defaults = new VoPreferences(kLXToolDomain);
  return *defaults;
}
}  // namespace

uint64_t LXLastEncoding() {
  ToolDefaults().reload();
  const long v = ToolDefaults().intForKey("lastEncoding", 0);
  // A negative stored number would turn into a huge tag when made unsigned, so it counts as
  // automatic.
  return v < 0 ? 0 : static_cast<uint64_t>(v);
}

void LXSetLastEncoding(uint64_t tag) { ToolDefaults().setValue("lastEncoding", ZvPlistValue::integer(static_cast<int64_t>(tag))); }

// ---------------------------------------------------------------------------------------
// Importable files

const std::vector<std::string> &LXImportableFileTypes() {
  // Entries must be in lower case, since they are compared with the result of LowerExtension.
  static const std::vector<std::string> types = {"txt", "text", "csv", "rtf", "nudic", "ywkudic", "ywkutxt", "plist", "dict"};
  return types;
}

namespace {
std::string LowerExtension(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "/a.b/words" has no extension, while
  // "/a.b/words.TXT" gives "txt".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Guards the cache alone. The file check runs without it, so a slow file does not hold up others;
// two threads may then check the same path and both store their answer.
std::mutex g_cacheLock;
std::map<std::string, bool> g_cache;
std::atomic<int> g_checks{0};
}  // namespace

bool LXIsKotoeriDictionaryAtURL(const std::string &path) { return LowerExtension(path) == "dict"; }

bool LXIsImportableItemAtURL(const std::string &path) {
  const std::string ext = LowerExtension(path);
  const auto &types = LXImportableFileTypes();
  // "dict" is in the list too, so such a file passes here; LXImportFromFile turns it away later
  // with its own message.
  if (!ext.empty() && std::find(types.begin(), types.end(), ext) != types.end()) return true;
  return LXIsImportableDictionaryAtURL(path, true);
}

bool LXIsImportableDictionaryAtURL(const std::string &path, bool useCache) {
  if (useCache) {
    std::lock_guard<std::mutex> g(g_cacheLock);
    auto it = g_cache.find(path);
    if (it != g_cache.end()) return it->second;
  }
  // Counts real checks only, as an answer from the cache has already returned.
  ++g_checks;
  const uint16_t kind = QDMGetDicType(path.c_str());
  bool ok = kind == 2 || kind == kQDMKindSjlp;
  if (!ok) {
    // A file whose kind does not settle the matter is opened as a test and closed again at once.
    if (QDALib *h = QDAOpenDictionary(path.c_str())) {
      QDACloseDictionary(h);
      ok = true;
    }
  }
  if (useCache) {
    std::lock_guard<std::mutex> g(g_cacheLock);
    // A negative answer is kept as well, so a file that changes later keeps its old answer until
    // the cache is cleared.
    g_cache[path] = ok;
  }
  return ok;
}

void LXClearImportableDictionariesCache() {
  std::lock_guard<std::mutex> g(g_cacheLock);
  g_cache.clear();
}

int LXImportableCheckCount() { return g_checks; }

// Works on a copy and writes to out only on success, so the caller's values are unchanged when the
// record does not suit the dictionary.
bool LXAppropriateRecordForKind(const LXRecord &record, uint32_t dicType, LXRecord *out) {
  LXRecord copy = record;
  if (dicType == 2) {
    if (!record.isUserRecord() && !record.isAutoRecord()) return false;
    const std::u16string label = record.hinshi();
    // The label counts with or without brackets, alone or followed by a colon and more text. A
    // match sets type 8 for an automatic record and 2 for a user record; other labels keep the
    // type they had.
    const bool suppression = label == u"抑制語" || label == u"【抑制語】" || label.rfind(u"抑制語：", 0) == 0 ||
                             label.rfind(u"【抑制語：", 0) == 0;
    if (suppression) copy.setType(record.isAutoRecord() ? 8 : 2);
  } else if (dicType == 3 || dicType == 6) {
    if (!record.isUserRecord() && !record.isSystemRecord()) return false;
    // The target decides the type, whatever the record had before: 512 for kind 3, 1024 for kind
    // 6.
    copy.setType(dicType == 3 ? 512 : 1024);
  } else {
    return false;
  }
  if (out) *out = copy;
  return true;
}
