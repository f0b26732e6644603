// The palettes as the desktop tests use them: a view shown, the postal palette's search field
// focused, a tab of the character palette selected, and the handwriting palette's buttons, its
// candidates and 十 written on its canvas.
#ifndef ZV_HANDWRITING_STEPS_H
#define ZV_HANDWRITING_STEPS_H

#include "ZvDesktopSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// A view of the window layer shown with that class (any when empty) and text.
inline std::optional<ZvDesktopControl> PaletteView(ZvDesktopSession &session, const std::string &className,
                                                   const std::string &text,
                                                   std::chrono::milliseconds limit = kZvDesktopWait) {
  return session.waitForControl([&](const ZvDesktopControl &c) {
    return c.kind == "view" && (className.empty() || c.className == className) && c.text == text && !c.frame.isEmpty();
  }, 0, limit);
}

// Clicks the postal palette's search field until it has the keyboard (a click while the
// window manager still places the new window lands elsewhere).
inline bool FocusPostalSearchField(ZvDesktopSession &session) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    session.settle();
    auto search = session.waitForControl("searchField");
    if (!search) return false;
    session.click(*search);
    if (session.waitForControl([](const ZvDesktopControl &c) { return c.name == "searchField" && c.is('f'); }, 0,
                               std::chrono::seconds(3)))
      return true;
  }
  return false;
}

// Clicks a tab of the character palette until it is the selected one (a click while the
// window manager still places the new window lands elsewhere).
inline bool SelectPaletteTab(ZvDesktopSession &session, const std::string &text) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    session.settle();
    auto tab = PaletteView(session, "ZvTabView", text);
    if (!tab) return false;
    if (tab->is('s')) return true;
    session.click(*tab);
    if (session.waitForControl([&](const ZvDesktopControl &c) {
          return c.className == "ZvTabView" && c.text == text && c.is('s');
        }, 0, std::chrono::seconds(3)))
      return true;
  }
  return false;
}

// A button of the handwriting palette shown (not the character palette's GWButton of the text).
inline std::optional<ZvDesktopControl> HandwritingButton(ZvDesktopSession &session, const std::string &text,
                                                         std::chrono::milliseconds limit = kZvDesktopWait) {
  return session.waitForControl([&](const ZvDesktopControl &c) {
    return c.kind == "view" && c.className != "GWButton" && c.text == text && !c.frame.isEmpty();
  }, 0, limit);
}

inline std::vector<std::string> HandwritingCandidates(ZvDesktopSession &session) {
  std::vector<std::string> out;
  for (const ZvDesktopControl &c : session.controls())
    if (c.className == "VoHandWritingCandidateView" && c.frame.width < 200 && !c.text.empty()) out.push_back(c.text);
  return out;
}

// 十 in two strokes on the canvas. A busy machine may lose the start of a stroke: the user
// clears the canvas (全消去 where its panel is now: the panel moves while the user writes) and
// writes again, three times at most. Whether 十 became the first candidate.
inline bool WriteTenOnHandwritingPalette(ZvDesktopSession &session) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) {
      session.settle();
      auto clear = HandwritingButton(session, "全消去");
      if (!clear) {
        ADD_FAILURE() << "no 全消去";
        return false;
      }
      session.click(*clear);
      session.waitUntil([&] { return HandwritingCandidates(session).empty(); });
    }
    session.settle();
    session.drag({{400, 400}, {700, 400}});
    session.drag({{550, 280}, {550, 580}});
    if (session.waitUntil([&] {
          std::vector<std::string> now = HandwritingCandidates(session);
          return !now.empty() && now.front() == "十";
        }, std::chrono::seconds(10)))
      return true;
  }
  return false;
}

#endif
