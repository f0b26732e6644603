// Editing and saving of a dictionary document: the edit target, the record commands, the
// record editor's result, copy and paste, drag and drop, menu validation and saving.
#include "LXDocument.h"

#include "LXExport.h"
#include "LXMaintenance.h"
#include "LXRecordEditor.h"
#include "LXSupport.h"
#include "ZvLog.h"

#include <algorithm>

namespace {

const char *kTag = "Lexwright";
const char16_t *kMeishi = u"\u540D\u8A5E";  // 名詞

// The index of the first record with the same key fields, or npos.
size_t IndexOfLXRecord(const std::vector<LXRecord> &array, const LXRecord &record) {
  for (size_t i = 0; i < array.size(); ++i)
    if (array[i].isEqualToRecord(record)) return i;
  return std::string::npos;
}

}  // namespace

// The engine user dictionary of edits (replaced by tests).
std::function<std::shared_ptr<LXDictionary>(const std::string &)> &LXDocumentUserDictionaryFactory();

// Kind 2 gets a dictionary object for the file at the path, or whatever the test factory supplies.
// Kinds 3 and 6 get the document's own m_arrayDictionary and ignore the path, so their edits reach
// a file only through saveToURL. Other kinds give null, which addOrChangeFromRecordEditor reports
// as status 201.
std::shared_ptr<LXDictionary> LXDocument::dictionaryForRegisterToURL(const std::optional<std::string> &path) {
  std::string p = path ? *path : fileURL();
  switch (dicType()) {
    case 2: {
      auto &factory = LXDocumentUserDictionaryFactory();
      return factory ? factory(p) : LXDictionary::dictionaryAtPath(p, 0);
    }
    case 3:
    case 6: return m_arrayDictionary;
    default: return nullptr;
  }
}

// The type set for each kind must agree with what appropreateRecord accepts and sets for it: 1 for
// kind 2, 0x200 for kind 3 and 0x400 for kind 6.
LXRecord LXDocument::newRecord() const {
  LXRecord r;
  r.setHinshi(std::u16string(kMeishi));
  switch (dicType()) {
    case 2: r.setType(1); break;
    case 3: r.setType(0x200); break;
    case 6: r.setType(0x400); break;
    default: break;
  }
  return r;
}

// Makes a copy whose type fits this document, or gives nothing when the record does not belong in
// a dictionary of this kind. Kind 2 takes user and auto records and keeps their type unless the
// part of speech below changes it. Kinds 3 and 6 take user and system records and replace the type
// outright.
std::optional<LXRecord> LXDocument::appropreateRecord(const LXRecord *record) const {
  if (!record) return std::nullopt;
  LXRecord copy = *record;
  switch (dicType()) {
    case 2: {
      if (!record->isUserRecord() && !record->isAutoRecord()) return std::nullopt;
      std::u16string h = record->hinshi();
      // The part of speech decides the type here: the two plain spellings give 2 and the bracketed
      // one gives 8. editRecord tests for these same two bits with the mask 0xA.
      if (h == u"\u6291\u5236\u8A9E" || h == u"\u6291\u5236\u5358\u8A9E") copy.setType(2);  // 抑制語, 抑制単語
      else if (h == u"\u3010\u6291\u5236\u8A9E\u3011") copy.setType(8);                     // 【抑制語】
      return copy;
    }
    case 3:
    case 6:
      if (!record->isUserRecord() && !record->isSystemRecord()) return std::nullopt;
      copy.setType(dicType() == 3 ? 0x200 : 0x400);
      return copy;
    default: return std::nullopt;
  }
}

// Called at the start of commands that change the document. It beeps by itself when it refuses, so
// the caller only has to return.
bool LXDocument::commandGuard() {
  if (isBusy() || isLocked() || isInViewingMode()) {
    if (m_view) m_view->beep();
    return false;
  }
  return true;
}

