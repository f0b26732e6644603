// The document's window content on Qt: the filter outline, the search field and panel and
// the record table (LXRecordTableView over the document's shown records), the status line
// and the progress bar, and the document's sheets (alerts, the record editor, the
// reorganize panel). It is the document's LXDocumentView; everything else stays in the
// document. The record commands are actions that a menu bar or the table's context menu
// shows; they are validated by the document each time a menu opens. Main thread only.
#ifndef LX_DOCUMENT_WINDOW_H
#define LX_DOCUMENT_WINDOW_H

#include "LXDocument.h"

#include <QtWidgets/QWidget>

#include <map>
#include <memory>

class LXRecordTable;
class LXRecordTableDocumentHost;
class LXRecordTableView;
class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class LXTableView;
class ZvQtSheet;

// Shows a document's alert: as a sheet on parent, or modal (and answered before this
// returns) without one. The completion gets the chosen button's code (0 for the OK of an
// alert without buttons).
void LXRunAlert(const LXAlert &alert, QWidget *parent, std::function<void(long)> completion);

// The record commands of a document window.
enum class LXDocumentCommand {
  NewRecord,
  EditRecord,
  RemoveRecord,
  Cut,
  Copy,
  Paste,
  Find,
  ShowSearchPanel,
  ToggleComment,
  ToggleDate,
  Maintenance,
};

class LXDocumentWindow : public QWidget, public LXDocumentView {
 public:
  explicit LXDocumentWindow(std::shared_ptr<LXDocument> document, QWidget *parent = nullptr);
  ~LXDocumentWindow() override;

  LXTableView *recordTable() const;
  LXRecordTableView *tableView() const { return m_tableView; }
  LXRecordTable &tableController() { return *m_tableController; }
  QLabel *statusField() const { return m_status; }
  QProgressBar *progress() const { return m_progress; }

  // The action of a command (made on first use, owned by the window); its title is the
  // tool's menu text and it carries the command's shortcut.
  QAction *commandAction(LXDocumentCommand command);
  // Enables and checks every command's action as the document answers now.
  void validateCommands();
  // The table's context menu (a right click): the record commands.
  QMenu *contextMenu();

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
  void perform(LXDocumentCommand command);
  void showContextMenu(const QPoint &at);

  std::weak_ptr<LXDocument> m_document;
  std::unique_ptr<LXRecordTableDocumentHost> m_host;
  std::unique_ptr<LXRecordTable> m_tableController;
  LXRecordTableView *m_tableView = nullptr;
  QLabel *m_status;
  QProgressBar *m_progress;
  ZvQtSheet *m_sheet = nullptr;
  QMenu *m_contextMenu = nullptr;
  std::map<LXDocumentCommand, QAction *> m_actions;
};

#endif
