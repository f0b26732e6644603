// The IBus host: one IBus engine object per input context, each with a document client and
// a handler (the session behind it). The engine turns IBus key events into key events
// through the evdev key table (releases and caps lock included), shows the marked text as
// preedit with an attribute per clause style and the caret, commits, deletes surrounding
// text, keeps the plain surrounding text, the caret rectangle and the client's focus id,
// and shows the handler's properties (a radio group of modes, menu items).
//
// IBus runs on the GLib main context of the main thread. Main thread only.
#ifndef IMK_IMKIBUSENGINE_H
#define IMK_IMKIBUSENGINE_H

#include "IMK/IMKDocumentClient.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _IBusEngine IBusEngine;

// A property as the input-method panel shows it.
struct IMKIBusProperty {
  enum Type { Normal = 0, Toggle = 1, Radio = 2, Menu = 3, Separator = 4 };
  std::string key;
  std::string label;
  Type type = Normal;
  bool checked = false;
  bool sensitive = true;
  std::vector<IMKIBusProperty> children;
};

class IMKIBusEngine;

class IMKIBusHandler {
 public:
  virtual ~IMKIBusHandler() = default;
  // True when the event was taken.
  virtual bool processKeyEvent(const IMKEvent &event) = 0;
  virtual void focusIn() = 0;
  virtual void focusOut() = 0;
  virtual void reset() = 0;
  virtual void enable() {}
  virtual void disable() {}
  virtual void propertyActivate(const std::string &key, bool checked) = 0;
  // The caret rectangle as the client gives it (screen coordinates, y downwards; relative
  // to the client's window when relative is true).
  virtual void setCursorLocation(int x, int y, int w, int h, bool relative) = 0;
};

// Makes the handler of a new engine.
using IMKIBusHandlerFactory = std::function<std::unique_ptr<IMKIBusHandler>(IMKIBusEngine *engine)>;

class IMKIBusEngine : public IMKDocumentSink {
 public:
  explicit IMKIBusEngine(IBusEngine *engine);
  ~IMKIBusEngine() override;

  IMKDocumentClient &client() { return m_client; }
  IBusEngine *engine() const { return m_engine; }
  uint32_t capabilities() const { return m_capabilities; }
  // The client's name from its focus id ("" when the daemon gives none).
  const std::string &clientName() const { return m_clientName; }

  void setProperties(const std::vector<IMKIBusProperty> &properties);
  void setPropertyChecked(const std::string &key, bool checked);

  // The sink of the document client.
  void preeditChanged(const std::u16string &text, const std::vector<IMKClauseMark> &marks, uint64_t caret) override;
  void deleteSurrounding(int64_t offset, uint64_t length) override;
  void commit(const std::u16string &text) override;
  void inputModeSelected(const std::string &) override {}

  // Called by the engine object.
  void attach(std::unique_ptr<IMKIBusHandler> handler) { m_handler = std::move(handler); }
  IMKIBusHandler *handler() const { return m_handler.get(); }
  void setCapabilities(uint32_t caps) { m_capabilities = caps; }
  void setClientName(const std::string &name) { m_clientName = name; }
  void registerProperties();

 private:
  IBusEngine *m_engine;
  IMKDocumentClient m_client{this, false};
  std::unique_ptr<IMKIBusHandler> m_handler;
  uint32_t m_capabilities = 0;
  std::string m_clientName;
  std::vector<IMKIBusProperty> m_properties;
};

// Connects to the IBus daemon, offers the engine "zorivane2" and asks for the component's
// bus name. disconnected runs when the daemon goes away. False when there is no daemon.
bool IMKIBusStart(IMKIBusHandlerFactory factory, std::function<void()> disconnected);

// The key event of an IBus key (keysym, evdev code, modifier state); false for one we
// cannot express (no virtual key and no character).
bool IMKIBusEventFromKey(uint32_t keyval, uint32_t keycode, uint32_t state, IMKEvent *event);

// UTF-16 units of text to code points (IBus counts characters).
uint64_t IMKCodePoints(const std::u16string &text, uint64_t from, uint64_t to);

inline constexpr const char *kIMKIBusEngineName = "zorivane2";
inline constexpr const char *kIMKIBusComponentName = "jp.pellavorni.inputmethod.Zorivane2.IBus";

#endif