void LXDocument::newRecordAction() {
  if (!m_editor) m_editor = std::make_unique<LXRecordEditor>();
  // The callback holds a plain this and reads *m_editor, so it relies on the document owning the
  // editor and staying alive until the editor has ended.
  m_editor->editRecords(nullptr, this, [this](long code) { didEndRecordEditor(*m_editor, code); });
}

// The selection is edited as a whole or not at all: a single record that may not be edited refuses
// the command with a beep.
void LXDocument::editRecord() {
  if (!commandGuard()) return;
  std::vector<LXRecord> chosen = selectedRecords();
  auto beep = [this] {
    if (m_view) m_view->beep();
  };
  if (chosen.empty()) return beep();
  for (const LXRecord &r : chosen) {
    if (!r.isEditable()) return beep();
    // 0xA is 8 + 2, the two types appropreateRecord gives to suppressed words. A record with type
    // 2 therefore passes in a kind 2 document, but is refused in kinds 3 and 6.
    if ((r.type() & 0xA) != 0 && dicType() != 2) return beep();
  }
  if (!m_editor) m_editor = std::make_unique<LXRecordEditor>();
  m_editor->editRecords(&chosen, this, [this](long code) { didEndRecordEditor(*m_editor, code); });
}

// The clicked row only decides whether anything happens; what gets edited is the current
// selection.
void LXDocument::doubleAction(long clickedRow) {
  if (clickedRow < 0) return;
  editRecord();
}

// Ends the sheet for every return code, but applies the edit only for code 1. The status alert is
// shown after the coordinated write has returned, so the file is not held while the user reads it.
void LXDocument::didEndRecordEditor(LXRecordEditor &editor, long returnCode) {
  if (m_view) m_view->endRecordEditorSheet(editor);
  if (returnCode != 1) return;
  int32_t status = 0;
  auto work = [&](const std::string &path) {
    status = addOrChangeFromRecordEditor(editor, path);
    // Both checks run inside the coordinated write and after the edit, so a reread finds the new
    // word in the file. A pending reload takes precedence, and conflict resolution is then not
    // started in this pass.
    if (m_needsReload) startRead();
    else if (m_hasConflict) resolveConflictVersions();
  };
  coordinateWriting(work);
  if (status != 0) showStatusAlert(status, "kBTN_Confirm");
}

// Adds a new record. When registering fails, the lists and the table are left untouched. m_monitor
// is taken first and arrayLock inside it, only around m_records; other code taking both must keep
// this order to avoid a deadlock.
void LXDocument::applyEditorMode0(LXDictionary &s, const LXRecord &r, int32_t *status) {
  std::lock_guard<std::recursive_mutex> g(m_monitor);
  *status = s.registerRecord(&r);
  if (*status != 0) return;
  // The rows shown before a search lack the new word, also when the search hides it.
  m_unsearchedRecords.reset();
  if (dicType() == 2) {
    // The record is read back from the dictionary, so the lists hold it as stored and not as
    // typed. If it is not found, the table is left alone.
    std::optional<LXRecord> f = s.findRecord(r);
    if (!f) return;
    {
      std::lock_guard<std::mutex> a(arrayLock());
      m_records->push_back(*f);
    }
    if (isAcceptedRecord(*f)) {
      m_filteredRecords.push_back(*f);
      sortFilteredRecords();
      reloadView();
    }
  } else {
    if (isAcceptedRecord(r)) {
      m_filteredRecords.push_back(r);
      sortFilteredRecords();
      reloadView();
    }
    // Kinds 3 and 6 have changed only in memory, so the document must count as unsaved. A user
    // dictionary has already been written at this point.
    updateChangeCount(LXChangeKind::Done);
  }
}

