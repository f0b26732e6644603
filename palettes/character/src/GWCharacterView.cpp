// The large preview: drawing, clicks, dragging from it and dropping text on it.
#include "GWCharacterView.h"

#include "GWCharacterPasteboard.h"
#include "GWFontManager.h"
#include "GWPanels.h"
#include "GlyphwellController.h"
#include "ZvLog.h"
#include "ZvRTF.h"
#include "ZvRunLoop.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace {

// The first composed character sequence (grapheme cluster) of a text.
std::u16string FirstComposedCharacter(const std::u16string &text) {
  // Returns whole what a reader sees as one character: for "e", a combining acute accent and "x"
  // it gives the first two UTF-16 units. If ICU cannot make the iterator, a single unit is
  // returned.
  if (text.empty()) return text;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return text.substr(0, 1);
  icu::UnicodeString u(reinterpret_cast<const UChar *>(text.data()), static_cast<int32_t>(text.size()));
  it->setText(u);
  int32_t end = it->next();
  // When the iterator reports no boundary, which ICU does with a negative number, one unit is
  // still taken.
  if (end <= 0) end = 1;
  return text.substr(0, static_cast<size_t>(end));
}

}  // namespace

GWCharacterView::GWCharacterView(const ZvRect &frame) : VoPaletteView(frame) {
  m_characterCell = std::make_unique<GWCharacterCell>();
  m_characterCell->setHasShadow(true);
  m_characterCell->setDrawsMetrics(true);
  m_characterCell->setFontSizeFactor(1.0);
  auto &center = ZvNotificationCenter::defaultCenter();
  for (const char *name : {kGWGlyphwellSelectedCharacterDidChangeNotification, kGWFontManagerDefaultFontDidChangeNotification,
                           kGWFontManagerUsesFontFallbackDidChangeNotification}) {
    // A copy as std::string lets the handler compare the name by its text and not by its address.
    std::string n = name;
    center.addObserver(this, name, nullptr, [this, n](const ZvNotification &note) {
      // Font notifications carry the manager; only the palette's own notification names a controller.
      selectedCharacterDidChange(n == kGWGlyphwellSelectedCharacterDidChangeNotification ? note.object : nullptr);
    });
  }
}

// The observers hold a plain pointer to this view, so they have to go before it does.
GWCharacterView::~GWCharacterView() { ZvNotificationCenter::defaultCenter().removeObserver(this); }

// Changes the cell alone; the caller has to ask for the redraw.
void GWCharacterView::setCharacter(const std::optional<GWCharacter> &c) {
  if (c) m_characterCell->setObjectValue(*c);
  else m_characterCell->setObjectValue(std::any());
}

std::optional<GWCharacter> GWCharacterView::character() const {
  if (const GWCharacter *c = m_characterCell->character()) return *c;
  return std::nullopt;
}

// With no controller in the notification, as for the two font notifications, the one that belongs
// to this view is looked up. A view without a controller ignores the change.
void GWCharacterView::selectedCharacterDidChange(const void *object) {
  GlyphwellController *controller = GlyphwellController::controllerFromObject(object);
  if (!controller) controller = GWGlyphwellControllerForView(this);
  if (!controller) return;
  m_characterCell->setFont(GWFontManager::defaultFont());
  setCharacter(controller->currentCharacter());
  setNeedsDisplay();
  controller->updateInformation();
}

void GWCharacterView::drawRect(ZvCanvas &canvas, const ZvRect &dirty) {
  canvas.save();
  canvas.fillRect(dirty, m_highlighted ? ZvColor::selectedTextBackground() : ZvColor::white(1));
  ZvRect b = bounds();
  ZvColor dark = ZvColor::white(1.0 / 3.0);
  // The inset of 0.5 keeps the line, which is 1 wide, wholly within the view.
  canvas.strokeRoundedRect(b.insetBy(0.5, 0.5), 0, 1, dark);
  canvas.restore();
  const GWCharacter *c = m_characterCell->character();
  // Without a character, or a font to show it in under the present fallback setting, just the
  // background and frame appear.
  if (!c || !c->displayFont(GWFontManager::sharedFontManager().usesFontFallback())) return;
  ZvRect inner = b.insetBy(10, 10);
  ZvWindow *w = window();
  ZvRect device = inner;
  if (w) {
    ZvRect r = convertRectToView(inner, nullptr);
    // The cell draws in canvas pixels, counted from the top of the window, so y is turned over: in
    // a window 300 high, a rectangle that ends at 280 starts at 300 - 280 = 20. Without a window
    // the view's own coordinates are used.
    device = ZvRect(r.x(), w->frame().height() - r.maxY(), r.width(), r.height());
  }
  m_characterCell->drawInteriorWithFrame(canvas, device);
}

void GWCharacterView::mouseDown(const ZvEvent &e) {
  if (character()) {
    m_highlighted = true;
    setNeedsDisplay();
  }
  // The button's release or a drag follows on the event queue.
  auto &app = ZvApplication::shared();
  // Waits without a time limit for whichever comes first: a release makes the press a click, a
  // movement makes it a drag.
  auto next = app.nextEvent(kZvLeftMouseUpMask | kZvLeftMouseDraggedMask, ZvApplication::Clock::time_point::max());
  if (!next) return;
  if (next->type == ZvEventType::LeftMouseDragged) {
    ZvEvent dragged = *next;
    (void)e;
    mouseDragged(dragged);
    // What remains in the queue from this gesture is dropped, since a release that got to mouseUp
    // would run the action after a drag.
    app.discardEvents(kZvLeftMouseUpMask | kZvLeftMouseDraggedMask);
  } else {
    mouseUp(*next);
  }
}

