// GWHandwritingSearch: the search panel in which the user writes a character. After every
// stroke its own recognizer (on the input method's handwriting dictionary) is started; the
// candidates fill the grid, best first. Clear and undo buttons edit the ink.
// Main thread only; the recognizer answers on the main thread.
#ifndef GW_HANDWRITING_SEARCH_H
#define GW_HANDWRITING_SEARCH_H

#include "GWControls.h"
#include "GWHandwritingView.h"
#include "GWPanels.h"
#include "RHRecognizer.h"

#include <memory>
#include <string>
#include <vector>

class GWHandwritingSearch : public GWSearchController, public RHRecognizerDelegate, public GWHandwritingViewDelegate {
 public:
  // dictionaryPath: the recognition dictionary (the standard data folder's rhdic.hwr when empty).
  explicit GWHandwritingSearch(const std::string &identifier, const std::string &dictionaryPath = std::string());
  ~GWHandwritingSearch() override;
  static std::string nibFileName() { return "Handwriting"; }
  std::string classNibFileName() const override { return nibFileName(); }
  // Registers the class "GWHandwritingSearchController" and the view builder "Handwriting".
  static void registerClass();

  void willSelect() override;
  void updateButtons();
  void recognize();
  int64_t numberOfRowsInCharacterMatrixView(GWCharacterMatrixView &view) override;
  int64_t numberOfColumnsInCharacterMatrixView(GWCharacterMatrixView &view) override;
  std::optional<GWCharacter> characterMatrixViewCharacterValue(GWCharacterMatrixView &view, int64_t row, int64_t column) override;
  void handwritingViewStrokesDidChange(GWHandwritingView &view) override;
  void recognizerDidStart(RHRecognizer *) override {}
  void recognizerDidEnd(RHRecognizer *recognizer, const RHRecognizerResults &results) override;

  const std::vector<std::u16string> &results() const { return m_results; }
  RHRecognizer *recognizer() const { return m_recognizer.get(); }
  GWHandwritingView *writingView() const { return m_writingView.get(); }
  GWButton *clearButton() const { return m_clearButton.get(); }
  GWButton *undoButton() const { return m_undoButton.get(); }
  // Outlets the view builder sets.
  void setWritingView(std::shared_ptr<GWHandwritingView> v);
  void setButtons(std::shared_ptr<GWButton> clear, std::shared_ptr<GWButton> undo);

 protected:
  void viewDidLoad() override;

 private:
  std::shared_ptr<GWHandwritingView> m_writingView;
  std::shared_ptr<GWButton> m_clearButton, m_undoButton;
  std::vector<std::u16string> m_results;
  std::unique_ptr<RHRecognizer> m_recognizer;
};

#endif