// Changes one record in one of two ways. If the key fields of o and r are equal, the entry is
// updated in place. If they differ, the new word is registered first and the old one removed
// afterwards, so a refused new word costs nothing.
void LXDocument::applyEditorMode1(LXDictionary &s, const LXRecord &o, const LXRecord &r, int32_t *status) {
  std::lock_guard<std::recursive_mutex> g(m_monitor);
  bool user = dicType() == 2;
  if (o.isEqualToRecord(r)) {
    *status = s.updateRecord(&r);
    if (*status != 0) return;
    std::optional<LXRecord> f = user ? s.findRecord(r) : std::optional<LXRecord>(r);
    if (!f) return;
    if (user) {
      std::lock_guard<std::mutex> a(arrayLock());
      // Searching with the old record works because its key fields equal those of the new one on
      // this path.
      size_t i = IndexOfLXRecord(*m_records, o);
      if (i != std::string::npos) (*m_records)[i] = *f;
    }
    size_t j = IndexOfLXRecord(m_filteredRecords, o);
    if (j != std::string::npos) {
      // An edit can make a record fail the current search or filter. Its row then disappears from
      // the table, while the record itself stays in the dictionary.
      if (isAcceptedRecord(*f)) {
        m_filteredRecords[j] = *f;
        sortFilteredRecords();
      } else {
        m_filteredRecords.erase(m_filteredRecords.begin() + static_cast<long>(j));
      }
    }
    reloadView();
    if (!user) updateChangeCount(LXChangeKind::Done);
    return;
  }
  *status = s.registerRecord(&r);
  if (*status != 0) return;  // the old record stays as it was
  if (user) {
    if (std::optional<LXRecord> f = s.findRecord(r)) {
      {
        std::lock_guard<std::mutex> a(arrayLock());
        m_records->push_back(*f);
      }
      if (isAcceptedRecord(*f)) m_filteredRecords.push_back(*f);
    }
  } else {
    if (isAcceptedRecord(r)) m_filteredRecords.push_back(r);
    updateChangeCount(LXChangeKind::Done);  // a user dictionary was written: nothing to save
  }
  // Reached only after the new word has been registered. Moving this up would lose the old word
  // whenever the new one is refused.
  s.unregisterRecord(&o);
  if (user) removeFromRecords(o);
  size_t j = IndexOfLXRecord(m_filteredRecords, o);
  if (j != std::string::npos) m_filteredRecords.erase(m_filteredRecords.begin() + static_cast<long>(j));
  sortFilteredRecords();
  reloadView();
}

// Applies a change to several records, pairing originals[i] with news[i] and stopping at the
// shorter list. Unlike applyEditorMode1, it removes the old word before it registers the new one,
// so a refusal has to be undone. The monitor is taken for each pair and released between pairs.
void LXDocument::applyEditorMode2(LXDictionary &s, const std::vector<LXRecord> &originals,
                                  const std::vector<LXRecord> &news) {
  bool user = dicType() == 2;
  for (size_t i = 0; i < originals.size() && i < news.size(); ++i) {
    std::lock_guard<std::recursive_mutex> g(m_monitor);
    const LXRecord &o = originals[i], &n = news[i];
    if (o.isEqualToRecord(n)) continue;
    int32_t st = s.unregisterRecord(&o);
    // Status 212 does not stop the change: the new form is still registered. Any other failure
    // skips the pair with the old word still listed.
    if (st != 0 && st != 212) continue;
    if (user) removeFromRecords(o);
    st = s.registerRecord(&n);
    // The row is looked up before the outcome is known, because each outcome below treats it
    // differently. The index stays valid since m_monitor is held until the pair is done.
    size_t j = IndexOfLXRecord(m_filteredRecords, o);
    // With 222 the old row goes and no new row takes its place. LXExpertCreator::writeStep
    // likewise does not count 222 as an error.
    if (st == 222) {
      if (j != std::string::npos) m_filteredRecords.erase(m_filteredRecords.begin() + static_cast<long>(j));
      if (!user) updateChangeCount(LXChangeKind::Done);
    } else if (st == 0) {
      std::optional<LXRecord> nn;
      if (user) {
        nn = s.findRecord(n);
        if (nn) {
          std::lock_guard<std::mutex> a(arrayLock());
          m_records->push_back(*nn);
        }
      } else {
        nn = n;
        updateChangeCount(LXChangeKind::Done);
      }
      if (j != std::string::npos) {
        if (nn && isAcceptedRecord(*nn)) m_filteredRecords[j] = *nn;
        else m_filteredRecords.erase(m_filteredRecords.begin() + static_cast<long>(j));
      }
    } else {
      // The old word left the file but its new form was refused: put it back, so the file
      // keeps what the table shows.
      int32_t back = s.registerRecord(&o);
      if (back != 0)
        ZvLog(ZvLogError, kTag, "cannot register the word again (status %d after %d)", static_cast<int>(back),
              static_cast<int>(st));
      std::lock_guard<std::mutex> a(arrayLock());
      // removeFromRecords has taken the word out of m_records for a user dictionary, so it is
      // added again; the search prevents a second copy. m_filteredRecords was not touched on this
      // path, so the row is still in the table.
      if (IndexOfLXRecord(*m_records, o) == std::string::npos) m_records->push_back(o);
    }
  }
  std::lock_guard<std::recursive_mutex> g(m_monitor);
  sortFilteredRecords();
  if (m_view) {
    m_view->reloadTable();
    // Sorting may have moved the rows, so a selection kept by row number could now point at other
    // records.
    m_view->deselectAll();
  }
}

