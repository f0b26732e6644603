// The IBus host. IBus may share one engine object among the input contexts of its clients
// (each text field): the engine keeps one field per input context, each with its own
// document client and handler (the session behind it), and gives every event to the field
// that has the focus. Only that field's output reaches IBus; a field that lost the focus is
// heard no more. The preedit is sent in IBus's commit mode, so that IBus commits it to its
// own field when that field loses the focus or is reset; the handler then ends its
// composition without committing it a second time. The engine turns IBus key events into
// key events through the evdev key table (the keysym alone when the keycode is 0 or
// unknown; releases and caps lock included) and passes them back untouched to a field whose
// declared purpose wants plain letters, shows the marked text as preedit with an
// attribute per clause style and the caret, commits, deletes surrounding text, keeps the
// plain surrounding text, the caret rectangle and the client's focus id per field, and shows
// the handler's properties (a radio group of modes, menu items).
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
class IMKIBusField;

// The session of one field.
class IMKIBusHandler {
 public:
  virtual ~IMKIBusHandler() = default;
  // True when the event was taken.
  virtual bool processKeyEvent(const IMKEvent &event) = 0;
  virtual void focusIn() = 0;
  // The field lost the focus: IBus committed the preedit shown to it already (unless the
  // client commits it itself); nothing the handler sends reaches IBus any more.
  virtual void focusOut() = 0;
  // The client reset the field: when it was shown a preedit since its focus-in, IBus (or the
  // client) committed it already and nothing the handler sends during the call reaches IBus.
  virtual void reset() = 0;
  // The client gave the field's text anew (the field's document client has it).
  virtual void surroundingTextChanged() {}
  virtual void propertyActivate(const std::string &key, bool checked) = 0;
  // The caret rectangle as the client gives it (screen coordinates, y downwards; relative
  // to the client's window when relative is true).
  virtual void setCursorLocation(int x, int y, int w, int h, bool relative) = 0;
};

// Makes the handler of a new field.
using IMKIBusHandlerFactory =
    std::function<std::unique_ptr<IMKIBusHandler>(IMKIBusEngine *engine, IMKIBusField *field)>;

// One input context of a client: its document client and handler. The document client's
// output goes to IBus only while the field has the engine's focus and is not muted; a field
// out of focus that holds its commits (text a palette sent it while the palette had the
// keyboard: IBus gives such a field nothing) gets them when it has the focus again.
class IMKIBusField : public IMKDocumentSink {
 public:
  IMKIBusField(IMKIBusEngine *engine, std::string path);
  ~IMKIBusField() override;
  IMKIBusField(const IMKIBusField &) = delete;
  IMKIBusField &operator=(const IMKIBusField &) = delete;

  IMKDocumentClient &client() { return m_client; }
  IMKIBusHandler *handler() const { return m_handler.get(); }
  const std::string &path() const { return m_path; }
  uint32_t capabilities() const { return m_capabilities; }
  // The client's name from its focus id ("" when the daemon gives none).
  const std::string &clientName() const { return m_clientName; }
  // Whether the client commits the preedit shown to it by itself when the field loses the focus.
  bool clientCommitsPreedit() const;
  // Whether the client gives the field's text (it does when asked, on each focus-in).
  bool givesSurroundingText() const;
  // The field's purpose and hints as its client declares them (IBus's content type, given at
  // each focus-in and when it changes), and whether it wants plain letters: a password, PIN,
  // e-mail address, URL, number or Latin-only field gets the keys as they are typed.
  uint32_t purpose() const { return m_purpose; }
  uint32_t hints() const { return m_hints; }
  bool wantsPlainLetters() const;
  // While muted, nothing the field's document client sends reaches IBus.
  void setMuted(bool muted) { m_muted = muted; }
  bool isMuted() const { return m_muted; }
  bool isFocused() const;
  // From now until the field's next focus-in, what it commits out of focus waits for it.
  void holdCommits() { m_holding = true; }
  // What waits is dropped (another field took the focus).
  void dropHeldCommits() {
    m_holding = false;
    m_held.clear();
  }

  void preeditChanged(const std::u16string &text, const std::vector<IMKClauseMark> &marks, uint64_t caret) override;
  void deleteSurrounding(int64_t offset, uint64_t length) override;
  void commit(const std::u16string &text) override;
  void inputModeSelected(const std::string &) override {}

