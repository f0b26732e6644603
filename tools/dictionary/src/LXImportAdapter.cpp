// Documents as import and merge targets, and the document hooks of the application.
#include "LXImportAdapter.h"

#include <algorithm>

#include "LXDocumentController.h"
#include "LXExpertCreator.h"
#include "LXImportSheet.h"
#include "LXSupport.h"
#include "ZvCloud.h"

// Ties import, conflict and dictionary-building runs to an open document. LXInstallDocumentHooks
// fills the hook table of LXDocument, and the adapter passes the end of an import or a conflict
// run back to the document. A hook that starts a run first drops the ones that are over, then
// stores the new one in LXRunningSheets so that it outlives the call. An import that registered no
// word leaves the document alone; otherwise kind 2 starts a new read, while kinds 3 and 6 are
// marked changed and their view recounts its rows.
void LXImportDocumentAdapter::importDidFinished(LXImporter &importer) {
  if (importer.count() == 0) return;
  const int16_t kind = m_document->dicType();
  if (kind == 2) {
    m_document->startRead();
  } else if (kind == 3 || kind == 6) {
    m_document->updateChangeCount(LXChangeKind::Done);
    if (m_document->view()) m_document->view()->noteNumberOfRowsChanged();
  }
}

void LXImportDocumentAdapter::conflictResolverDidEnd(LXConflictResolver &resolver) {
  m_document->conflictResolverDidEnd(m_document->needsReload(), resolver.wasRefused());
}

LXPasteboard LXPasteboardContents(ZvPasteboard &pasteboard) {
  LXPasteboard out;
  if (auto files = pasteboard.stringForType("public.file-url")) {
    for (size_t start = 0; start < files->size();) {
      size_t end = files->find('\n', start);
      if (end == std::string::npos) end = files->size();
      std::string line = files->substr(start, end - start);
      if (line.rfind("file://", 0) == 0) line = line.substr(7);
      if (!line.empty()) out.filePaths.push_back(line);
      start = end + 1;
    }
  }
  if (auto rtf = pasteboard.dataForType(kZvPasteboardTypeRTF)) out.rtf = std::string(rtf->begin(), rtf->end());
  if (auto s = pasteboard.stringForType(kZvPasteboardTypeString)) out.string = LXUTF16(*s);
  return out;
}

// Allocated once and never deleted, so no run is destroyed by static destructors at exit.
LXRunningSheets &LXRunningSheets::shared() {
  static LXRunningSheets *sheets = new LXRunningSheets();
  return *sheets;
}

void LXRunningSheets::prune() {
  // An importer stays until it has finished and its sheet is closed. Without a window the sheet
  // was never shown, so finishing is enough. Nothing leaves the lists until the next prune.
  importers.erase(std::remove_if(importers.begin(), importers.end(),
                                 [](const auto &i) { return i->isFinished() && !i->sheet().shown; }),
                  importers.end());
  resolvers.erase(std::remove_if(resolvers.begin(), resolvers.end(),
                                 [](const auto &r) { return !r->isSheetShown() && !r->isMerging(); }),
                  resolvers.end());
  creators.erase(std::remove_if(creators.begin(), creators.end(),
                                [](const auto &c) { return !c->isRunning() && !c->report().shown; }),
                 creators.end());
}

namespace {
void ShowAlert(const std::shared_ptr<LXDocument> &document, const LXAppAlert &alert) {
  if (!document->view()) return;
  LXAlert a;
  a.title = alert.title;
  a.message = alert.message;
  a.buttons.push_back({LXAppString("OK"), 1});
  document->view()->beginAlertSheet(a, nullptr);
}
}  // namespace

void LXInstallDocumentHooks() {
  LXDocumentHooks &h = LXDocument::hooks();
  h.importFromPasteboard = [](std::shared_ptr<LXDocument> document, ZvPasteboard &pasteboard) {
    auto adapter = std::make_shared<LXImportDocumentAdapter>(document);
    std::optional<LXAppAlert> alert;
    auto importer = LXImportFromPasteboard(*adapter, LXPasteboardContents(pasteboard), &alert);
    // A failed start gives both an alert and a null importer, so the alert has to go out before
    // the return.
    if (alert) ShowAlert(document, *alert);
    if (!importer) return false;
    // The importer works with a plain pointer to the adapter, and the local reference ends with
    // this lambda; the owner reference has to cover the rest of the run.
    importer->setDocumentOwner(adapter);
    LXRunningSheets::shared().prune();
    LXRunningSheets::shared().importers.push_back(importer);
    return true;
  };
  h.hasUnresolvedConflicts = [](const std::string &path) { return !ZvCloudConflictVersions(path).empty(); };
  h.resolveConflicts = [](std::shared_ptr<LXDocument> document) {
    auto adapter = std::make_shared<LXImportDocumentAdapter>(document);
    auto resolver = LXConflictResolver::create(adapter.get());
    resolver->setDocumentOwner(adapter);
    resolver->beginSheet();
    LXRunningSheets::shared().prune();
    LXRunningSheets::shared().resolvers.push_back(resolver);
  };
  h.expertCreator = [](std::shared_ptr<LXDocument> source, int dicType, const std::string &path,
                       std::function<void(int32_t, int32_t)> didEnd) {
    auto creator = LXExpertCreator::create();
    creator->setReleasedWhenClosed(true);
    // Kind 6 alone goes to the NLP path; every other kind takes the expert path.
    if (dicType == 6) creator->setNlpExpertDicPath(path);
    else creator->setExpertDicPath(path);
    LXExpertSource s;
    s.dictionary = source->readableDictionary();
    s.documentPath = source->fileURL();
    // The callback holds its own copy of didEnd, so it does not depend on this frame. If the start
    // fails, the creator is not stored and false is returned.
    if (!creator->createFromSource(s, 0, [didEnd](LXExpertCreator &c) {
          if (didEnd) didEnd(c.expertStatus(), c.nlpStatus());
        }))
      return false;
    LXRunningSheets::shared().prune();
    LXRunningSheets::shared().creators.push_back(creator);
    return true;
  };
  h.pasteboardProvider = [](ZvPasteboard &pasteboard, const std::string &type) {
    LXDocumentController::shared().pasteboardProvideDataForType(pasteboard, type);
  };
}