// Opens the edit target, applies the editor's mode and gives the status. 201 means that there is
// no dictionary for this kind, and 1 that the record does not fit it or that the original is
// missing. Status and modification date are refreshed on failure too.
int32_t LXDocument::addOrChangeFromRecordEditor(LXRecordEditor &editor, const std::string &path) {
  int32_t status = 0;
  std::shared_ptr<LXDictionary> s = dictionaryForRegisterToURL(path);
  if (!s) {
    status = 201;
  } else if ((status = s->open()) == 0) {
    std::optional<LXRecord> r = appropreateRecord(&editor.record());
    switch (editor.mode()) {
      case 0:
        if (r) applyEditorMode0(*s, *r, &status);
        else status = 1;
        break;
      case 1:
        if (r && editor.originalRecord()) applyEditorMode1(*s, *editor.originalRecord(), *r, &status);
        else status = 1;
        break;
      default: applyEditorMode2(*s, editor.originalRecords(), editor.records()); break;
    }
  }
  // Only a user dictionary is closed. The array dictionary of kinds 3 and 6 belongs to the
  // document and is left open.
  if (s && dicType() == 2) s->close();
  updateStatus();
  updateModificationDate(false);
  return status;
}

void LXDocument::showStatusAlert(int32_t status, const char *buttonKey) {
  if (!m_view) return;
  LXError e(status);
  LXAlert a;
  a.title = e.title().value_or(u"");
  a.message = e.message().value_or(u"");
  a.buttons = {{LXLocalizedString(buttonKey), 1}};
  m_view->beginAlertSheet(a, [](long) {});
}

// ---------------------------------------------------------------------------------------
// Delete, copy, cut, paste, drag and drop

void LXDocument::deleteAction() {
  if (!commandGuard()) return;
  if (!m_view) return;
  LXAlert a;
  a.title = LXLocalizedString("kSTR_RemoveAlertTitle");
  a.message = LXLocalizedString("kSTR_RemoveAlertMessage");
  a.buttons = {{LXLocalizedString("kBTN_Remove"), 1}, {LXLocalizedString("kBTN_Cancel"), 0}};
  // The sheet may outlast the document, so the callback holds it weakly and does nothing once it
  // is gone.
  std::weak_ptr<LXDocument> self = weak_from_this();
  m_view->beginAlertSheet(a, [self](long code) {
    auto d = self.lock();
    if (d && code == 1) d->startRemove();
  });
}

