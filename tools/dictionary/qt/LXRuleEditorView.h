// The rule editor on Qt: one line per row (subrows indented), a pop-up for each choice, text
// fields and date pickers for the field rules, and remove/add buttons at the right. The
// view shows an LXRuleEditor; the editor owns the rows. Main thread; no moc.
#ifndef LX_RULE_EDITOR_VIEW_H
#define LX_RULE_EDITOR_VIEW_H

#include <QtWidgets/QWidget>

#include <functional>
#include <string>
#include <vector>

#include "LXRule.h"

class LXRuleEditorView : public QWidget {
 public:
  explicit LXRuleEditorView(LXRuleEditor &editor, QWidget *parent = nullptr);

  // Rebuilds the lines when the rows' structure changed (typed values live in the controls).
  void reload();
  // The widget showing column of a row (tests).
  QWidget *widgetAt(size_t row, size_t column) const;
  QWidget *removeButton(size_t row) const;
  QWidget *addButton(size_t row) const;
  // The "+" button; default: a simple row after the last one.
  std::function<void(size_t row)> addAction;
  // After every change the user made (default: reload).
  std::function<void()> rowsChanged;

 private:
  std::vector<const void *> signature();
  void changed();

  LXRuleEditor &m_editor;
  std::vector<std::vector<QWidget *>> m_lines;
  std::vector<std::pair<QWidget *, QWidget *>> m_buttons;
  std::vector<const void *> m_signature;
};

#endif
