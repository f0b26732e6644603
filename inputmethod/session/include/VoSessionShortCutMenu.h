// The shortcut menu as the session builds it: item trees for idle, raw input and the
// converted states, validated and given key equivalents by the session, and the window
// that shows them as the session sees it (the shortcut-menu controller behind an adapter
// of the window layer). Placement of the window by the candidate window or the insertion
// point is a plain function of the frames.
#ifndef VO_SESSION_SHORT_CUT_MENU_H
#define VO_SESSION_SHORT_CUT_MENU_H

#include "IMK/IMKClient.h"
#include "VoCandList.h"
#include "VoKeys.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class VoSessionController;

// Actions of shortcut-menu items.
inline constexpr const char kVoPerformShortCut[] = "performShortCut:";
inline constexpr const char kVoPerformAdditionalSearch[] = "performAdditionalSearch:";
inline constexpr const char kVoPerformRadicalChoice[] = "performRadicalChoice:";

struct VoSessionMenuItem {
  enum Kind : uint8_t { kItem, kSeparator, kSubmenu };
  Kind kind = kItem;
  std::string titleKey;        // key of the "ShortCutMenuItem" table; empty for a literal title
  std::u16string title;        // literal title (dictionaries, palettes, radical items)
  uint32_t command = 0;
  std::string action;          // empty: the nearest menu's
  std::u16string represented;  // a dictionary path, or a radical choice (name or decimal code)
  bool countsInSize = true;    // submenus: whether the window sizes itself for them
  std::vector<VoSessionMenuItem> items;  // a submenu's entries
  // Set by validation.
  bool enabled = false;
  std::u16string keyEquivalent;
  uint16_t modifierMask = 0;
};

struct VoSessionMenu {
  std::string action = kVoPerformShortCut;  // the target is the session
  std::vector<VoSessionMenuItem> items;
};

// The window that shows the menu (one per process, shared by the sessions).
class VoSessionShortCutMenuHost {
 public:
  virtual ~VoSessionShortCutMenuHost() = default;
  // Builds the window's menu from the tree, items sent back to the session; NO when nothing
  // can be shown (no enabled item).
  virtual bool setupForShortCutMenu(const VoSessionMenu &menu, VoSessionController *session) = 0;
  virtual IMKPoint menuSize() = 0;  // width, height
  // corner 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
  virtual bool showAtPoint(IMKPoint point, uint16_t corner, int level) = 0;
  virtual bool isVisible() = 0;
  virtual bool handleKeyEvent(const VoKeyEventRec &event, TextInputClient *client) = 0;
  virtual void close() = 0;
  // The visible frame of the screen holding a point (y upwards), if any.
  virtual std::optional<IMKRect> visibleFrameOfScreenForPoint(IMKPoint point) = 0;
};

// What the placement needs (screen coordinates, y upwards).
struct VoShortCutMenuPlacement {
  bool vertical = false;
  IMKRect insertion;        // the line-height rectangle at the focused clause
  IMKPoint menuSize;        // width, height
  bool candWindow = false;  // a visible candidate window
  VoCandWindowType candType = kVoCandWindowScroll;
  IMKRect candFrame, selectedCell, candScreen;
  std::optional<IMKRect> pointScreen;  // without a candidate window: the point's screen
};
// The point and corner; NO when the menu cannot be placed.
bool VoPlaceShortCutMenu(const VoShortCutMenuPlacement &in, IMKPoint *point, uint16_t *corner);

// A radical choice kept as a decimal code; none for a name.
std::optional<uint16_t> VoRadicalChoiceCode(const std::u16string &choice);

#endif
