// What the desktop tests of the dictionary tool, the word register and the romaji editor
// share on top of the harness: the texts of a table's cells, the loose layout check of a
// window's screenshot, the check that a window speaks Japanese, and the engine's conversion
// with a user dictionary.
#ifndef TOOL_DESKTOP_H
#define TOOL_DESKTOP_H

#include "ZvDesktopSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace tooldesktop {

// The visible cells of the item views of a class (and object name, when given), by row and
// column ("row,column" is the probe's name of a cell).
inline std::map<std::pair<int, int>, std::string> Cells(ZvDesktopSession &session, pid_t pid,
                                                       const std::string &viewClass) {
  std::map<std::pair<int, int>, std::string> cells;
  for (const ZvDesktopControl &c : session.controls(pid)) {
    if (c.kind != "item" || c.className != viewClass) continue;
    int row = 0, column = 0;
    if (std::sscanf(c.name.c_str(), "%d,%d", &row, &column) == 2) cells[{row, column}] = c.text;
  }
  return cells;
}

// The texts of one column, top to bottom.
inline std::vector<std::string> Column(ZvDesktopSession &session, pid_t pid, const std::string &viewClass,
                                       int column) {
  std::vector<std::string> out;
  for (const auto &[at, text] : Cells(session, pid, viewClass))
    if (at.second == column) out.push_back(text);
  return out;
}

// Waits until the column shows exactly these texts.
// The screen goes to <outputDir>/<name>.png when it does not.
inline bool WaitForColumn(ZvDesktopSession &session, pid_t pid, const std::string &viewClass, int column,
                          const std::vector<std::string> &expected, const std::string &name = "column") {
  if (session.waitUntil([&] { return Column(session, pid, viewClass, column) == expected; })) return true;
  session.captureScreen().writePNG(session.outputDir() + "/" + name + "-failed.png");
  return false;
}

// The loose layout check: the window's screenshot (saved under name) is no blank window,
// and every control given is inside the window and shows ink (its label, its lines) where
// the probe places it.
inline void ExpectLayout(ZvDesktopSession &session, const ZvDesktopWindow &window,
                         const std::vector<ZvDesktopControl> &controls, const std::string &name) {
  session.settle();
  auto now = session.refresh(window);
  ASSERT_TRUE(now);
  ZvDesktopImage shot = session.screenshot(*now, name);
  ASSERT_FALSE(shot.isEmpty());
  EXPECT_GT(shot.distinctColors(), 16u) << name;
  EXPECT_GT(shot.inkFraction(), 0.01) << name;
  const uint32_t background = shot.dominantColor();
  for (const ZvDesktopControl &c : controls) {
    ZvDesktopRect local{c.frame.x - now->frame.x, c.frame.y - now->frame.y, c.frame.width, c.frame.height};
    EXPECT_TRUE(now->frame.contains(c.frame.centerX(), c.frame.centerY())) << name << ": " << c.name << " " << c.text;
    EXPECT_GT(shot.inkFraction(local, background), 0.002) << name << ": " << c.name << " " << c.text;
  }
}

// The texts of a program's visible controls that hold a word in Latin letters (three or more
// in a row), other than those allowed (file names, product names). The cells of lists and
// tables are the user's data, not the program's words: they are left out.
inline std::vector<std::string> EnglishTexts(ZvDesktopSession &session, pid_t pid,
                                             const std::vector<std::string> &allowed) {
  static const std::regex word("[A-Za-z]{3,}");
  static const std::vector<std::string> dataViews = {"QTableWidget", "QTableView", "QTreeWidget",
                                                     "QTreeView",    "QListView",  "QListWidget"};
  std::vector<std::string> out;
  for (const ZvDesktopControl &c : session.controls(pid)) {
    if (!c.is('v') || c.frame.isEmpty()) continue;
    if (c.kind == "item" && std::find(dataViews.begin(), dataViews.end(), c.className) != dataViews.end()) continue;
    std::string text = c.text;
    for (const std::string &a : allowed)
      for (size_t at; (at = text.find(a)) != std::string::npos;) text.erase(at, a.size());
    if (std::regex_search(text, word)) out.push_back(c.className + " " + c.name + ": " + c.text);
  }
  return out;
}

// The engine's conversion of a reading with a user dictionary (zv-convert): the first
// candidate of every clause joined.
inline std::string Convert(ZvDesktopSession &session, const std::string &dictionary, const std::string &reading) {
  const std::string in = session.home() + "/convert.in";
  if (FILE *f = std::fopen(in.c_str(), "w")) {
    std::fputs((reading + "\n").c_str(), f);
    std::fclose(f);
  }
  std::string out;
  const std::string command =
      ZvDesktopSession::programPath("zv-convert") + " --user '" + dictionary + "' < '" + in + "'";
  if (FILE *p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace tooldesktop

#endif
