// The record table over a dictionary document.
#include "LXRecordTableDocumentHost.h"

// Sort keys go to the document itself, so sorting works with no view attached; the keys keep their
// order.
void LXRecordTableDocumentHost::setSortKeys(const std::vector<LXTableSortKey> &keys) {
  std::vector<LXSortDescriptor> descriptors;
  for (const auto &k : keys) descriptors.push_back({k.key, k.ascending});
  m_document->setSortDescriptors(std::move(descriptors));
}

// Selection is held by the document's view, and there may be none; that reads as an empty
// selection, and the view calls below then do nothing.
std::vector<size_t> LXRecordTableDocumentHost::selectedRows() const {
  return m_document->view() ? m_document->view()->selectedRows() : std::vector<size_t>();
}

void LXRecordTableDocumentHost::selectRows(const std::vector<size_t> &rows) {
  if (m_document->view()) m_document->view()->selectRows(rows);
}

void LXRecordTableDocumentHost::scrollRowToVisible(size_t row) {
  if (m_document->view()) m_document->view()->scrollRowToVisible(row);
}

void LXRecordTableDocumentHost::beep() {
  if (m_document->view()) m_document->view()->beep();
}
