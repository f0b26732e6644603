// Three small windows: the input-mode panel (a dark box naming the new input mode for a
// second), the tooltip beside a candidate window, and the about window. Main thread only.
#ifndef VO_PANELS_H
#define VO_PANELS_H

#include "ZvAppKit.h"

#include <map>
#include <optional>
#include <string>

class VoInputModePanel : public ZvPanel {
 public:
  VoInputModePanel();
  ~VoInputModePanel() override;
  uint8_t mode() const { return m_mode; }
  void setMode(uint8_t mode);
  bool isHandWriting() const { return m_handWriting; }
  void setHandWriting(bool on);
  bool privateOn() const { return m_privateOn; }
  void setPrivateOn(bool on);
  // Shows the panel centred on the screen (none: on the origin) and fades it out after 1.0 s.
  void displayOnScreen(const std::optional<ZvScreen> &screen);
  // A value of exactly 0 also takes the panel off the screen.
  void setAlphaValue(double alpha) override;
  bool hasFeedOutTimer() const { return m_feedOutTimer != 0; }

 private:
  void cancelFeedOut();
  uint8_t m_mode = 255;
  bool m_handWriting = false, m_privateOn = false;
  uint64_t m_feedOutTimer = 0;
};

class VoInputModePanelView : public ZvView {
 public:
  using ZvView::ZvView;
  // The text to show; none when the view is not in a mode panel or the mode has no name.
  std::optional<std::u16string> name() const;
  ZvFont nameFont() const;
  ZvSize calcSize() const;
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
};

// A text that sizes itself to fit.
class VoTextField : public ZvView {
 public:
  VoTextField(const ZvRect &frame, const ZvFont &font) : ZvView(frame), m_font(font) {}
  void setText(const std::u16string &text) {
    m_text = text;
    setNeedsDisplay();
  }
  const std::u16string &text() const { return m_text; }
  std::u16string accessibilityLabel() const override { return m_text; }
  void setTextColor(ZvColor c) { m_color = c; }
  // The text's size plus 2 points of padding on each side.
  void sizeToFit();
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;

 private:
  ZvFont m_font;
  std::u16string m_text;
  ZvColor m_color = ZvColor::black();
};

class VoToolTipView : public ZvView {
 public:
  using ZvView::ZvView;
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
};

class VoToolTip : public ZvPanel {
 public:
  VoToolTip();
  ~VoToolTip() override;
  void setMessage(const std::optional<std::u16string> &message);
  std::u16string message() const { return m_field->text(); }
  VoTextField *messageField() const { return m_field.get(); }
  void showAtPoint(ZvPoint screenPoint, const ZvWindow *base);
  void close() override;
  bool canBecomeKeyWindow() const override { return false; }
  bool canBecomeMainWindow() const override { return false; }
  bool hasPendingHide() const { return m_deferredTimer != 0; }

 private:
  void cancelHide();
  std::shared_ptr<VoTextField> m_field;
  uint64_t m_deferredTimer = 0;
};

class VoAboutPanel : public ZvPanel {
 public:
  explicit VoAboutPanel(const ZvRect &contentRect, uint32_t style);
  bool isKeyWindow() const override { return true; }
  bool canBecomeKeyWindow() const override { return false; }
  bool canBecomeMainWindow() const override { return false; }
};

class VoAboutPanelContentView : public ZvView {
 public:
  using ZvView::ZvView;
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  // A click anywhere closes the window.
  void mouseDown(const ZvEvent &e) override;

 private:
  std::optional<ZvImage> m_picture;
};

class VoAbout {
 public:
  // The bundle's information ("CFBundleName", "CFBundleShortVersionString", "CFBundleVersion",
  // "NSHumanReadableCopyright").
  explicit VoAbout(std::map<std::string, std::string> bundleInfo = {});
  void showWindow();
  // The product's name: the bundle's "CFBundleName", else "Zorivane2".
  std::string name() const;
  std::string version() const;
  std::string copyright() const;
  VoAboutPanel *window() const { return m_window.get(); }
  VoTextField *nameField() const { return m_nameField.get(); }
  VoTextField *versionField() const { return m_versionField.get(); }
  VoTextField *copyrightField() const { return m_copyrightField.get(); }

 private:
  void load();
  std::map<std::string, std::string> m_info;
  std::unique_ptr<VoAboutPanel> m_window;
  std::shared_ptr<VoTextField> m_nameField, m_versionField, m_copyrightField;
};

#endif
