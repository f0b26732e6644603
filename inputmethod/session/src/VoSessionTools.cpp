// Tools, palettes, handwriting and word registration: the session's side of the companion
// programs.
#include "VoSessionTools.h"

#include "VoSessionController.h"
#include "ZvIpcObject.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <chrono>

namespace {

// Passes session commands on to companion programs and palettes. Most go through the shared
// VoSessionServices, which may be null, so each use tests it first and falls back to a refusal, a
// default or nothing. Word registration goes another way: the parameter is sent over IPC to a
// running register, and only if no connection is made is the program launched and the sending
// repeated from a main run loop timer until it connects.
constexpr const char *kTag = "VoSessionTools";
// Counted in UTF-16 units, not characters, so a surrogate pair uses two.
constexpr size_t kLemmaryMaxUnits = 64;
constexpr auto kLemmaryRetry = std::chrono::milliseconds(200);
// The register is asked on the main thread: a hung one must not hold typing for long.
constexpr int kLemmaryTimeoutMs = 500;

// A plain pointer that nothing here deletes: whoever sets it keeps the object alive, or sets null
// before it goes.
VoSessionServices *g_services = nullptr;

// The retry: delivered, or scheduled again 0.2 s later, with no limit.
void scheduleLemmaryParameter(ZvPlistValue parameter) {
  // The parameter is captured by value because the timer runs after the caller has returned. Each
  // failed try adds a new timer, so at most one is pending per parameter.
  ZvRunLoop::main().addTimer(kLemmaryRetry, std::chrono::milliseconds(0), [parameter] {
    if (!VoSendLemmaryParameter(parameter)) scheduleLemmaryParameter(parameter);
  });
}

}  // namespace

VoSessionServices *VoSessionServices::shared() { return g_services; }
void VoSessionServices::setShared(VoSessionServices *services) { g_services = services; }

// The result says whether a connection was made, not whether the parameter was taken. False makes
// callers launch the program or try again; a register that connects but does not accept
// setParameter: still gives true, which ends the retries.
bool VoSendLemmaryParameter(const ZvPlistValue &parameter) {
  ZvIpcObjectClient client;
  // Connecting and the question below have a 500 ms limit each, so a register that hangs can hold
  // the main thread for about a second.
  if (!client.connect(kVoLemmaryConnectionName, kVoLemmaryProtocol, kLemmaryTimeoutMs)) return false;
  std::optional<ZvPlistValue> responds =
      client.call("respondsToSelector:", {ZvPlistValue::string("setParameter:")}, kLemmaryTimeoutMs);
  bool yes = false;
  double v = 0;
  // A missing or non-numeric answer leaves yes false, and then nothing is sent.
  if (responds && responds->numberValue(&v)) yes = v != 0;
  if (yes && client.send("setParameter:", {parameter})) {
    std::vector<uint8_t> xml;
    ZvPlistSerialize(parameter, ZvPlistFormat::XML, &xml);
    ZvLog(ZvLogInfo, kTag, "sent parameter = %.*s", static_cast<int>(xml.size()),
          reinterpret_cast<const char *>(xml.data()));
  } else if (!responds) {
    ZvLog(ZvLogWarning, kTag, "no proxy");
  }
  return true;
}

int VoSessionController::cmdTool(VoCommandCode code, TextInputClient *client) {
  const char *tool = nullptr;
  switch (code) {
    // Leaves tool null, which is the sign further down to start the register instead of a tool.
    case kVoCmdWordRegister: break;
    case kVoCmdToolPreferences: tool = kVoSettaraIdentifier; break;
    case kVoCmdToolDictionary: tool = kVoLexwrightIdentifier; break;
    case kVoCmdToolRomaji: tool = kVoKanaformIdentifier; break;
    case kVoCmdToolKeyAssign: tool = kVoBindoraIdentifier; break;
    default: return kVoCmdResultNotHandled;
  }
  VoSessionServices *services = VoSessionServices::shared();
  if (!services) return kVoCmdResultNotHandled;
  if (!tool) return launchLemmary(client);
  // launchTool reports success as 0, so a nonzero status becomes a refusal.
  return services->launchTool(tool, pref()) != 0 ? kVoCmdResultRefused : kVoCmdResultDone;
}

