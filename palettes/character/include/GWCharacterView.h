// GWCharacterView: the large preview of the palette's current character. It follows the
// palette's character, sends its action when clicked, can be dragged from like a grid cell
// and accepts dropped plain text and RTF, which it posts for the palette to search for.
// Main thread only.
#ifndef GW_CHARACTER_VIEW_H
#define GW_CHARACTER_VIEW_H

#include "GWCharacter.h"
#include "GWCharacterCell.h"
#include "Votra/VoAttributedString.h"
#include "VoInputPalette.h"
#include "ZvPasteboard.h"
#include "ZvPlist.h"

#include <functional>
#include <memory>
#include <optional>

inline constexpr const char *kGWCharacterViewDidAcceptDropNotification = "GWCharacterViewDidAcceptDrop";
inline constexpr const char *kGWCharacterViewSearchKeyKey = "SearchKey";

class GWCharacterView : public VoPaletteView {
 public:
  explicit GWCharacterView(const ZvRect &frame = ZvRect());
  ~GWCharacterView() override;
  bool isFlipped() const override { return true; }
  bool acceptsFirstMouse() const { return true; }

  GWCharacterCell *characterCell() const { return m_characterCell.get(); }
  void setCharacter(const std::optional<GWCharacter> &c);
  std::optional<GWCharacter> character() const;
  bool isHighlighted() const { return m_highlighted; }
  void setHighlighted(bool h) { m_highlighted = h; }
  // The click action (the palette's send:).
  void setAction(std::function<void()> a) { m_action = std::move(a); }
  bool hasAction() const { return static_cast<bool>(m_action); }

  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  void mouseDown(const ZvEvent &e) override;
  void mouseUp(const ZvEvent &e);
  void mouseDragged(const ZvEvent &e);
  bool startDragging(const ZvEvent &e);
  // Follows the palette's current character (the controller of the view's window, or the
  // notification's object when it is one).
  void selectedCharacterDidChange(const void *object);

  void pasteboardProvideDataForType(ZvPasteboard &pasteboard, const std::string &type);
  uint32_t draggingSourceOperationMask() const { return kZvDragOperationCopy; }

  // Dropping: the operation accepted (copy) or none.
  uint32_t draggingEntered(const ZvDraggingInfo &info);
  void draggingExited(const ZvDraggingInfo &info);
  bool performDragOperation(const ZvDraggingInfo &info);
  // The user info of the last drop notification: {"SearchKey": string or {"string": …}}.
  const ZvPlistValue &lastDropUserInfo() const { return m_lastDrop; }

 private:
  std::unique_ptr<GWCharacterCell> m_characterCell;
  bool m_highlighted = false;
  std::function<void()> m_action;
  ZvPlistValue m_lastDrop;
};

#endif
