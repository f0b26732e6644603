/*
 * Turns Qt widgets into the view tree the panel controllers work with, and installs the loader
 * that builds a panel's view. SAMirrorWidget and mirrorChildren call each other to walk down the
 * widget tree.
 */
#include "SAQtPanel.h"

#include "ZvQtControls.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>

namespace {

// Layouts and other non-widget children are skipped, as are child windows, which are not laid out
// inside this widget.
void mirrorChildren(QWidget *widget, SAViewNode *node) {
  for (QObject *o : widget->children()) {
    auto *child = qobject_cast<QWidget *>(o);
    if (!child || child->isWindow()) continue;
    auto sub = SAMirrorWidget(child);
    node->addSubview(std::move(sub));
  }
}

}  // namespace

std::unique_ptr<SAViewNode> SAMirrorWidget(QWidget *widget) {
  auto node = std::make_unique<SAViewNode>();
  node->backing = widget;
  node->identifier = ZvStd(widget->objectName());
  node->toolTip = ZvStd(widget->toolTip());
  node->hidden = widget->isHidden();
  QRect g = widget->geometry();
  node->frame = {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
  if (qobject_cast<QComboBox *>(widget)) {
    node->kind = SAViewNode::Kind::PopUpButton;
  } else if (auto *b = qobject_cast<QAbstractButton *>(widget)) {
    node->kind = SAViewNode::Kind::Button;
    node->title = ZvStd(b->text());
  } else if (auto *tabs = qobject_cast<QTabWidget *>(widget)) {
    node->kind = SAViewNode::Kind::TabView;
    for (int i = 0; i < tabs->count(); ++i) {
      SAViewNode *item = node->addSubview(SAMirrorWidget(tabs->widget(i)));
      node->tabItemViews.push_back(item);
    }
    // Only the pages become subviews; the tab bar and other inner widgets stay out.
    return node;
  } else if (widget->focusPolicy() != Qt::NoFocus && !dynamic_cast<ZvQtRadioGroup *>(widget)) {
    node->kind = SAViewNode::Kind::Control;
  }
  // Controls are leaves, so their inner widgets do not appear. A radio group is kept out of the
  // Control case above so that its buttons are reached here.
  if (node->kind == SAViewNode::Kind::View) mirrorChildren(widget, node.get());
  return node;
}

void SAInstallQtNibLoader() {
  SAPanelController::setNibLoader([](SAPanelController *controller, const std::string &nib) {
    auto *panel = dynamic_cast<SAQtPanel *>(controller);
    if (!panel) return false;
    QWidget *view = panel->loadView(nib);
    if (!view) return false;
    view->adjustSize();
    // adjustSize may limit a parentless widget by the screen size; this restores the full hint
    // before the frames are mirrored.
    view->resize(view->sizeHint().expandedTo(view->minimumSizeHint()));
    panel->setQtView(view);
    controller->setView(SAMirrorWidget(view));
    return true;
  });
}
