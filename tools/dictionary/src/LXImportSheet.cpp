// Import and export commands of a dictionary document.
#include "LXImportSheet.h"

#include <sys/stat.h>

#include <cctype>

#include "LXFilter.h"
#include "LXRule.h"
#include "LXSupport.h"

namespace {
// Backs the export panel and the import panel of a dictionary. The export side builds a list of
// filter choices, keeps the chosen format with its extension, and hands records, predicate and
// format to LXExport. The import side remembers the encoding, turns some sources away and
// otherwise returns an LXImporter that is already started. Refusals come back as alert texts for
// the caller to show.
const LXExportTypeInfo kTypes[] = {
    {0, "rtf", "kSTR_ExportRTFTypeMessage", "kMITEM_ExportRTFType"},
    {1, "txt", "kSTR_ExportUnicodeTextTypeMessage", "kMITEM_ExportUnicodeTextType"},
    {2, "txt", "kSTR_ExportClassicTextTypeMessage", "kMITEM_ExportClassicTextType"},
    {3, "txt", "kSTR_ExportJISX4062TypeMessage", "kMITEM_ExportJISX4062Type"},
    {4, "plist", "kSTR_ExportKotoeriPlistTypeMessage", "kMITEM_ExportKotoeriPlistType"},
};

std::string LowerCase(std::string s) {
  // The cast matters because tolower is undefined for negative values, which bytes of UTF-8 text
  // can be where char is signed.
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

// An unknown tag gives the Unicode text entry, so callers get a usable extension and message for
// any number.
LXExportTypeInfo LXExportTypeForTag(int tag) {
  for (const LXExportTypeInfo &t : kTypes)
    if (t.tag == tag) return t;
  return kTypes[1];
}

std::vector<LXExportSmartFilter> LXExportSmartFilters(int dicType) {
  std::vector<LXExportSmartFilter> out;
  LXFilterList *list = LXFilterList::sharedFilterListForDicType(dicType);
  if (!list) return out;
  for (const LXFilter &f : list->list()) {
    if (!f) continue;
    LXExportSmartFilter item;
    if (const ZvPlistValue *name = f->get(kLXFilterName))
      if (const std::string *s = name->stringValue()) item.name = LXUTF16(*s);
    std::optional<ZvPredicate> p = LXFilterList::predicateFromFilterDictionary(*f);
    if (p) {
      // The predicate moves into shared ownership because the function below outlives this loop
      // and may be copied; the copies then share one predicate.
      auto shared = std::make_shared<ZvPredicate>(std::move(*p));
      item.predicate = [shared](const LXRecord &r) {
        LXRecordPredicateObject object(r);
        return shared->evaluate(object, &LXPredicateFunctions());
      };
    }
    out.push_back(std::move(item));
  }
  return out;
}

// The list is built in a fixed order: all records, current records, separator, then one header and
// the smart filters. With two filters that makes six entries, and the filters sit at indexes 4 and
// 5.
LXExportSheet::LXExportSheet(const LXRecordPredicate &currentFilter,
                             const std::vector<LXExportSmartFilter> &smartFilters, std::u16string displayName,
                             int type)
    : m_name(std::move(displayName)) {
  LXExportFilterItem all;
  all.title = LXAppString("kMITEM_AllUserRecords");
  m_items.push_back(all);
  LXExportFilterItem current;
  current.title = LXAppString("kMITEM_CurrentRecords");
  // An empty function means no filter is in force, and the item then exports without a predicate.
  current.hasPredicate = static_cast<bool>(currentFilter);
  current.predicate = currentFilter;  // the filter in force as the panel opens
  m_items.push_back(current);
  LXExportFilterItem separator;
  separator.kind = LXExportFilterItem::Kind::Separator;
  m_items.push_back(separator);
  bool header = false;
  for (const LXExportSmartFilter &f : smartFilters) {
    if (f.isGroup) continue;
    if (!header) {
      LXExportFilterItem h;
      h.kind = LXExportFilterItem::Kind::Header;
      h.title = LXAppString("kMITEM_ApplySmartFilter");
      h.enabled = false;
      m_items.push_back(h);
      header = true;
    }
    LXExportFilterItem item;
    item.title = f.name;
    item.indentation = 1;
    item.hasPredicate = static_cast<bool>(f.predicate);
    item.predicate = f.predicate;
    m_items.push_back(item);
  }
  // Without smart filters the separator would close the list with nothing below it, so only the
  // first two items remain.
  if (m_items.back().kind == LXExportFilterItem::Kind::Separator) m_items.pop_back();
  changeExportType(type);
}

// Separators, the header and indexes past the end are ignored and the earlier choice stays.
// exportRecords indexes the list without a check and relies on this.
void LXExportSheet::selectFilterIndex(size_t index) {
  if (index < m_items.size() && m_items[index].kind == LXExportFilterItem::Kind::Item && m_items[index].enabled)
    m_selected = index;
}

void LXExportSheet::changeExportType(int tag) {
  const LXExportTypeInfo info = LXExportTypeForTag(tag);
  // The tag is kept as given, even when unknown. Message and extension then come from the Unicode
  // text entry, and exportRecords falls back to the same format.
  m_type = tag;
  m_message = LXAppString(info.messageKey);
  m_allowedTypes = {info.extension};
}

std::u16string LXExportSheet::proposedFileName() const {
  std::u16string stem = m_name;
  const size_t dot = stem.find_last_of(u'.');
  // A dot in first place belongs to the name: with type 0, "words.dic" becomes "words.rtf", but
  // ".words" becomes ".words.rtf".
  if (dot != std::u16string::npos && dot > 0) stem.resize(dot);
  return stem + u"." + LXUTF16(LXExportTypeForTag(m_type).extension);
}

std::string LXExportSheet::pathWithRequiredExtension(const std::string &path) const {
  const std::string ext = std::string(".") + LXExportTypeForTag(m_type).extension;
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The extension is compared without regard to case and needs a name in front of it. For text,
  // "a.TXT" stays, "a.rtf" becomes "a.rtf.txt", and a bare ".txt" becomes ".txt.txt".
  if (name.size() > ext.size() && LowerCase(name.substr(name.size() - ext.size())) == ext) return path;
  return path + ext;
}

std::optional<LXAppAlert> LXExportSheet::refusalForPath(const std::string &path, const std::vector<std::string> &openFiles) {
  struct stat target;
  if (stat(path.c_str(), &target) != 0) return std::nullopt;  // a new file
  for (const std::string &open : openFiles) {
    struct stat st;
    // Device and inode are compared rather than paths, so an open file is also recognized through
    // a link or another spelling of its path. An open file that cannot be examined is passed over.
    if (stat(open.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
      return LXAppAlert{LXAppString("kSTR_FailedToWrite"), LXAppFormat("kSTR_ExportOntoOpenFile", {LXUTF16(path)})};
  }
  return std::nullopt;
}

LXExportResult LXExportSheet::exportRecords(const std::vector<LXRecord> &records, const std::string &path) const {
  const LXExportFilterItem &item = m_items[m_selected];
  // Tags 0 to 4 go through as they are and anything else becomes 1, matching the fallback of
  // LXExportTypeForTag.
  const int form = m_type >= 0 && m_type <= 4 ? m_type : 1;
  return LXExport(records, path, item.hasPredicate ? item.predicate : LXRecordPredicate(), form);
}

// ---------------------------------------------------------------------------------------

LXImportSheet::LXImportSheet(bool hasEncodingPopUp) : m_hasPopUp(hasEncodingPopUp) {
  if (m_hasPopUp) m_encodings = LXEncodingPopUpItems(&m_selected);
}

bool LXImportSheet::shouldEnableURL(const std::string &path, bool isDirectory, bool isPackage,
                                    bool treatsPackagesAsDirectories) {
  // Plain folders stay enabled so that the user can go into them. A package counts as a folder
  // only when the panel treats packages as directories; otherwise it is disabled.
  if (isDirectory) return !isPackage || treatsPackagesAsDirectories;
  return LXIsImportableItemAtURL(path);
}

// The encoding is stored even when the panel is cancelled, so the next one opens with it. The
// cache of file checks is dropped here too, so a later panel looks at the files again. Without the
// pop-up the encoding is 0, the tag of the automatic entry.
std::shared_ptr<LXImporter> LXImportSheet::didEnd(bool ok, const std::string &path, LXImportDocument &document,
                                                  std::optional<LXAppAlert> *alert) {
  if (alert) alert->reset();
  if (m_hasPopUp) LXSetLastEncoding(selectedEncoding());
  LXClearImportableDictionariesCache();
  if (!ok) return nullptr;
  return LXImportFromFile(document, path, m_hasPopUp ? selectedEncoding() : 0, alert);
}

// A null result comes with an alert text if the caller passed a place for it; on success the alert
// stays empty. The importer is given the address of the document, which must therefore outlive the
// run.
std::shared_ptr<LXImporter> LXImportFromFile(LXImportDocument &document, const std::string &path, uint64_t encoding,
                                             std::optional<LXAppAlert> *alert) {
  if (alert) alert->reset();
  if (LXIsKotoeriDictionaryAtURL(path)) {
    if (alert) *alert = LXAppAlert{LXAppString("kSTR_FailedToImport"), LXAppFormat("kSTR_ImportKotori", {LXUTF16(path)})};
    return nullptr;
  }
  auto importer = LXImporter::create(&document);
  if (!importer->startImportFromPath(path, encoding)) {
    if (alert)
      *alert = LXAppAlert{LXAppString("kSTR_FailedToImport"), LXAppFormat("kSTR_ImportErrorFormat", {LXUTF16(path)})};
    return nullptr;
  }
  return importer;
}

std::shared_ptr<LXImporter> LXImportFromPasteboard(LXImportDocument &document, const LXPasteboard &pasteboard,
                                                   std::optional<LXAppAlert> *alert) {
  if (alert) alert->reset();
  // Only the first file decides about this refusal; it is made before an importer exists, so the
  // document is untouched.
  if (!pasteboard.filePaths.empty() && LXIsKotoeriDictionaryAtURL(pasteboard.filePaths.front())) {
    if (alert)
      *alert = LXAppAlert{LXAppString("kSTR_FailedToImport"),
                          LXAppFormat("kSTR_ImportKotori", {LXUTF16(pasteboard.filePaths.front())})};
    return nullptr;
  }
  auto importer = LXImporter::create(&document);
  if (!importer->startImportFromPasteboard(pasteboard)) {
    if (alert) *alert = LXAppAlert{LXAppString("kSTR_FailedToImport"), LXAppString("Failed to import from pasteboard.")};
    return nullptr;
  }
  return importer;
}