// Copies the chosen records under the lock and uses the pasteboard after releasing it. Rows past
// the end, as after a reload that shortened the table, are skipped. When nothing exportable
// remains, false is returned before the pasteboard is touched, so its earlier content survives.
bool LXDocument::writeRowsToPasteboard(const std::vector<size_t> &rows, ZvPasteboard &pasteboard) {
  std::vector<LXRecord> records;
  {
    std::lock_guard<std::recursive_mutex> g(m_monitor);
    for (size_t row : rows)
      if (row < m_filteredRecords.size() && LXIsExportableRecord(m_filteredRecords[row]))
        records.push_back(m_filteredRecords[row]);
  }
  if (records.empty()) return false;
  // Three types are declared but only the record archive is stored. RTF and plain text are left to
  // the provider, as LXDocumentController::pasteboardProvideDataForType does, so no text is made
  // unless another program asks for it.
  pasteboard.declareTypes({kLXRecordPasteboardType, kZvPasteboardTypeRTF, kZvPasteboardTypeString},
                          hooks().pasteboardProvider);
  return pasteboard.setData(LXRecord::archiveRecords(records), kLXRecordPasteboardType);
}

bool LXDocument::copyRecord() {
  if (!m_view || !m_view->recordTableIsFirstResponder()) return false;
  std::vector<size_t> rows = m_view->selectedRows();
  if (rows.empty()) return false;
  return writeRowsToPasteboard(rows, ZvPasteboard::general());
}

void LXDocument::copy() {
  if (!copyRecord() && m_view) m_view->beep();
}

// Deletion starts only after the copy succeeded, and deleteAction still asks for confirmation. If
// the user cancels there, the records remain both in the table and on the pasteboard.
void LXDocument::cut() {
  if (copyRecord()) deleteAction();
  else if (m_view) m_view->beep();
}

void LXDocument::paste() {
  if (!commandGuard()) return;
  LXDocumentHooks &h = hooks();
  if (!h.importFromPasteboard || !h.importFromPasteboard(shared_from_this(), ZvPasteboard::general())) {
    if (m_view) m_view->beep();
  }
}

// The source decides first: a drag within the same table is refused and one from another table is
// copied. Only then are files looked at, and exactly one is accepted. Content of any other type is
// allowed here and left to the import started by acceptDrop.
uint32_t LXDocument::validateDrop(const ZvDraggingInfo &info, bool sourceIsThisTable, bool onOtherTable) {
  if (sourceIsThisTable) return kZvDragOperationNone;
  if (onOtherTable) return kZvDragOperationCopy;
  if (info.pasteboard && info.pasteboard->hasType("public.file-url")) {
    auto files = info.pasteboard->stringForType("public.file-url");
    size_t count = 0;
    if (files) {
      // One URL a line.
      for (size_t start = 0; start < files->size();) {
        size_t end = files->find('\n', start);
        if (end == std::string::npos) end = files->size();
        // Empty lines are not counted, so "a\n" is one file although it ends in a newline, while
        // "a\nb" is two and is refused.
        if (end > start) ++count;
        start = end + 1;
      }
    }
    return count == 1 ? kZvDragOperationCopy : kZvDragOperationNone;
  }
  return kZvDragOperationCopy;
}

bool LXDocument::acceptDrop(const ZvDraggingInfo &info) {
  LXDocumentHooks &h = hooks();
  if (!info.pasteboard || !h.importFromPasteboard) return false;
  return h.importFromPasteboard(shared_from_this(), *info.pasteboard);
}

// ---------------------------------------------------------------------------------------
// Menu validation

bool LXDocument::validateUserInterfaceItem(const std::string &action) {
  if (isBusy()) return false;
  bool lockedOrViewing = isLocked() || isInViewingMode();
  std::vector<size_t> rows = m_view ? m_view->selectedRows() : std::vector<size_t>{};
  if (action == "newRecord:") return !lockedOrViewing;
  // One row that cannot be edited disables the command, as in editRecord. Rows beyond the table
  // are passed over, because the view's selection can be older than the list.
  if (action == "editRecord:") {
    if (lockedOrViewing || rows.empty()) return false;
    std::lock_guard<std::recursive_mutex> g(m_monitor);
    for (size_t row : rows)
      if (row < m_filteredRecords.size() && !m_filteredRecords[row].isEditable()) return false;
    return true;
  }
  if (action == "removeRecord:") return !lockedOrViewing && !rows.empty();
  if (action == "maintenance:") return !lockedOrViewing && dicType() == 2;
  if (action == "searchKeyAction:" || action == "toggleComment:" || action == "toggleDate:" ||
      action == "editFilter:" || action == "deleteFilter:")
    return !isInViewingMode();
  // Actions not named above are enabled whenever the document is not busy.
  return true;
}

