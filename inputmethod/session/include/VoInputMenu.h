// The input menu and the input-mode list: built once from the bundle's "InputMenu" resource
// and its "ComponentInputModeDict", then given the key equivalents of the current key
// assignment whenever the preferences, the layout or the mode change. Main thread only.
#ifndef VO_INPUT_MENU_H
#define VO_INPUT_MENU_H

#include "VoCommand.h"
#include "ZvPlist.h"

#include <functional>
#include <string>
#include <vector>

struct _VoPrefRec;

struct VoInputMenuItem {
  VoCommandCode tag = 0;
  std::u16string title;
  bool separator = false;
  std::u16string keyEquivalent;
  uint32_t keyEquivalentModifierMask = 0;  // event modifier flags (shift 1<<17, control 1<<18, option 1<<19)
};

// What the current session adds: none, or its keyboard type and system input mode.
struct VoInputMenuState {
  bool hasController = false;
  uint32_t keyboardType = 0;  // 0: the system's
  uint8_t systemMode = 0;
  uint8_t temporaryMode = 0;
};

inline constexpr const char *kTSInputModeListKey = "tsInputModeListKey";
inline constexpr const char *kTSInputModeKeyEquivalentKey = "tsInputModeKeyEquivalentKey";
inline constexpr const char *kTSInputModeKeyEquivalentModifiersKey = "tsInputModeKeyEquivalentModifiersKey";

class VoInputMenu {
 public:
  // Localises a title key from the bundle's default string table (empty: no text).
  using Localizer = std::function<std::u16string(const std::string &key)>;

  // The menu from the resource's array (null or not an array: an empty menu).
  void loadMenu(const ZvPlistValue *resource, const Localizer &localize, const _VoPrefRec *pref,
                const VoInputMenuState &state);
  void updateMenu(const _VoPrefRec *pref, const VoInputMenuState &state);
  const std::vector<VoInputMenuItem> &menu() const { return m_menu; }
  bool hasMenu() const { return m_hasMenu; }

  // The mode list from a copy of "ComponentInputModeDict" (null: an empty list).
  void loadModes(const ZvPlistValue *componentInputModeDict, const _VoPrefRec *pref, const VoInputMenuState &state);
  void updateModes(const _VoPrefRec *pref, const VoInputMenuState &state);
  const ZvPlistValue &modes() const { return m_modes; }

  // The command whose binding becomes mode m's shortcut (0: none).
  static VoCommandCode commandForMode(uint8_t mode);

 private:
  std::vector<VoInputMenuItem> m_menu;
  bool m_hasMenu = false;
  ZvPlistValue m_modes;
  bool m_hasModes = false;
};

#endif
