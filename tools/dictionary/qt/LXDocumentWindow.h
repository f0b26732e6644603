// The document's window on Qt: the record table (a plain model over the document's shown
// records), the status line and the progress bar, and the document's sheets (alerts, the
// record editor, the reorganize panel). It is the document's LXDocumentView; everything else
// stays in the document. Main thread only.
#ifndef LX_DOCUMENT_WINDOW_H
#define LX_DOCUMENT_WINDOW_H

#include "LXDocument.h"

#include <QtWidgets/QWidget>

#include <memory>

class LXRecordEditorPanel;
class QLabel;
class QProgressBar;
class QTableView;
class ZvQtSheet;
class LXDocumentTableModel;

class LXDocumentWindow : public QWidget, public LXDocumentView {
 public:
  explicit LXDocumentWindow(std::shared_ptr<LXDocument> document, QWidget *parent = nullptr);
  ~LXDocumentWindow() override;

  QTableView *recordTable() const { return m_table; }
  QLabel *statusField() const { return m_status; }
  QProgressBar *progress() const { return m_progress; }

  // LXDocumentView
  void reloadTable() override;
  void noteNumberOfRowsChanged() override;
  void setStatusText(const std::u16string &text) override;
  void startProgress() override;
  void stopProgress() override;
  std::vector<size_t> selectedRows() const override;
  void selectRows(const std::vector<size_t> &rows) override;
  void scrollRowToVisible(size_t row) override;
  void deselectAll() override;
  bool recordTableIsFirstResponder() const override;
  bool isMainWindow() const override;
  bool hasAttachedSheet() const override;
  void updateControls() override;
  void bringToFront() override;
  void removeDateColumn() override;
  void beep() override;
  void beginAlertSheet(const LXAlert &alert, std::function<void(long)> completion) override;
  void beginRecordEditorSheet(LXRecordEditor &editor) override;
  void endRecordEditorSheet(LXRecordEditor &editor) override;
  void beginReorganizePanel(uint16_t clearType, std::function<void(long, uint16_t)> completion) override;
  void detach() override;

 private:
  std::weak_ptr<LXDocument> m_document;
  LXDocumentTableModel *m_model;
  QTableView *m_table;
  QLabel *m_status;
  QProgressBar *m_progress;
  ZvQtSheet *m_sheet = nullptr;
  bool m_dateColumnShown = true;
};

#endif
