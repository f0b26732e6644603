// The candidate control: the list stack and the window pointed at.
#include "VoSessionCandidates.h"

#include <utility>

void VoSessionCandidates::push(bool keepEmpty) {
  if (!keepEmpty && _list->count() == 0) return;
  _stack.push_back(std::exchange(_list, std::make_unique<VoCandList>()));
}

std::unique_ptr<VoCandList> VoSessionCandidates::pop() {
  if (_stack.empty()) return nullptr;
  std::unique_ptr<VoCandList> old = std::exchange(_list, std::move(_stack.back()));
  _stack.pop_back();
  if (_window && _window->target() == _target) _window->setCandList(_list.get());
  return old;
}

VoCandList *VoSessionCandidates::rewind() {
  if (!_stack.empty()) {
    _list = std::move(_stack.front());
    _stack.clear();
    if (_window && _window->target() == _target) _window->setCandList(_list.get());
  }
  return _list.get();
}

void VoSessionCandidates::takeWindow(VoSessionCandWindow *window) {
  if (window == _window) return;
  if (_window) {
    if (_window->type() == kVoCandWindowSmartRireki) {
      forgetPredictions();
      _maxSmartRireki = kPredictionLimit;
    }
    _window->close();
  }
  _window = window;
}

void VoSessionCandidates::releaseWindow() {
  if (!_window) return;
  if (_window->target() == _target) {
    _window->close();
    _window->setCandList(nullptr);
    _window->setTarget(nullptr);
  }
  _window = nullptr;
  _selectCounter = 0;
  forgetPredictions();
}