int VoSessionController::cmdPlugIns(VoCommandCode code, TextInputClient *client) {
  VoSessionServices *services = VoSessionServices::shared();
  if (!services) return kVoCmdResultNotHandled;
  // Indexed by the distance from kVoCmdPaletteLeft, so the order must follow the command codes:
  // left is 0, down is 3.
  static const char *const moves[] = {"moveLeft:", "moveRight:", "moveUp:", "moveDown:"};
  if (code >= kVoCmdPaletteLeft && code <= kVoCmdPaletteDown)
    return services->palettePerformCommand(moves[code - kVoCmdPaletteLeft], 0) ? kVoCmdResultDone : kVoCmdResultNone;
  if (code == kVoCmdPaletteNewline) {
    if (clientIdentifier() == kVoTilehostIdentifier) return kVoCmdResultRefused;
    return services->palettePerformCommand("insertNewline:", 0) ? kVoCmdResultDone : kVoCmdResultNone;
  }
  if (code >= kVoCmdPalette1 && code <= kVoCmdPalette9) {
    // Palette numbers start at 1: kVoCmdPalette1 gives 1 and kVoCmdPalette9 gives 9.
    const uint16_t n = static_cast<uint16_t>(code - kVoCmdPalette1 + 1);
    if (!services->paletteAvailable(n)) return kVoCmdResultRefused;
    // The search text is the focused clause while composing, otherwise the client's selection. The
    // flag beside it is true for attributed text and false for a plain string. With neither, the
    // palette still opens, without a key.
    std::optional<VoRemoteText> key;
    const VoFocusMode f = focusMode();
    if (f != kVoFocusIdle && f != kVoFocusIdleSelection) {
      if (VoClause *c = _composition.clauses().focusClause()) key = VoRemoteText{c->copyAttributedString(nullptr), true};
    } else if (client) {
      IMKRange sel = client->selectedRange();
      if (sel.location != kIMKNotFound && sel.length > 0) {
        if (std::optional<VoAttributedString> a = client->attributedSubstringFromRange(sel)) {
          if (a->length()) key = VoRemoteText{*a, true};
        } else if (std::optional<std::u16string> s = client->stringFromRange(sel, nullptr); s && !s->empty()) {
          key = VoRemoteText{VoAttributedString(*s), false};
        }
      }
    }
    services->paletteDisplayAndSearch(key, n);
    return kVoCmdResultDone;
  }
  if (code == kVoCmdPaletteClose) {
    services->paletteClose(0);
    return kVoCmdResultDone;
  }
  return kVoCmdResultNotHandled;
}

int VoSessionController::cmdHandWriting(VoCommandCode code, TextInputClient *client) {
  if (code != kVoCmdHandwriting) return kVoCmdResultNotHandled;
  VoSessionServices *services = VoSessionServices::shared();
  if (!services) return kVoCmdResultNotHandled;
  if (!isActive()) return kVoCmdResultRefused;
  // Typing inside the handwriting program itself must not open it again.
  if (clientIdentifier() == kVoHandWritingIdentifier) return kVoCmdResultNone;
  _candidates.closeWindow();
  IMKPoint point;
  bool vertical = false;
  double lineHeight = 0;
  // Only the point is used; the direction and line height are asked for because the call fills
  // them too.
  fontAtIndex(0, &point, &vertical, &lineHeight, client);
  services->handWritingShowForPoint(point);
  return kVoCmdResultDone;
}