// ---------------------------------------------------------------------------------------
// Saving

void LXDocument::saveToURL(const std::string &path, const std::string &typeName,
                           std::function<void(bool success)> didSave) {
  // The type name is mapped to the same kind numbers that dicType() uses: 3 for the expert
  // dictionary and 6 for the NLP one.
  int kind = typeName == kLXDocumentTypeExpertDic ? 3 : typeName == kLXDocumentTypeExpertNlp ? 6 : 0;
  if (kind == 0) return;  // a user dictionary has nothing to save; the caller is not called back
  LXDocumentHooks &h = hooks();
  std::weak_ptr<LXDocument> self = weak_from_this();
  // Runs when the creator has ended, possibly after the document is gone; didSave is called even
  // then. On success the change count is cleared first, so didSave already finds the document
  // saved. An exception from didSave is logged here and does not reach the creator.
  auto didEnd = [self, didSave](int32_t expertStatus, int32_t nlpStatus) {
    bool success = expertStatus == 0 && nlpStatus == 0;
    auto d = self.lock();
    if (d && success) d->updateChangeCount(LXChangeKind::Cleared);
    try {
      if (didSave) didSave(success);
    } catch (const std::exception &e) {
      ZvLog(ZvLogError, kTag, "save expert dictionary : %s", e.what());
    }
  };
  if (!h.expertCreator || !h.expertCreator(shared_from_this(), kind, path, didEnd)) {
    if (m_view) m_view->beep();
  }
}

// ---------------------------------------------------------------------------------------
// Maintenance

void LXDocument::maintenance() {
  // The index check decides the path: 1 leads to the repair question, 0 to the reorganize panel,
  // and any other result only beeps.
  if (dicType() != 2 || !m_view) {
    if (m_view) m_view->beep();
    return;
  }
  int32_t result = checkIndex();
  if (result == 1) {
    showRepairAlert();
  } else if (result == 0) {
    std::weak_ptr<LXDocument> self = weak_from_this();
    m_view->beginReorganizePanel(kLXClearTypePreset, [self](long code, uint16_t clearType) {
      if (auto d = self.lock()) d->didEndReorganizePanel(code, clearType);
    });
  } else {
    m_view->beep();
  }
}

void LXDocument::showRepairAlert() {
  if (!m_view) return;
  LXAlert a;
  a.message = LXLocalizedString("kSTR_RepairUserDictionary");
  a.informativeText = LXLocalizedString("kSTR_IndexIsBroken");
  // The codes are the reverse of those in deleteAction: Cancel is 1 and Repair is 0.
  // didEndRepairAlert acts on 0, so the two must be changed together.
  a.buttons = {{LXLocalizedString("kBTN_Cancel"), 1}, {LXLocalizedString("kBTN_Repair"), 0}};
  std::weak_ptr<LXDocument> self = weak_from_this();
  m_view->beginAlertSheet(a, [self](long code) {
    if (auto d = self.lock()) d->didEndRepairAlert(code);
  });
}

void LXDocument::didEndRepairAlert(long returnCode) {
  if (returnCode != 0) return;
  LXReorganizer reorganizer(shared_from_this());
  int32_t status = reorganizer.repair();
  if (status != 0) showStatusAlert(status, "OK");
  // The file is read again after a failed repair as well, so the table shows what it really holds
  // now.
  startRead();
}

// Here code 1 confirms, unlike in didEndRepairAlert. The reread also follows a failed
// reorganization.
void LXDocument::didEndReorganizePanel(long returnCode, uint16_t clearType) {
  if (returnCode != 1) return;
  LXReorganizer reorganizer(shared_from_this());
  int32_t status = reorganizer.reorganize(clearType);
  if (status != 0) showStatusAlert(status, "OK");
  startRead();
}
