// Shows the window layer's sheets (ZvSheets) on Qt: an attached sheet's window becomes a
// window-modal child of its parent's window, centred over it; ending the sheet hides it.
// Headless runs work the same (QT_QPA_PLATFORM=offscreen). Main thread only.
#ifndef ZV_QT_SHEET_PRESENTER_H
#define ZV_QT_SHEET_PRESENTER_H

#include "ZvQtBackend.h"
#include "ZvSheet.h"

class ZvQtSheetPresenter {
 public:
  explicit ZvQtSheetPresenter(ZvQtBackend &backend);
  ~ZvQtSheetPresenter();
  ZvQtSheetPresenter(const ZvQtSheetPresenter &) = delete;
  ZvQtSheetPresenter &operator=(const ZvQtSheetPresenter &) = delete;

 private:
  ZvQtBackend &m_backend;
};

#endif
