/*
 * Bridges a session, which speaks IMK and Core Text types, and a candidate window controller,
 * which speaks Zv types. Session calls are converted and passed down to the controller, while
 * controller callbacks come back up through the adapter to the current target. Both directions
 * depend on setTarget, which registers the adapter with the controller; without a target,
 * callbacks return a neutral result. The lookup at the end hands out one cached adapter per
 * controller, so sessions asking for the same window share its target and list.
 */
#include "VoSessionCandWindows.h"

#include "ZvCFUtil.h"
#include "ZvCoreText.h"

#include <limits>

VoSessionCandWindowAdapter::~VoSessionCandWindowAdapter() {
  // Clears the registration only if it is still ours, so a target set by someone else survives.
  // The controller must still be alive here.
  if (m_controller->target() == this) m_controller->setTarget(nullptr);
}

bool VoSessionCandWindowAdapter::isWindowVisible() const {
  return m_controller->window() && m_controller->window()->isVisible();
}

void VoSessionCandWindowAdapter::setTarget(VoSessionCandTarget *target) {
  // A new owner never sees the list of the old one.
  if (target != m_target) m_controller->setCandList(nullptr);
  m_target = target;
  // The controller is given the adapter, not the session's target, so callbacks pass through here;
  // a null target detaches it.
  m_controller->setTarget(target ? this : nullptr);
}

// Tries the exact face by PostScript name, then the family name at the same size. With no font, or
// when neither name resolves, the controller receives an empty optional.
void VoSessionCandWindowAdapter::setup(const _VoPrefRec *pref, CTFontRef font) {
  std::optional<ZvFont> clientFont;
  if (font) {
    const double size = CTFontGetSize(font);
    ZvCFRef<CFStringRef> name(CTFontCopyPostScriptName(font));
    if (name) clientFont = ZvFont::named(ZvCFStringGetUTF8(name.get()), size);
    if (!clientFont) {
      ZvCFRef<CFStringRef> family(CTFontCopyFamilyName(font));
      if (family) clientFont = ZvFont::named(ZvCFStringGetUTF8(family.get()), size);
    }
  }
  m_controller->setup(pref, clientFont);
}

void VoSessionCandWindowAdapter::setCandList(VoCandList *list) {
  // The session owns the list and takes it back (setCandList(nullptr)) before freeing it.
  m_controller->setCandList(list ? std::shared_ptr<VoCandList>(std::shared_ptr<void>(), list) : nullptr);
}

bool VoSessionCandWindowAdapter::showAt(IMKPoint point, bool vertical, double lineHeight, int32_t level) {
  return m_controller->showAt(ZvPoint{point.x, point.y}, vertical, lineHeight, level);
}

// Narrows to 16 bits by clamping, so location plus length never exceeds 65535. Location 65530 with
// length 10 becomes {65530, 5}, while location 65536 gives an empty range.
VoCandRange VoSessionCandWindowAdapter::toCandRange(const ZvRange &r) {
  constexpr uint64_t kMax = std::numeric_limits<uint16_t>::max();
  // Must precede the subtraction below, which would otherwise wrap around.
  if (r.location > kMax) return {};
  return {static_cast<uint16_t>(r.location), static_cast<uint16_t>(std::min(r.length, kMax - r.location))};
}

// The answer is the same for every message: only the presence of a target counts.
bool VoSessionCandWindowAdapter::respondsTo(Message) const { return m_target != nullptr; }

int32_t VoSessionCandWindowAdapter::performCmd(uint32_t code) {
  // 3 is the result whenever no target is set, as in the other int32_t callbacks below.
  return m_target ? m_target->candWindowPerformCmd(code) : 3;
}

int32_t VoSessionCandWindowAdapter::convertRadical(uint16_t radical, int16_t keep, const std::u16string &original) {
  return m_target ? m_target->candWindowConvertRadical(radical, keep, original) : 3;
}

bool VoSessionCandWindowAdapter::shortCutMenuIsVisible() {
  return m_target && m_target->candWindowShortCutMenuIsVisible();
}

int32_t VoSessionCandWindowAdapter::addCandListFrom(const std::string &parameterisedPath, void *) {
  return m_target ? m_target->candWindowAddCandListFrom(parameterisedPath) : 3;
}

bool VoSessionCandWindowAdapter::candWindowControllerSelectIndex(VoCandWindowController *, VoCandList *list,
                                                                 uint16_t index) {
  // Passes the adapter as sender, since the target deals with session windows rather than
  // controllers. Without a target the selection reports false.
  return m_target && m_target->candWindowControllerSelectIndex(this, list, index);
}

void VoSessionCandWindowAdapter::candWindowControllerIsDoubleClicked(VoCandWindowController *) {
  if (m_target) m_target->candWindowControllerIsDoubleClicked(this);
}

void VoSessionCandWindowAdapter::candWindowControllerWillBeginTracking(VoCandWindowController *) {
  if (m_target) m_target->candWindowControllerWillBeginTracking(this);
}

void VoSessionCandWindowAdapter::candWindowControllerDidEndTracking(VoCandWindowController *) {
  if (m_target) m_target->candWindowControllerDidEndTracking(this);
}

namespace {
IMKRect ToIMKRect(const ZvRect &r) { return IMKRect{{r.x(), r.y()}, r.width(), r.height()}; }
}  // namespace

IMKRect VoSessionCandWindowAdapter::frame() {
  return m_controller->window() ? ToIMKRect(m_controller->window()->frame()) : IMKRect{};
}

IMKRect VoSessionCandWindowAdapter::selectedCellFrame() {
  VoCandList *list = m_controller->candList();
  // Without a list there is no selected index to look up, so the result is a zero rectangle.
  return list ? ToIMKRect(m_controller->rectForCellAtIndex(list->selIndex())) : IMKRect{};
}

IMKRect VoSessionCandWindowAdapter::screenVisibleFrame() {
  ZvWindow *w = m_controller->window();
  if (!w) return {};
  const ZvRect f = w->frame();
  // The screen is chosen by the frame's origin alone, so a window spanning two displays reports
  // the one holding that point.
  return ToIMKRect(ZvScreen::screenForPoint(ZvPoint{f.x(), f.y()}).visibleFrame);
}

int32_t VoSessionCandWindowAdapter::windowLevel() {
  // 0 is also returned when no window exists, so callers cannot tell that apart from a real level
  // 0.
  return m_controller->window() ? m_controller->window()->level() : 0;
}

VoSessionShortCutMenuHost *VoCandPaletteDelegate::shortCutMenuHost() {
  // Created on first request and reused afterwards; the delegate keeps ownership of the returned
  // pointer.
  if (!m_shortCutMenu) m_shortCutMenu = std::make_unique<VoShortCutMenuSessionHost>();
  return m_shortCutMenu.get();
}

VoSessionCandWindow *VoSessionCandWindows::candControllerForCandType(VoCandListType listType,
                                                                     VoCandWindowType windowType) {
  VoCandWindowController *c = m_palette ? m_palette->controllerForType(listType, windowType) : nullptr;
  if (!c) return nullptr;
  // Keyed by controller, so type pairs that resolve to the same controller get the same adapter.
  // The null check above keeps a null key out of the map, which owns the adapters.
  auto &slot = m_adapters[c];
  if (!slot) slot = std::make_unique<VoSessionCandWindowAdapter>(c);
  return slot.get();
}
