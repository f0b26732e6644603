/*
 * Keeps the input menu and the component's input mode dictionary, and writes into both the
 * shortcuts that the user's key assignment gives their commands. loadMenu and loadModes store the
 * content and run the matching update; the updates can be repeated after a change of preferences
 * or state, and do nothing before a load. Both updates pick a layout and ask firstBinding for a
 * usable key. The results differ in form: menu items take a modifier mask, modes take strings in
 * the property list.
 */
#include "VoInputMenu.h"

#include "IMK/IMKClient.h"
#include "Votra/VoKeylayout.h"
#include "VoKeyAssign.h"
#include "VoPref.h"
#include "ZvLog.h"

#include <memory>
#include <optional>

namespace {

constexpr const char *kTag = "Zorivane2";

// Keys that never become a shortcut: the numeric keypad and the Japanese alphanumeric and
// kana keys; the menu also leaves out the space bar.
bool neverShown(uint16_t key, bool menu) {
  switch (key) {
    // The menu refuses the space bar outright; for modes it depends on skipSpace in firstBinding.
    case 0x31: return menu;
    case 0x41: case 0x43: case 0x45: case 0x47: case 0x4B: case 0x4C: case 0x4E:
    case 0x5B: case 0x5C: case 0x5F: case 0x66: case 0x68:
      return true;
    default:
      // Keypad equals and the digits 0 to 7 fill this range. The digits 8 and 9 are 0x5B and 0x5C,
      // listed above, because 0x5A between them is not a keypad key.
      return key >= 0x51 && key <= 0x59;
  }
}

std::shared_ptr<VoKeylayout> layoutFor(const _VoPrefRec *p) {
  // An unset layout and an identifier that finds nothing both lead to the default layout. That one
  // can be null too, so callers test the result.
  if (p && p->inputKeyboardLayout) {
    if (auto layout = VoKeylayout::keylayoutWithIdentifier(ZvCFStringGetUTF8(p->inputKeyboardLayout.get())))
      return layout;
  }
  return VoKeylayout::defaultKeylayout();
}

struct Binding {
  std::u16string text;
  uint8_t modifiers = 0;  // key-event bits: 0x2 shift, 0x4 control, 0x8 option
};

// The first binding of a command that may be shown and that the layout gives a text for.
std::optional<Binding> firstBinding(const _VoPrefRec *p, const VoKeylayout &layout, uint32_t keyboardType,
                                    VoCommandCode command, bool menu, bool skipOption, bool skipSpace) {
  if (!p || !p->sousaKeyAssign) return std::nullopt;
  uint16_t key = 0;
  uint8_t modifiers = 0;
  // The index i asks for the next binding of the same command until there is none. A refused key
  // therefore does not leave the command without a shortcut: with a keypad key first and a letter
  // second, the letter is used.
  for (uint32_t i = 0; p->sousaKeyAssign->findForCommand(command, 2, i, &key, &modifiers); ++i) {
    if (neverShown(key, menu)) continue;
    if (skipSpace && key == 0x31) continue;
    if (skipOption && (modifiers & 0x8)) continue;
    std::u16string text = layout.keyEquivalentForKeyCode(key, keyboardType);
    if (text.empty()) continue;
    return Binding{text, modifiers};
  }
  return std::nullopt;
}

uint32_t keyboardTypeOf(const VoInputMenuState &state) {
  // A keyboard type of 0 counts as unknown, even with a controller, and the system's type is used.
  return state.hasController && state.keyboardType ? state.keyboardType : VoLMGetKbdType();
}

}  // namespace

VoCommandCode VoInputMenu::commandForMode(uint8_t mode) {
  static const VoCommandCode commands[7] = {kVoCmdModeHiragana, kVoCmdModeKatakana, kVoCmdModeFullAlnum,
                                            kVoCmdModeHalfKatakana, kVoCmdModeHalfAlnum, kVoCmdModeDirect,
                                            kVoCmdModeCode};
  // Modes 0 to 6 index the table. Anything else gives 0, which updateModes reads as no command.
  return mode < 7 ? commands[mode] : 0;
}

void VoInputMenu::loadMenu(const ZvPlistValue *resource, const Localizer &localize, const _VoPrefRec *pref,
                           const VoInputMenuState &state) {
  m_menu.clear();
  // Set even when the resource is missing or is no array; later updates then run over an empty
  // menu.
  m_hasMenu = true;
  const ZvPlistValue::Array *items = resource ? resource->arrayValue() : nullptr;
  if (items) {
    for (const ZvPlistValue &entry : *items) {
      const ZvPlistValue *title = entry.get("title");
      std::u16string text;
      if (title && title->stringValue() && localize) text = localize(*title->stringValue());
      VoInputMenuItem item;
      // The separator is recognised by its localized title, before the command is looked at, so it
      // needs no command code.
      if (text == u"-") {
        item.separator = true;
        m_menu.push_back(item);
        continue;
      }
      int64_t command = 0;
      const ZvPlistValue *code = entry.get("command");
      // An entry without an integer command is logged and left out, and the remaining entries
      // still load.
      if (!code || !code->integerValue(&command)) {
        ZvLog(ZvLogError, kTag, "-loadMenu: caught an exception for item %s : %s",
              text.empty() ? "unknown" : ZvPlistUTF8(text).c_str(), "no command");
        continue;
      }
      item.title = text;
      item.tag = static_cast<VoCommandCode>(static_cast<uint32_t>(command));
      m_menu.push_back(item);
    }
  }
  updateMenu(pref, state);
}

