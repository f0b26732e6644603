/*
 * Turns handwritten strokes into a grid of candidate characters. The writing view reports each
 * change to handwritingViewStrokesDidChange, which either hands the whole stroke list to the
 * recognizer or, when no strokes are left, stops it and empties the results. The recognizer
 * answers through recognizerDidEnd, which fills m_results and reloads the grid; the grid then
 * reads m_results back through the row, column and character methods. The writing view has to be
 * set before the buttons, whose actions hold a pointer to it.
 */
#include "GWHandwritingSearch.h"

#include "GWFontManager.h"
#include "GlyphwellController.h"
#include "Votra/VoFileDefaults.h"

#include <cmath>

GWHandwritingSearch::GWHandwritingSearch(const std::string &identifier, const std::string &dictionaryPath)
    : GWSearchController(identifier), m_recognizer(std::make_unique<RHRecognizer>(this)) {
  std::string path = dictionaryPath.empty() ? VoFileDefaults::standardDataPath() + "/rhdic.hwr" : dictionaryPath;
  m_recognizer->readDictionaryFromContentsAtPath(path);
}

// The writing view is shared and may outlive this panel, so its pointer back is cleared first. The
// recognizer also holds this, and is destroyed while the other members still exist.
GWHandwritingSearch::~GWHandwritingSearch() {
  if (m_writingView) m_writingView->setDelegate(nullptr);
  m_recognizer.reset();
}

void GWHandwritingSearch::registerClass() {
  GWPanelClasses::shared().addSearch<GWHandwritingSearch>("GWHandwritingSearchController");
  GWViewBuilders::shared().add(nibFileName(), [](void *owner) {
    // The void pointer must have started as a GWPanelBase pointer, which is what loadPanel passes.
    // The dynamic_cast then turns away any other kind of panel, and returning false makes the load
    // fail.
    auto *panel = dynamic_cast<GWHandwritingSearch *>(static_cast<GWPanelBase *>(owner));
    if (!panel) return false;
    auto view = std::make_shared<ZvView>(ZvRect(0, 0, 400, 240));
    auto ink = std::make_shared<GWHandwritingView>(ZvRect(4, 4, 190, 200));
    auto clear = std::make_shared<GWButton>(ZvRect(4, 210, 90, 24));
    auto undo = std::make_shared<GWButton>(ZvRect(104, 210, 90, 24));
    auto grid = std::make_shared<GWCharacterMatrixView>(ZvRect(200, 0, 200, 240));
    for (const auto &v : std::initializer_list<std::shared_ptr<ZvView>>{ink, clear, undo, grid}) view->addSubview(v);
    panel->setView(view);
    panel->setResultMatrixView(grid);
    panel->setWritingView(ink);
    panel->setButtons(clear, undo);
    return true;
  });
}

void GWHandwritingSearch::setWritingView(std::shared_ptr<GWHandwritingView> v) {
  m_writingView = std::move(v);
  if (m_writingView) m_writingView->setDelegate(this);
}

void GWHandwritingSearch::setButtons(std::shared_ptr<GWButton> clear, std::shared_ptr<GWButton> undo) {
  m_clearButton = std::move(clear);
  m_undoButton = std::move(undo);
  // The actions capture the writing view as it is now. Setting another view later leaves the
  // buttons tied to the old one, so setButtons must be called again after such a change.
  GWHandwritingView *ink = m_writingView.get();
  if (m_clearButton) {
    m_clearButton->setTitle(localizedStringForKey("Clear"));
    m_clearButton->setAction([ink] {
      if (ink) ink->clear();
    });
  }
  if (m_undoButton) {
    m_undoButton->setTitle(localizedStringForKey("Undo"));
    m_undoButton->setAction([ink] {
      if (ink) ink->removeLastStroke();
    });
  }
}

void GWHandwritingSearch::viewDidLoad() {
  GWSearchController::viewDidLoad();
  updateButtons();
}

void GWHandwritingSearch::willSelect() { updateButtons(); }