 private:
  friend class IMKIBusEngine;
  IMKIBusEngine *m_engine;
  std::string m_path;
  IMKDocumentClient m_client{this, false};
  std::unique_ptr<IMKIBusHandler> m_handler;
  uint32_t m_capabilities = 0;
  bool m_hasCapabilities = false;
  uint32_t m_purpose = 0, m_hints = 0;  // free form, no hints
  std::string m_clientName;
  bool m_muted = false;
  bool m_preeditShown = false;  // a preedit went to the client since its focus-in
  uint64_t m_lastFocus = 0;
  bool m_holding = false;
  std::u16string m_held;
};

class IMKIBusEngine {
 public:
  explicit IMKIBusEngine(IBusEngine *engine);
  ~IMKIBusEngine();
  IMKIBusEngine(const IMKIBusEngine &) = delete;
  IMKIBusEngine &operator=(const IMKIBusEngine &) = delete;

  IBusEngine *engine() const { return m_engine; }
  // The field with the focus; none between a focus-out and the next focus-in.
  IMKIBusField *focusedField() const { return m_focused; }
  size_t fieldCount() const { return m_fields.size(); }

  void setProperties(const std::vector<IMKIBusProperty> &properties);
  void setPropertyChecked(const std::string &key, bool checked);
  void registerProperties();

  // The engine object's events. A path names an input context ("" for a client that gives
  // none); a field is made for it on its first focus.
  void focusIn(const std::string &path, const std::string &clientName);
  void focusOut(const std::string &path);
  bool processKeyEvent(const IMKEvent &event);
  void reset();
  // Another engine takes the focused field: as its focus-out.
  void disable();
  void propertyActivate(const std::string &key, bool checked);
  void setCursorLocation(int x, int y, int w, int h, bool relative);
  void setCapabilities(uint32_t caps);
  void setContentType(uint32_t purpose, uint32_t hints);
  void setSurroundingText(const std::u16string &text, uint64_t caret, uint64_t anchor);

  // What a focused field sends.
  void showPreedit(const std::u16string &text, const std::vector<IMKClauseMark> &marks, uint64_t caret,
                   bool clientCommits);
  void deleteSurrounding(const IMKDocumentClient &client, int64_t offset, uint64_t length);
  void commit(const std::u16string &text);

  // Fields kept for input contexts out of focus (their sessions idle), the least recently
  // focused let go first.
  static constexpr size_t kMaxFields = 32;

 private:
  IMKIBusField *field(const std::string &path);
  // The focused field, else the one of a client that gives no focus (focused then).
  IMKIBusField *activeField();
  void askForSurroundingText();

  IBusEngine *m_engine;
  std::vector<std::unique_ptr<IMKIBusField>> m_fields;
  IMKIBusField *m_focused = nullptr;
  uint64_t m_focusCount = 0;
  // The last capabilities given, and whether they came while no field had the focus (then
  // they are the next focused field's).
  uint32_t m_pendingCapabilities = 0;
  bool m_hasPendingCapabilities = false;
  // A content type given while no field had the focus: the next focused field's.
  uint32_t m_pendingPurpose = 0, m_pendingHints = 0;
  bool m_hasPendingContentType = false;
  std::vector<IMKIBusProperty> m_properties;
};

// Connects to the IBus daemon, offers the engine "zorivane2" and asks for the component's
// bus name; each field's handler comes from the factory. disconnected runs when the daemon
// goes away. False when there is no daemon.
bool IMKIBusStart(IMKIBusHandlerFactory factory, std::function<void()> disconnected);

// The key event of an IBus key (keysym, evdev code, modifier state); false for one we
// cannot express (no virtual key and no character).
bool IMKIBusEventFromKey(uint32_t keyval, uint32_t keycode, uint32_t state, IMKEvent *event);

// UTF-16 units of text to code points (IBus counts characters).
uint64_t IMKCodePoints(const std::u16string &text, uint64_t from, uint64_t to);

inline constexpr const char *kIMKIBusEngineName = "zorivane2";
inline constexpr const char *kIMKIBusComponentName = "jp.pellavorni.inputmethod.Zorivane2.IBus";

#endif
