// The handwriting panel recognises a jittered 永 drawn with the mouse, with a dictionary built
// from KanjiVG drawings (KanjiVG, CC BY-SA 3.0: 永, 氷, 水).
#include <gtest/gtest.h>

#include "GWHandwritingSearch.h"
#include "RHStroke.h"
#include "ZvRunLoop.h"
#include "../../../tests/support/kanjivg_sample.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace handwriting_jitter_test {

using namespace std::chrono_literals;

using kanjivg_sample::BuildDictionary;
using kanjivg_sample::Jittered;

ZvEvent Mouse(ZvWindow &w, ZvEventType type, ZvPoint p) {
  ZvEvent e;
  e.type = type;
  e.window = &w;
  e.locationInWindow = p;
  return e;
}

TEST(HandwritingPanelRecognition, AJitteredEiIsTheFirstCandidate) {
  // mkdtemp writes the unique name over the six X's in place, so it needs the string's own mutable
  // buffer.
  std::string folder = ::testing::TempDir() + "gwhwr-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder.data()));
  std::string dictionary = BuildDictionary(folder);
  ASSERT_FALSE(dictionary.empty());
  ZvRunLoop &loop = ZvRunLoop::main();
  loop.useFakeClock(true);
  {
    GWHandwritingSearch::registerClass();
    GWHandwritingSearch panel("HandwritingSearch", dictionary);
    ASSERT_TRUE(panel.loadPanel());
    ZvWindow window(ZvRect(0, 0, 400, 300), kZvWindowStyleBorderless);
    window.contentView()->addSubview(panel.view());
    GWHandwritingView &ink = *panel.writingView();
    double side = std::min(ink.bounds().width(), ink.bounds().height());
    auto &app = ZvApplication::shared();
    // KanjiVG draws on a 109-unit square, so side / 109.0 fits the drawing to the view's shorter
    // side; a side of 218 would give a factor of 2. The view's origin moves the points into its
    // own coordinates.
    for (const auto &stroke : Jittered(0x6C38, 7, side / 109.0, ink.bounds().origin)) {
      // The drags and the release are queued before the press is delivered, because the strokes
      // are counted below with no run loop turn after mouseDown. Index 0 is left out since it is
      // the press itself.
      for (size_t i = 1; i < stroke.size(); ++i)
        app.postEvent(Mouse(window, ZvEventType::LeftMouseDragged, ink.convertToWindow(stroke[i])));
      app.postEvent(Mouse(window, ZvEventType::LeftMouseUp, ink.convertToWindow(stroke.back())));
      ink.mouseDown(Mouse(window, ZvEventType::LeftMouseDown, ink.convertToWindow(stroke.front())));
    }
    EXPECT_EQ(ink.numberOfStrokes(), 5u);
    loop.advanceFakeClock(200ms);
    loop.runUntil([&] { return !panel.results().empty(); }, 5s);
    ASSERT_FALSE(panel.results().empty());
    EXPECT_EQ(panel.results().front(), u"永");
    ASSERT_TRUE(panel.resultMatrixView()->selectedCharacter());
    EXPECT_EQ(panel.resultMatrixView()->selectedCharacter()->string(), u"永");
    // The recognizer must be idle before the panel is destroyed at the end of this block and its
    // dictionary folder is deleted below.
    loop.runUntil([&] { return !panel.recognizer()->isBusy(); }, 2s);
  }
  loop.useFakeClock(false);
  ZvApplication::shared().discardEvents(kZvAnyEventMask);
  std::filesystem::remove_all(folder);
}

}  // namespace handwriting_jitter_test
