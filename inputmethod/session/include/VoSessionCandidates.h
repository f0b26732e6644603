// The candidate control of a session: the shown candidate list, the lists it was opened
// from (the list stack), the window showing it, how many selections were made before the
// window opened, and what the smart history last predicted or found nothing for.
//
// Main thread only.
#ifndef VO_SESSION_CANDIDATES_H
#define VO_SESSION_CANDIDATES_H

#include "VoCandList.h"
#include "VoSessionCandWindow.h"
#include "VoSessionOutput.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VoSessionCandidates {
 public:
  // Predictions shown at most at first (0: all).
  static constexpr uint16_t kPredictionLimit = 5;

  // target: the session the window calls back.
  explicit VoSessionCandidates(VoSessionCandTarget *target) : _target(target) {}
  VoSessionCandidates(const VoSessionCandidates &) = delete;
  VoSessionCandidates &operator=(const VoSessionCandidates &) = delete;

  // The shown list; never null.
  VoCandList *list() const { return _list.get(); }
  // Shows list in place of the shown one.
  void replaceList(std::unique_ptr<VoCandList> list) { _list = list ? std::move(list) : std::make_unique<VoCandList>(); }

  // The shown list goes onto the stack and an empty one is shown; an empty list is not
  // kept unless keepEmpty.
  void push(bool keepEmpty = false);
  // Shows the list under the shown one and answers the one that was shown; null when the
  // stack is empty.
  std::unique_ptr<VoCandList> pop();
  // Shows the list at the bottom of the stack, the stack emptied.
  VoCandList *rewind();
  void clearStack() { _stack.clear(); }
  size_t stacked() const { return _stack.size(); }

  // The window showing the list, while this session points at one.
  VoSessionCandWindow *window() const { return _window; }
  bool windowIsVisible() const { return _window && _window->isWindowVisible(); }
  // The type of the window shown, else the one the preferences choose.
  VoCandWindowType windowType(const _VoPrefRec *pref) const;
  // Points at window, closing the one pointed at before.
  void takeWindow(VoSessionCandWindow *window);
  // Closes the window when it shows this session's list, and forgets it.
  void releaseWindow();

  // The panel as the window shows it: its page of the list and the selection; none while no
  // window of this session shows a list.
  std::optional<VoCandPanel> panel() const;

  // Closes the window (the shown list loses its search entry); clear also empties the stack
  // and the list.
  void closeWindow();
  void clear();
  // The entry that opens the additional dictionaries: added to an engine's list (before its
  // generated candidates, once) unless the preferences turn it off, and taken out.
  static void addSearchEntry(VoCandList *list, const _VoPrefRec *pref);
  static void removeSearchEntry(VoCandList *list);

  // Selections made while the window is closed (the window opens after some).
  uint8_t selectCount() const { return _selectCounter; }
  void countSelection() { ++_selectCounter; }
  void resetSelectCount() { _selectCounter = 0; }

  // The smart history: how many predictions are shown, the reading last predicted, and the
  // reading that had none (its continuations are not asked again).
  uint16_t predictionLimit() const { return _maxSmartRireki; }
  void setPredictionLimit(uint16_t limit) { _maxSmartRireki = limit; }
  const std::u16string &lastPrediction() const { return _lastSmartRireki; }
  void setLastPrediction(const std::u16string &reading) { _lastSmartRireki = reading; }
  const std::u16string &unpredicted() const { return _invalidSmartRireki; }
  void setUnpredicted(const std::u16string &reading) { _invalidSmartRireki = reading; }
  void forgetPredictions() {
    _lastSmartRireki.clear();
    _invalidSmartRireki.clear();
  }

 private:
  VoSessionCandTarget *_target;
  std::unique_ptr<VoCandList> _list = std::make_unique<VoCandList>();
  std::vector<std::unique_ptr<VoCandList>> _stack;
  VoSessionCandWindow *_window = nullptr;
  uint8_t _selectCounter = 0;
  uint16_t _maxSmartRireki = kPredictionLimit;
  std::u16string _lastSmartRireki;
  std::u16string _invalidSmartRireki;
};

#endif