void VoInputMenu::updateMenu(const _VoPrefRec *pref, const VoInputMenuState &state) {
  if (!m_hasMenu) return;
  const _VoPrefRec *p = pref ? pref : VoGetPref();
  std::shared_ptr<VoKeylayout> layout = layoutFor(p);
  if (!layout) return;
  const uint32_t keyboardType = keyboardTypeOf(state);
  // Option bindings are hidden according to the temporary mode here, whereas updateModes goes by
  // the system mode.
  const bool skipOption = state.hasController && p && p->inputOptionKey == 1 && state.temporaryMode == 5;
  for (VoInputMenuItem &item : m_menu) {
    // Cleared first, so that an item whose binding has gone does not keep the old shortcut.
    item.keyEquivalent.clear();
    item.keyEquivalentModifierMask = 0;
    if (item.separator || item.tag == 0) continue;
    if (auto b = firstBinding(p, *layout, keyboardType, item.tag, true, skipOption, false)) {
      item.keyEquivalent = b->text;
      // Shift, control and option move from 0x2, 0x4 and 0x8 to the AppKit flags 0x20000, 0x40000
      // and 0x80000. Shift with option, 0x0A, becomes 0xA0000.
      item.keyEquivalentModifierMask = static_cast<uint32_t>(b->modifiers & 0x0E) << 16;
    }
  }
}

void VoInputMenu::loadModes(const ZvPlistValue *componentInputModeDict, const _VoPrefRec *pref,
                            const VoInputMenuState &state) {
  // A value of the wrong type is replaced by an empty dictionary, so updateModes finds no list and
  // returns.
  m_modes = componentInputModeDict && componentInputModeDict->dictionaryValue() ? *componentInputModeDict
                                                                                : ZvPlistValue::dictionary();
  m_hasModes = true;
  updateModes(pref, state);
}

void VoInputMenu::updateModes(const _VoPrefRec *pref, const VoInputMenuState &state) {
  if (!m_hasModes) return;
  const _VoPrefRec *p = pref ? pref : VoGetPref();
  std::shared_ptr<VoKeylayout> layout = layoutFor(p);
  if (!layout) {
    ZvLog(ZvLogError, kTag, "com.apple.keylayout.US is not found");
    return;
  }
  const uint32_t keyboardType = keyboardTypeOf(state);
  const uint8_t s = state.systemMode;
  const bool skipOption = state.hasController && p && p->inputOptionKey == 1 && s == 5;
  const bool skipSpace = state.hasController && p && p->inputSpaceKey == 1 && (s == 2 || s == 4 || s == 5);

  const ZvPlistValue *list = m_modes.get(kTSInputModeListKey);
  if (!list || !list->dictionaryValue()) return;
  // Changes go into a copy because the loop walks the list inside m_modes; the copy replaces it
  // after the loop, when list is no longer used.
  ZvPlistValue updated = *list;
  for (const auto &[name, value] : *list->dictionaryValue()) {
    ZvPlistValue mode = value.dictionaryValue() ? value : ZvPlistValue::dictionary();
    // Both keys are always written, empty at first, so a mode that lost its binding loses its old
    // shortcut too.
    mode.set(kTSInputModeKeyEquivalentKey, ZvPlistValue::string(""));
    mode.set(kTSInputModeKeyEquivalentModifiersKey, ZvPlistValue::string(""));
    if (VoCommandCode command = commandForMode(TSMInputModeToVoInputMode(name))) {
      if (auto b = firstBinding(p, *layout, keyboardType, command, false, skipOption, skipSpace)) {
        // These are the Carbon modifier bits, stored as decimal text: shift with control is 0x200
        // + 0x1000 = 0x1200, written as "4608".
        long carbon = 0;
        if (b->modifiers & 0x2) carbon |= 0x200;
        if (b->modifiers & 0x4) carbon |= 0x1000;
        if (b->modifiers & 0x8) carbon |= 0x800;
        mode.set(kTSInputModeKeyEquivalentKey, ZvPlistValue::string(ZvPlistUTF8(b->text)));
        mode.set(kTSInputModeKeyEquivalentModifiersKey, ZvPlistValue::string(std::to_string(carbon)));
      }
    }
    updated.set(name, mode);
  }
  m_modes.set(kTSInputModeListKey, updated);
}
