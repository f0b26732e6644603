// The windows of the dictionary tool program: a document window (record list, import,
// export, paste), the import sheet and the launcher window with the application commands.
#ifndef LX_APP_WINDOW_H
#define LX_APP_WINDOW_H

#include <QtWidgets/QDialog>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QTableWidget>

#include <memory>

#include "LXDocument.h"
#include "LXImportAdapter.h"
#include "LXImporter.h"

// The import sheet: the drawn sheet, its buttons hit-tested.
class LXImportSheetWidget : public QDialog {
 public:
  LXImportSheetWidget(std::shared_ptr<LXImporter> importer, QWidget *parent);
  void refresh();

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;

 private:
  std::shared_ptr<LXImporter> m_importer;
};

class LXDocumentWindow : public QMainWindow, public LXDocumentView {
 public:
  explicit LXDocumentWindow(std::shared_ptr<LXDocument> document);
  ~LXDocumentWindow() override;
  const std::shared_ptr<LXDocument> &document() const { return m_document; }

  // LXDocumentView
  void reloadTable() override;
  void noteNumberOfRowsChanged() override { reloadTable(); }
  void setStatusText(const std::u16string &text) override;
  std::vector<size_t> selectedRows() const override;
  void beep() override;
  void bringToFront() override;
  void beginAlertSheet(const LXAlert &alert, std::function<void(long)> completion) override;

  void importFile();
  void exportFile();
  void showImporter(const std::shared_ptr<LXImporter> &importer);

 protected:
  void closeEvent(QCloseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;

 private:
  std::shared_ptr<LXDocument> m_document;
  std::shared_ptr<LXImportDocumentAdapter> m_adapter;
  QTableWidget *m_table;
};

// The window that holds the application's commands while no document is open.
class LXLauncherWindow : public QMainWindow {
 public:
  LXLauncherWindow();
  void newDocument();
  void openDocument();
  bool openPath(const std::string &path);
  void newExpertDictionary();

 private:
  std::vector<std::unique_ptr<LXDocumentWindow>> m_windows;
};

#endif