// Collects what is known of the word, offers it to a running register, and launches the program
// only if that fails. It returns without waiting for a launched register to receive the word.
int VoSessionController::launchLemmary(TextInputClient *client) {
  if (clientIdentifier() == kVoLemmaryIdentifier) return kVoCmdResultRefused;
  ZvPlistValue parameter = ZvPlistValue::dictionary();
  const VoFocusMode f = focusMode();
  if (f != kVoFocusIdle && f != kVoFocusIdleSelection) {
    if (VoClause *c = _composition.clauses().focusClause()) {
      std::u16string reading;
      c->yomiText(&reading);
      if (reading.size() <= kLemmaryMaxUnits || c->_text.size() <= kLemmaryMaxUnits) {
        // An unconverted clause still holds its reading as text; once converted, the reading has
        // to be fetched separately.
        std::u16string yomi = c->_state == kVoClauseConverted ? readingOf(_composition.clauses().focusIndex(), 1) : c->_text;
        parameter.set("Yomi", ZvPlistValue::string(ZvPlistUTF8(yomi)));
        parameter.set("Hyoki", ZvPlistValue::string(ZvPlistUTF8(c->_text)));
      }
    }
  } else if (client) {
    IMKRange sel = client->selectedRange();
    if (sel.location != kIMKNotFound && sel.length > 0) {
      std::optional<std::u16string> hyoki;
      if (std::optional<VoAttributedString> a = client->attributedSubstringFromRange(sel)) {
        std::u16string flat = a->flattenGlyphInfoString();
        // A longer selection is left out, and the register then opens without a word.
        if (flat.size() <= kLemmaryMaxUnits) hyoki = flat;
      } else {
        hyoki = client->stringFromRange(sel, nullptr);  // the register checks what it gets
      }
      // A selection in the client has no known reading, so only "Hyoki" is set.
      if (hyoki && !hyoki->empty()) parameter.set("Hyoki", ZvPlistValue::string(ZvPlistUTF8(*hyoki)));
    }
  }
  if (VoSendLemmaryParameter(parameter)) return kVoCmdResultDone;
  VoSessionServices *services = VoSessionServices::shared();
  if (!services || services->launchTool(kVoLemmaryIdentifier, pref()) != 0) return kVoCmdResultRefused;
  // With nothing to hand over, the launch alone is enough. Otherwise the new program may not be
  // listening yet, so delivery is left to the timer.
  if (!parameter.dictionaryValue()->empty()) scheduleLemmaryParameter(parameter);
  return kVoCmdResultDone;
}

int64_t VoSessionController::handWritingWindowLevel() {
  VoSessionServices *services = VoSessionServices::shared();
  // Level 18 stands in when no services are set.
  return services ? services->handWritingWindowLevel() : 18;
}

bool VoSessionController::handWritingPaletteIsVisible() {
  VoSessionServices *services = VoSessionServices::shared();
  return services && services->handWritingIsVisible();
}

bool VoSessionController::handWritingHandleKeyEvent(const IMKEvent &event) {
  VoSessionServices *services = VoSessionServices::shared();
  return services && services->handWritingHandleKeyEvent(event);
}

void VoSessionController::plugInClientActivate() {
  // Like the notifications below, this does nothing when no services are set.
  if (VoSessionServices *services = VoSessionServices::shared()) services->paletteActivate(supportsUnicode(), supportsGlyph());
}

void VoSessionController::plugInClientHidePalettes() {
  if (VoSessionServices *services = VoSessionServices::shared()) services->paletteHidePalettes();
}

void VoSessionController::handWritingClientActivate() {
  if (VoSessionServices *services = VoSessionServices::shared()) services->handWritingActivate();
}

void VoSessionController::handWritingClientDeactivate() {
  if (VoSessionServices *services = VoSessionServices::shared()) services->handWritingDeactivate();
}

void VoSessionController::handWritingClientHidePalettes() {
  if (VoSessionServices *services = VoSessionServices::shared()) services->handWritingHidePalettes();
}

bool VoSessionController::paletteIsAvailable(int number) {
  VoSessionServices *services = VoSessionServices::shared();
  // The range is tested before the cast: -1 would otherwise become 65535. Number 0 is accepted
  // here, though the palette commands start at 1.
  return services && number >= 0 && number <= 9 && services->paletteAvailable(static_cast<uint16_t>(number));
}

std::u16string VoSessionController::paletteName(int number) {
  VoSessionServices *services = VoSessionServices::shared();
  if (!services || number < 0 || number > 9) return {};
  std::optional<std::string> name = services->paletteName(static_cast<uint16_t>(number));
  // A palette without a name gives an empty string, the same as a number out of range.
  return name ? ZvPlistUTF16(*name) : std::u16string();
}
