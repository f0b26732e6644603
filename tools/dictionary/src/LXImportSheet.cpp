// Import and export commands of a dictionary document.
#include "LXImportSheet.h"

#include "LXFilter.h"
#include "LXRule.h"
#include "LXSupport.h"

namespace {
const LXExportTypeInfo kTypes[] = {
    {0, "rtf", "kSTR_ExportRTFTypeMessage"},
    {1, "txt", "kSTR_ExportUnicodeTextTypeMessage"},
    {2, "txt", "kSTR_ExportClassicTextTypeMessage"},
    {3, "txt", "kSTR_ExportJISX4062TypeMessage"},
    {4, "plist", "kSTR_ExportKotoeriPlistTypeMessage"},
};
}  // namespace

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

LXExportSheet::LXExportSheet(const LXRecordPredicate &currentFilter,
                             const std::vector<LXExportSmartFilter> &smartFilters, std::u16string displayName,
                             int type)
    : m_name(std::move(displayName)) {
  LXExportFilterItem all;
  all.title = LXAppString("kMITEM_AllUserRecords");
  m_items.push_back(all);
  LXExportFilterItem current;
  current.title = LXAppString("kMITEM_CurrentRecords");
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
  if (m_items.back().kind == LXExportFilterItem::Kind::Separator) m_items.pop_back();
  changeExportType(type);
}

void LXExportSheet::selectFilterIndex(size_t index) {
  if (index < m_items.size() && m_items[index].kind == LXExportFilterItem::Kind::Item && m_items[index].enabled)
    m_selected = index;
}

void LXExportSheet::changeExportType(int tag) {
  const LXExportTypeInfo info = LXExportTypeForTag(tag);
  m_type = tag;
  m_message = LXAppString(info.messageKey);
  m_allowedTypes = {info.extension};
}

LXExportResult LXExportSheet::exportRecords(const std::vector<LXRecord> &records, const std::string &path) const {
  const LXExportFilterItem &item = m_items[m_selected];
  const int form = m_type >= 0 && m_type <= 4 ? m_type : 1;
  return LXExport(records, path, item.hasPredicate ? item.predicate : LXRecordPredicate(), form);
}

// ---------------------------------------------------------------------------------------

LXImportSheet::LXImportSheet(bool hasEncodingPopUp) : m_hasPopUp(hasEncodingPopUp) {
  if (m_hasPopUp) m_encodings = LXEncodingPopUpItems(&m_selected);
}

bool LXImportSheet::shouldEnableURL(const std::string &path, bool isDirectory, bool isPackage,
                                    bool treatsPackagesAsDirectories) {
  if (isDirectory) return !isPackage || treatsPackagesAsDirectories;
  return LXIsImportableItemAtURL(path);
}

std::shared_ptr<LXImporter> LXImportSheet::didEnd(bool ok, const std::string &path, LXImportDocument &document,
                                                  std::optional<LXAppAlert> *alert) {
  if (alert) alert->reset();
  if (m_hasPopUp) LXSetLastEncoding(selectedEncoding());
  LXClearImportableDictionariesCache();
  if (!ok) return nullptr;
  return LXImportFromFile(document, path, m_hasPopUp ? selectedEncoding() : 0, alert);
}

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
