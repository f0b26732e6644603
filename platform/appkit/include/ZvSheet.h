// Window-modal sheets without a screen: a sheet is attached to one window until it is
// ended with a return code; the completion (when given) receives the code. The Qt backend
// (ZvQtSheet) shows an attached sheet as a window-modal child of its parent. Main thread only.
#ifndef ZV_SHEET_H
#define ZV_SHEET_H

#include "ZvAppKit.h"

#include <functional>
#include <map>

class ZvSheets {
 public:
  using Completion = std::function<void(long returnCode)>;
  static ZvSheets &shared() {
    static ZvSheets sheets;
    return sheets;
  }
  // False when the window has a sheet already.
  bool beginSheet(ZvWindow *sheet, ZvWindow *parent, Completion completion = nullptr) {
    if (!sheet || !parent || m_sheets.count(parent)) return false;
    m_sheets[parent] = Entry{sheet, std::move(completion)};
    sheet->orderFront();
    if (m_shown) m_shown(sheet, parent, true);
    return true;
  }
  ZvWindow *attachedSheet(const ZvWindow *parent) const {
    auto it = m_sheets.find(parent);
    return it == m_sheets.end() ? nullptr : it->second.sheet;
  }
  ZvWindow *sheetParent(const ZvWindow *sheet) const {
    for (const auto &[parent, e] : m_sheets)
      if (e.sheet == sheet) return const_cast<ZvWindow *>(parent);
    return nullptr;
  }
  // Detaches the sheet; false when it is attached nowhere.
  bool endSheet(ZvWindow *sheet, long returnCode) {
    for (auto it = m_sheets.begin(); it != m_sheets.end(); ++it) {
      if (it->second.sheet != sheet) continue;
      Entry e = std::move(it->second);
      const ZvWindow *parent = it->first;
      m_sheets.erase(it);
      m_lastReturnCode = returnCode;
      if (m_shown) m_shown(sheet, const_cast<ZvWindow *>(parent), false);
      if (e.completion) e.completion(returnCode);
      return true;
    }
    return false;
  }
  long lastReturnCode() const { return m_lastReturnCode; }
  // The backend's hook: shown (true) or ended (false).
  void setPresenter(std::function<void(ZvWindow *sheet, ZvWindow *parent, bool shown)> p) { m_shown = std::move(p); }

 private:
  struct Entry {
    ZvWindow *sheet = nullptr;
    Completion completion;
  };
  std::map<const ZvWindow *, Entry> m_sheets;
  long m_lastReturnCode = -1;
  std::function<void(ZvWindow *, ZvWindow *, bool)> m_shown;
};

#endif
