// What the import, the expert creation and the conflict merge share: waiting for an
// operation, the tool's own strings, the text encodings offered in the panels, which files can be imported and
// the cache of that check.
//
// Threads: the importability cache is process-wide and locked; the rest may be called from
// any thread except the "lastEncoding" default (main thread).
#ifndef LX_IMPORT_SUPPORT_H
#define LX_IMPORT_SUPPORT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LXOperation.h"

// Blocks until the operation has ended (it must have been queued).
void LXWaitUntilFinished(const std::shared_ptr<LXOperation> &operation);

// A text of the tool's string tables: "Application", then "Localizable", else the key.
std::u16string LXAppString(const std::string &key);
// A localised format with %@ (or %s), %lu/%u/%d filled in order by the given texts.
std::u16string LXAppFormat(const std::string &key, const std::vector<std::u16string> &arguments);

// The encodings the import and setup panels offer, after "automatic" (tag 0).
struct LXEncodingItem {
  uint64_t tag;
  std::u16string title;
};
std::vector<LXEncodingItem> LXAvailableEncodings();
// The encoding pop-up: "kMITEM_AutoEncoding" then the encodings; selected is the index of
// the item tagged with the "lastEncoding" default (0 when none is).
std::vector<LXEncodingItem> LXEncodingPopUpItems(size_t *selected);
// The "lastEncoding" default of the tool's domain.
uint64_t LXLastEncoding();
void LXSetLastEncoding(uint64_t tag);
inline constexpr const char *kLXToolDomain = "jp.pellavorni.Zorivane2.Lexwright";

// Importable files.
const std::vector<std::string> &LXImportableFileTypes();
// A Kotoeri dictionary: the extension "dict".
bool LXIsKotoeriDictionaryAtURL(const std::string &path);
// Extension, then the content check with the cache.
bool LXIsImportableItemAtURL(const std::string &path);
// Engine user dictionary (kind 2), SJLP user dictionary (258), or a foreign dictionary.
bool LXIsImportableDictionaryAtURL(const std::string &path, bool useCache);
void LXClearImportableDictionariesCache();
// How many times the content check opened a file (tests).
int LXImportableCheckCount();

// The copy of a record a dictionary of the kind can take, or none: user dictionaries take
// user and automatic records (suppression labels give types 2 and 8); expert kinds take
// user and system records as their word type (512 or 1024).
bool LXAppropriateRecordForKind(const class LXRecord &record, uint32_t dicType, class LXRecord *out);

#endif
