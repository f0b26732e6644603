// Ties the application's models to the dictionary documents: a document seen as the
// target of an import or a conflict merge, and the document hooks (paste and drop, conflict
// versions, the expert save, the text of copied records) filled by the application.
//
// Main thread only.
#ifndef LX_IMPORT_ADAPTER_H
#define LX_IMPORT_ADAPTER_H

#include <memory>

#include "LXConflictResolver.h"
#include "LXDocument.h"
#include "LXExpertCreator.h"
#include "LXImporter.h"

class LXImportDocumentAdapter : public LXImportDocument, public LXConflictDocument {
 public:
  explicit LXImportDocumentAdapter(std::shared_ptr<LXDocument> document) : m_document(std::move(document)) {}
  std::string fileURL() const override { return m_document->fileURL(); }
  uint32_t dicType() const override { return static_cast<uint32_t>(m_document->dicType()); }
  void addOperation(std::shared_ptr<LXOperation> operation) override {
    m_document->operationQueue().addOperation(std::move(operation));
  }
  std::shared_ptr<LXDictionary> dictionaryForRegisterToURL(const std::string &url) override {
    return m_document->dictionaryForRegisterToURL(url);
  }
  std::optional<LXRecord> appropreateRecord(const LXRecord &record) override {
    return m_document->appropreateRecord(&record);
  }
  ZvFilePresenter *filePresenter() override { return m_document.get(); }
  // A user dictionary with registered words reads its records again; an expert document
  // with new records is marked changed.
  void importDidFinished(LXImporter &importer) override;
  void conflictResolverDidEnd(LXConflictResolver &resolver) override;
  const std::shared_ptr<LXDocument> &document() const { return m_document; }

 private:
  std::shared_ptr<LXDocument> m_document;
};

// The pasteboard's files, RTF and string as an import source.
LXPasteboard LXPasteboardContents(ZvPasteboard &pasteboard);

// Fills LXDocument::hooks() with the application's import, conflict, expert-save and
// copy handlers. The callbacks show their alerts and sheets through the document's view.
void LXInstallDocumentHooks();

// The importers, resolvers and creators started through the hooks and not yet closed (the
// window side shows their sheets).
struct LXRunningSheets {
  std::vector<std::shared_ptr<LXImporter>> importers;
  std::vector<std::shared_ptr<LXConflictResolver>> resolvers;
  std::vector<std::shared_ptr<LXExpertCreator>> creators;
  static LXRunningSheets &shared();
  // Drops the finished and closed ones.
  void prune();
};

#endif
