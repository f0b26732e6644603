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

std::optional<VoCandPanel> VoSessionCandidates::panel() const {
  if (!windowIsVisible() || _window->target() != _target || _list->count() == 0) return std::nullopt;
  VoCandPanel panel;
  panel.listType = _list->type();
  panel.windowType = _window->type();
  panel.count = _list->count();
  panel.selection = _list->selIndex();
  const VoCandRange page = _window->visibleRange();
  panel.first = page.location;
  for (uint16_t i = page.location; page.location > 0 && i < page.location + page.length; ++i) {
    const VoCand *c = _list->candAtIndex(i);
    panel.items.push_back(c ? c->text.substr(0, c->length ? c->length : c->text.size()) : u"");
  }
  return panel;
}
