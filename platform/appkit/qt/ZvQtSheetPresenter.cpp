// Sheets as window-modal Qt windows.
#include "ZvQtSheetPresenter.h"

#include <QtWidgets/QWidget>

ZvQtSheetPresenter::ZvQtSheetPresenter(ZvQtBackend &backend) : m_backend(backend) {
  // The callback captures this, so the destructor has to remove it.
  ZvSheets::shared().setPresenter([this](ZvWindow *sheet, ZvWindow *parent, bool shown) {
    QWidget *s = m_backend.widgetFor(sheet);
    QWidget *p = m_backend.widgetFor(parent);
    if (!s) return;
    if (!shown) {
      // Undone on ending, so the window is not modal if shown again.
      s->setWindowModality(Qt::NonModal);
      s->hide();
      return;
    }
    s->setWindowModality(Qt::WindowModal);
    if (p) {
      // Over the parent's top edge, centred (screen coordinates grow upwards here).
      ZvRect pf = parent->frame(), sf = sheet->frame();
      // A parent at x 100, 400 wide, puts a 200 wide sheet at x 200; subtracting its height from
      // maxY aligns the tops.
      sheet->setFrameOrigin(ZvPoint{pf.x() + (pf.width() - sf.width()) / 2, pf.maxY() - sf.height()});
      if (!s->isVisible()) s->show();
    }
  });
}

ZvQtSheetPresenter::~ZvQtSheetPresenter() { ZvSheets::shared().setPresenter(nullptr); }
