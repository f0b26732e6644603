// Candidate lists built from rows, a recording target, and the reference-picture check.
#ifndef CAND_FIXTURES_H
#define CAND_FIXTURES_H

#include "VoCandWindows.h"

#include <memory>
#include <string>
#include <vector>

struct CandRow {
  CandRow(std::u16string t, int len = -1, uint8_t k = 0, uint16_t src = kVoCandSourceEngine, uint16_t f = 0, uint32_t v = 0)
      : text(std::move(t)), length(len), kind(k), source(src), flags(f), value(v) {}
  std::u16string text;
  int length = -1;  // own length; -1: the whole text
  uint8_t kind = 0;
  uint16_t source = kVoCandSourceEngine;
  uint16_t flags = 0;
  uint32_t value = 0;
};

std::shared_ptr<VoCandList> MakeList(VoCandListType type, const std::vector<CandRow> &rows, uint16_t sel = 0,
                                     uint16_t sortType = 0);

struct RecordingTarget : VoCandWindowControllerTarget {
  std::vector<uint16_t> selections;
  std::vector<uint32_t> commands;
  bool accept = true;
  int doubleClicks = 0, begins = 0, ends = 0;
  bool candWindowControllerSelectIndex(VoCandWindowController *, VoCandList *, uint16_t index) override {
    selections.push_back(index);
    return accept;
  }
  void candWindowControllerIsDoubleClicked(VoCandWindowController *) override { ++doubleClicks; }
  void candWindowControllerWillBeginTracking(VoCandWindowController *) override { ++begins; }
  void candWindowControllerDidEndTracking(VoCandWindowController *) override { ++ends; }
  int32_t performCmd(uint32_t cmd) override {
    commands.push_back(cmd);
    return 1;
  }
};

// Compares a canvas with the reference PNG tests/data/<name>.png: the pictures must have one
// size, and at most `fraction` of the pixels may differ by more than `tolerance` in a channel.
// The rendering is written to <build>/tests/<name>.png for review.
::testing::AssertionResult MatchesReference(const ZvCanvas &canvas, const std::string &name, int tolerance = 48,
                                            double fraction = 0.01);

#endif
