// The record editor's sheet on Qt: reading, notation (a glyph-keeping text view), comment,
// the suppression check box, the two-column part-of-speech browser with LXHinshiCell rows,
// the description and the buttons. It shows an LXRecordEditor and sends it the user's
// actions. Main thread only.
#ifndef LX_RECORD_EDITOR_PANEL_H
#define LX_RECORD_EDITOR_PANEL_H

#include <QtWidgets/QWidget>

class LXRecordEditor;
class LXHinshiBrowser;
class LXTextView;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTextEdit;

class LXRecordEditorPanel : public QWidget {
 public:
  explicit LXRecordEditorPanel(LXRecordEditor &editor, QWidget *parent = nullptr);
  ~LXRecordEditorPanel() override;
  // Shows the editor's state.
  void refresh();

  QLineEdit *yomiField() const { return m_yomi; }
  LXTextView *hyokiField() const { return m_hyoki; }
  QLineEdit *commentField() const { return m_comment; }
  LXHinshiBrowser *hinshiBrowser() const { return m_browser; }
  QPushButton *okButton() const { return m_ok; }

 private:
  LXRecordEditor &m_editor;
  QLineEdit *m_yomi, *m_comment;
  LXTextView *m_hyoki;
  QCheckBox *m_yokusei;
  LXHinshiBrowser *m_browser;
  QTextEdit *m_description;
  QPushButton *m_ok, *m_cancel;
  bool m_refreshing = false;
};

#endif
