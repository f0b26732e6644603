// The candidate control: the list stack and the window pointed at.
#include "VoSessionCandidates.h"

#include "VoCandStrings.h"
#include "VoCommand.h"
#include "VoPref.h"

#include <utility>

// An empty current list is normally not stacked, so popping does not lead back to a blank list;
// keepEmpty overrides that. The stacked list stays owned here, so a raw pointer to it remains
// valid.
void VoSessionCandidates::push(bool keepEmpty) {
  if (!keepEmpty && _list->count() == 0) return;
  _stack.push_back(std::exchange(_list, std::make_unique<VoCandList>()));
}

// The list that was current goes to the caller, who then owns it. With nothing stacked the result
// is null and the current list stays in place.
std::unique_ptr<VoCandList> VoSessionCandidates::pop() {
  if (_stack.empty()) return nullptr;
  std::unique_ptr<VoCandList> old = std::exchange(_list, std::move(_stack.back()));
  _stack.pop_back();
  // The window holds a raw list pointer, so it must be moved to the restored list before the
  // caller can destroy the old one.
  if (_window && _window->target() == _target) _window->setCandList(_list.get());
  return old;
}

VoCandList *VoSessionCandidates::rewind() {
  if (!_stack.empty()) {
    // Returns to the bottom list. The assignment frees the current list, and clearing the stack
    // frees those in between.
    _list = std::move(_stack.front());
    _stack.clear();
    if (_window && _window->target() == _target) _window->setCandList(_list.get());
  }
  return _list.get();
}

void VoSessionCandidates::takeWindow(VoSessionCandWindow *window) {
  if (window == _window) return;
  if (_window) {
    // Predictions belong to the smart history window, so they and their raised or lowered limit
    // are reset before another window takes over.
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
  // A window that now serves another target is left alone; just the pointer to it is dropped.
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
  // Candidate indexes start at 1, so a page location of 0 means no page and leaves items empty.
  for (uint16_t i = page.location; page.location > 0 && i < page.location + page.length; ++i) {
    const VoCand *c = _list->candAtIndex(i);
    // A length of 0 stands for the whole text; otherwise just that many leading units are shown.
    panel.items.push_back(c ? c->text.substr(0, c->length ? c->length : c->text.size()) : u"");
  }
  return panel;
}

VoCandWindowType VoSessionCandidates::windowType(const _VoPrefRec *p) const {
  if (windowIsVisible()) return _window->type();
  return p ? static_cast<VoCandWindowType>(p->candType) : kVoCandWindowScroll;
}

void VoSessionCandidates::closeWindow() {
  releaseWindow();
  removeSearchEntry(_list.get());
}

void VoSessionCandidates::clear() {
  closeWindow();
  clearStack();
  _list->clear();
}

void VoSessionCandidates::addSearchEntry(VoCandList *list, const _VoPrefRec *p) {
  if (!list || list->type() != kVoCandListEngine || !list->dicPath().empty() ||
      (p && p->candAddCands == kVoPrefAddCandsOff))
    return;
  // The entry goes before the first candidate whose kind is above 239, or else at the end. Kinds
  // 0x10, 0x10, 0xF0 give position 3.
  uint16_t at = kVoCandIndexAfterLast;
  for (uint16_t i = 1; i <= list->count(); ++i) {
    const VoCand *c = list->candAtIndex(i);
    if (c->source == kVoCandSourceCommand && c->value == kVoCmdItemAdditionalDictionaries) return;
    if ((c->kind & 0xF0) == 0x30) return;
    if (c->kind > 239) {
      at = i;
      break;
    }
  }
  const std::u16string title = VoCandString("kCandStr_AdditionalCandidates");
  list->insertCommand(kVoCmdItemAdditionalDictionaries, title, at);
  // The count is read after the insertion, so it is the index of the entry just appended: two
  // candidates become three, and the flags go to 3.
  const uint16_t index = at == kVoCandIndexAfterLast ? list->count() : at;
  list->setCandFlags(kVoCandFlagOpensList, index);
  list->setDcsInfoStatus(kVoDCSNotFound, index);
}

void VoSessionCandidates::removeSearchEntry(VoCandList *list) {
  if (!list) return;
  for (uint16_t i = 1; i <= list->count(); ++i) {
    const VoCand *c = list->candAtIndex(i);
    if (c->source == kVoCandSourceCommand && c->value == kVoCmdItemAdditionalDictionaries) {
      // Removal shifts the later indexes, so the loop ends here. One removal is enough because
      // addSearchEntry refuses a second entry.
      list->removeCandAtIndex(i);
      return;
    }
  }
}

