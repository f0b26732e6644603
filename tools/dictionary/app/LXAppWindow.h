// The windows of the dictionary tool program: one window per open dictionary (the
// document's record table with its filters and search, the record commands in the menus and
// the table's context menu, import, export, paste and drop), the import sheet and the
// application window with the application's commands (new, open, expert dictionary, help).
#ifndef LX_APP_WINDOW_H
#define LX_APP_WINDOW_H

#include <QtWidgets/QDialog>
#include <QtWidgets/QMainWindow>

#include <memory>
#include <string>
#include <vector>

#include "LXDocument.h"
#include "LXImportAdapter.h"
#include "LXImporter.h"

class LXDocumentWindow;
class LXLauncherWindow;
class QMenu;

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

// A dictionary's window: the menus around the document's content.
class LXDocumentMainWindow : public QMainWindow {
 public:
  LXDocumentMainWindow(std::shared_ptr<LXDocument> document, LXLauncherWindow &application);
  ~LXDocumentMainWindow() override;
  const std::shared_ptr<LXDocument> &document() const { return m_document; }
  LXDocumentWindow *content() const { return m_content; }

  void importFile();
  void exportFile();
  void saveDocument(std::function<void(bool saved)> done);
  void showImporter(const std::shared_ptr<LXImporter> &importer);

 protected:
  void closeEvent(QCloseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;

 private:
  void buildMenus();

  std::shared_ptr<LXDocument> m_document;
  std::shared_ptr<LXImportDocumentAdapter> m_adapter;
  LXLauncherWindow &m_application;
  LXDocumentWindow *m_content;
  bool m_closing = false;
};

// The application's window: its commands while no dictionary is open, and the owner of the
// dictionaries' windows.
class LXLauncherWindow : public QMainWindow {
 public:
  LXLauncherWindow();
  ~LXLauncherWindow() override;
  void newDocument();
  void openDocument();
  bool openPath(const std::string &path);
  void newExpertDictionary();
  static void showHelp();
  // The files of the open dictionaries.
  std::vector<std::string> openFiles() const;
  // The application's commands, for the menus of every window.
  void addApplicationCommands(QMenu *file);
  // A dictionary's window closed: it goes away, and the document with it.
  void windowDidClose(LXDocumentMainWindow *window);

 private:
  std::vector<LXDocumentMainWindow *> m_windows;
};

#endif
