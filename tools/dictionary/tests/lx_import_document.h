// A document stand-in for the importer over a user dictionary file: no window, its own
// operation queue.
#ifndef LX_IMPORT_DOCUMENT_H
#define LX_IMPORT_DOCUMENT_H

#include <memory>
#include <string>
#include <utility>

#include "LXDictionary.h"
#include "LXImporter.h"
#include "LXOperation.h"

class LXTestImportDocument : public LXImportDocument {
 public:
  explicit LXTestImportDocument(std::string path) : m_path(std::move(path)) {}
  std::string fileURL() const override { return m_path; }
  uint32_t dicType() const override { return 2; }
  void addOperation(std::shared_ptr<LXOperation> operation) override { m_queue.addOperation(std::move(operation)); }
  std::shared_ptr<LXDictionary> dictionaryForRegisterToURL(const std::string &url) override {
    return LXUserDictionary::create(url);
  }
  void importDidFinished(LXImporter &) override {}

 private:
  std::string m_path;
  LXOperationQueue m_queue;
};

#endif