void GWHandwritingSearch::updateButtons() {
  bool any = m_writingView && m_writingView->numberOfStrokes() > 0;
  if (m_clearButton) m_clearButton->setEnabled(any);
  if (m_undoButton) m_undoButton->setEnabled(any);
}

// Recognition starts over from all strokes, not just the newest. The view's bounds go along as the
// canvas because the stroke points are in that view's coordinates. A missing recognizer or a
// refused start only beeps.
void GWHandwritingSearch::recognize() {
  if (!m_recognizer) {
    ZvApplication::shared().beep();
    return;
  }
  std::vector<RHStroke> strokes = m_writingView ? m_writingView->strokes() : std::vector<RHStroke>();
  ZvRect b = m_writingView ? m_writingView->bounds() : ZvRect();
  RHRect canvas{b.x(), b.y(), b.width(), b.height()};
  if (!m_recognizer->start(strokes, canvas)) ZvApplication::shared().beep();
}

int64_t GWHandwritingSearch::numberOfColumnsInCharacterMatrixView(GWCharacterMatrixView &view) {
  if (&view != m_resultMatrixView.get()) return 0;
  // One column per 32 units of width (0.03125 is 1/32), with a minimum of 5. A grid 200 wide gives
  // 6.25, cut to 6; one 100 wide gives 3, raised to 5.
  int64_t columns = static_cast<int64_t>(view.frame().width() * 0.03125);
  return std::max<int64_t>(columns, 5);
}

int64_t GWHandwritingSearch::numberOfRowsInCharacterMatrixView(GWCharacterMatrixView &view) {
  int64_t columns = numberOfColumnsInCharacterMatrixView(view);
  if (m_results.empty() || columns <= 0) return 0;
  // Rounds up so that a partly filled last row counts: 13 results in 6 columns give (13 + 5) / 6 =
  // 3 rows.
  return (static_cast<int64_t>(m_results.size()) + columns - 1) / columns;
}

std::optional<GWCharacter> GWHandwritingSearch::characterMatrixViewCharacterValue(GWCharacterMatrixView &view, int64_t row, int64_t column) {
  int64_t columns = numberOfColumnsInCharacterMatrixView(view);
  if (row < 0 || column < 0 || column >= columns) return std::nullopt;
  // Cells run row by row: with 6 columns, row 2, column 0 is index 12. With 13 results that is the
  // last filled cell, and the rest of the row yields nullopt.
  size_t i = static_cast<size_t>(row * columns + column);
  if (i >= m_results.size()) return std::nullopt;
  return GWCharacter::characterWithString(m_results[i], GWFontManager::defaultFont().get(), true);
}

void GWHandwritingSearch::handwritingViewStrokesDidChange(GWHandwritingView &view) {
  if (view.numberOfStrokes() > 0) {
    updateButtons();
    recognize();
    return;
  }
  // The last stroke is gone. The recognizer is stopped before the results are cleared, then the
  // grid is reloaded before the selection is passed on, so that the controller is told about the
  // emptied grid.
  if (m_recognizer) m_recognizer->stop();
  m_results.clear();
  if (m_resultMatrixView) m_resultMatrixView->reloadData();
  selectedCharacterDidChange(false);
  updateButtons();
}

void GWHandwritingSearch::recognizerDidEnd(RHRecognizer *recognizer, const RHRecognizerResults &results) {
  // Takes results only from the recognizer this panel owns. A null result set still clears the old
  // candidates.
  if (recognizer != m_recognizer.get()) return;
  m_results.clear();
  if (results)
    for (const RHRecognizerResult &r : *results)
      if (!r.string.empty()) m_results.push_back(r.string);
  if (m_resultMatrixView) {
    // The grid must reread m_results before its first character can be selected and scrolled into
    // view.
    m_resultMatrixView->reloadData();
    m_resultMatrixView->selectFirstCharacter();
    m_resultMatrixView->scrollSelectionToVisible();
  }
  selectedCharacterDidChange(false);
  if (GlyphwellController *c = glyphwellController()) c->updateSelectedCharacter();
  updateButtons();
}