void GWCharacterView::mouseUp(const ZvEvent &) {
  // The highlight is taken off before the action runs, so it is gone even if the action throws.
  m_highlighted = false;
  setNeedsDisplay();
  if (!m_action) return;
  try {
    m_action();
  } catch (const std::exception &) {
  }
}

void GWCharacterView::mouseDragged(const ZvEvent &e) {
  m_highlighted = false;
  setNeedsDisplay();
  if (character()) startDragging(e);
}

bool GWCharacterView::startDragging(const ZvEvent &e) {
  ZvRect inner = bounds().insetBy(10, 10);
  ZvPoint p = convertFromWindow(e.locationInWindow);
  auto c = character();
  // A drag has to begin in the inner area where the character is drawn, not on the border of 10
  // around it.
  if (!inner.contains(p) || !c) return false;
  // GWDragImagePNG empties the cell it is given, so using m_characterCell would blank the preview.
  // A new cell also leaves out the shadow and metrics settings made in the constructor.
  GWCharacterCell cell;
  std::weak_ptr<ZvView> weak = weak_from_this();
  GWCharacterView *self = this;
  ZvDraggingItem item;
  item.item = GWCharacterPasteboardItem(*c, [weak, self](ZvPasteboard &pb, const std::string &type) {
    if (weak.lock()) self->pasteboardProvideDataForType(pb, type);
    else GWProvideCharacterData(pb, type, std::nullopt);
  });
  item.draggingFrame = inner;
  item.imagePNG = GWDragImagePNG(cell, *c, inner.size);
  auto session = ZvDragManager::shared().beginDraggingSession({item}, e.locationInWindow, this, draggingSourceOperationMask());
  session->animatesToStartingPositionsOnCancelOrFail = true;
  return true;
}

void GWCharacterView::pasteboardProvideDataForType(ZvPasteboard &pasteboard, const std::string &type) {
  GWProvideCharacterData(pasteboard, type, character());
}

uint32_t GWCharacterView::draggingEntered(const ZvDraggingInfo &info) {
  // The view refuses its own character, a source that allows neither copy nor generic, and a
  // pasteboard with neither RTF nor text. In these cases it is not highlighted. An accepted drop
  // is answered with copy, even if the source allows just generic.
  if (info.source == this) return kZvDragOperationNone;
  if (!(info.sourceOperationMask & (kZvDragOperationCopy | kZvDragOperationGeneric))) return kZvDragOperationNone;
  if (!info.pasteboard || info.pasteboard->availableTypeFromArray({kZvPasteboardTypeRTF, kZvPasteboardTypeString}).empty())
    return kZvDragOperationNone;
  m_highlighted = true;
  setNeedsDisplay();
  return kZvDragOperationCopy;
}

void GWCharacterView::draggingExited(const ZvDraggingInfo &info) {
  if (info.source == this) return;
  m_highlighted = false;
  setNeedsDisplay();
}

bool GWCharacterView::performDragOperation(const ZvDraggingInfo &info) {
  if (info.source == this || !info.pasteboard) return false;
  // Done before the data is examined, so a drop that is turned down below leaves no highlight
  // either.
  m_highlighted = false;
  setNeedsDisplay();
  ZvPasteboard &pb = *info.pasteboard;
  ZvPlistValue key;
  // RTF is preferred to plain text. If it is present but cannot be read or holds no text, the drop
  // fails and the plain text is not tried.
  if (pb.hasType(kZvPasteboardTypeRTF)) {
    // Dropped RTF may come from any program: the bounded reader.
    auto data = pb.stringForType(kZvPasteboardTypeRTF);
    if (!data) return false;
    auto text = ZvRTFRead(*data);
    if (!text || text->string().empty()) return false;
    // The search key has two shapes, and readers must handle both: a dictionary with the whole
    // text and the RTF bytes, or, for plain text, a string with its first character. Dropping the
    // plain text "abc" gives "a".
    key = ZvPlistValue::dictionary();
    key.set("string", ZvPlistValue::string(ZvPlistUTF8(text->string())));
    key.set("rtf", ZvPlistValue::data(ZvPlistValue::Data(data->begin(), data->end())));
  } else {
    auto s = pb.stringForType(kZvPasteboardTypeString);
    if (!s || s->empty()) return false;
    key = ZvPlistValue::string(ZvPlistUTF8(FirstComposedCharacter(ZvPlistUTF16(*s))));
  }
  // Stored before the notification is posted, because the notification carries just the view and
  // no key; an observer has to find the drop already in place.
  m_lastDrop = ZvPlistValue::dictionary();
  m_lastDrop.set(kGWCharacterViewSearchKeyKey, key);
  ZvNotificationCenter::defaultCenter().post(kGWCharacterViewDidAcceptDropNotification, this);
  return true;
}
