// The record table over a dictionary document: filtering, sorting with the selection, the
// record commands and the window's selection go to the document and its view.
#ifndef LX_RECORD_TABLE_DOCUMENT_HOST_H
#define LX_RECORD_TABLE_DOCUMENT_HOST_H

#include <functional>
#include <memory>

#include "LXDocument.h"
#include "LXRecordTable.h"

class LXRecordTableDocumentHost : public LXRecordTableHost {
 public:
  explicit LXRecordTableDocumentHost(std::shared_ptr<LXDocument> document) : m_document(std::move(document)) {}

  int dicType() const override { return m_document->dicType(); }
  bool isClosed() const override { return m_document->isClosed(); }
  void setFilterPredicate(LXRecordFilter predicate) override { m_document->setFilterPredicate(std::move(predicate)); }
  void updateFilterPredicate(LXRecordFilter predicate, LXFilterChange change) override {
    m_document->setFilterPredicate(std::move(predicate), change);
  }
  void setSortKeys(const std::vector<LXTableSortKey> &keys) override;
  size_t numberOfRows() const override { return m_document->numberOfRows(); }
  const LXRecord *recordAtRow(size_t row) const override { return m_document->recordAtRow(row); }
  std::vector<size_t> selectedRows() const override;
  void selectRows(const std::vector<size_t> &rows) override;
  void scrollRowToVisible(size_t row) override;
  bool optionKeyDown() const override { return optionKey && optionKey(); }
  void editRecord() override { m_document->editRecord(); }
  void deleteRecords() override { m_document->deleteAction(); }
  void beep() override;

  // Whether the Option key is held right now (the window's keyboard state).
  std::function<bool()> optionKey;

 private:
  std::shared_ptr<LXDocument> m_document;
};

#endif
