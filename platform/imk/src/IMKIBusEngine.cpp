/*
 * Connects IBus to the fields' sessions. A GObject subclass of IBusEngine forwards its virtual
 * functions to the IMKIBusEngine stored in each instance, which picks a field and calls its
 * handler; output returns through the field's document client to the field, which passes it to the
 * engine only while focused and not muted. IMKIBusStart has to set the global factory first,
 * because fields get their handlers from it. IBus counts characters and the sessions count UTF-16
 * units, so positions are converted wherever they cross over.
 */
#include "IMK/IMKIBusEngine.h"

#include "Votra/VoKeylayout.h"

#include <ibus.h>

#include <map>
#include <memory>
#include <utility>

#include "ZvUnicode.h"

namespace {

// The parent must stay the first member, as GObject requires and as the casts between the two
// pointer types rely on. owner is created in instanceInit, deleted in destroy and null from then
// on.
struct ZvIBusEngine {
  IBusEngine parent;
  IMKIBusEngine *owner;
};
struct ZvIBusEngineClass {
  IBusEngineClass parent;
};

// Set once in classInit; the overrides below use it to pass calls on to the base class.
IBusEngineClass *gParentClass = nullptr;
IMKIBusHandlerFactory gFactory;
std::function<void()> gDisconnected;
int gEngineSerial = 0;

// May give null after destroy, so callers check it.
IMKIBusEngine *ownerOf(IBusEngine *engine) { return reinterpret_cast<ZvIBusEngine *>(engine)->owner; }

std::u16string utf16(const char *utf8) {
  std::u16string out;
  if (!utf8) return out;
  for (const char *p = utf8; *p;) {
    gunichar c = g_utf8_get_char_validated(p, -1);
    // An invalid or cut-off sequence becomes one U+FFFD and the scan moves on by a single byte, so
    // it resumes at the next valid character and still ends at the terminator.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      ++p;
      out += u'\uFFFD';
      continue;
    }
    p = g_utf8_next_char(p);
    // A character above U+FFFF takes two units: U+1F600 becomes D83D DE00.
    if (c >= 0x10000) {
      out += ZvHighSurrogate(c);
      out += ZvLowSurrogate(c);
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Code points to UTF-16 units of text.
uint64_t unitsOf(const std::u16string &text, uint64_t codePoints) {
  // For "a", U+1F600, "b", two code points give 3 units. A count beyond the text stops at its
  // size.
  uint64_t i = 0;
  while (codePoints > 0 && i < text.size()) {
    size_t units = 1;
    ZvUTF16Get(text, i, &units);
    i += units;
    --codePoints;
  }
  return i;
}

IBusText *ibusText(const std::u16string &text) {
  // The conversion gives null for malformed UTF-16 such as a lone surrogate; the IBusText is then
  // made from an empty string instead of null.
  gchar *utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2 *>(text.data()), static_cast<glong>(text.size()),
                                nullptr, nullptr, nullptr);
  IBusText *t = ibus_text_new_from_string(utf8 ? utf8 : "");
  g_free(utf8);
  return t;
}

gboolean processKeyEvent(IBusEngine *engine, guint keyval, guint keycode, guint state) {
  IMKIBusEngine *owner = ownerOf(engine);
  IMKEvent event;
  // FALSE tells IBus that the key was not taken, so the client gets it.
  if (!owner || !IMKIBusEventFromKey(keyval, keycode, state, &event)) return FALSE;
  return owner->processKeyEvent(event) ? TRUE : FALSE;
}

void focusInId(IBusEngine *engine, const gchar *path, const gchar *client) {
  if (IMKIBusEngine *owner = ownerOf(engine)) owner->focusIn(path ? path : "", client ? client : "");
}
// The variants without an id pass null, which becomes an empty path and client name.
void focusIn(IBusEngine *engine) { focusInId(engine, nullptr, nullptr); }

void focusOutId(IBusEngine *engine, const gchar *path) {
  if (IMKIBusEngine *owner = ownerOf(engine)) owner->focusOut(path ? path : "");
}
void focusOut(IBusEngine *engine) { focusOutId(engine, nullptr); }

void reset(IBusEngine *engine) {
  if (IMKIBusEngine *owner = ownerOf(engine)) owner->reset();
}
void disable(IBusEngine *engine) {
  if (IMKIBusEngine *owner = ownerOf(engine)) owner->disable();
}

void setCursorLocation(IBusEngine *engine, gint x, gint y, gint w, gint h) {
  // Overriding a virtual function hides the base class's version, so this one and the next
  // overrides call it first where there is one.
  if (gParentClass->set_cursor_location) gParentClass->set_cursor_location(engine, x, y, w, h);
  if (IMKIBusEngine *owner = ownerOf(engine)) owner->setCursorLocation(x, y, w, h, false);
}

void setCapabilities(IBusEngine *engine, guint caps) {
  if (gParentClass->set_capabilities) gParentClass->set_capabilities(engine, caps);
  if (IMKIBusEngine *owner = ownerOf(engine)) owner->setCapabilities(caps);
}

void setContentType(IBusEngine *engine, guint purpose, guint hints) {
  if (gParentClass->set_content_type) gParentClass->set_content_type(engine, purpose, hints);
  if (IMKIBusEngine *owner = ownerOf(engine)) owner->setContentType(purpose, hints);
}

void propertyActivate(IBusEngine *engine, const gchar *name, guint state) {
  // A state other than checked, the inconsistent one included, counts as unchecked.
  if (IMKIBusEngine *owner = ownerOf(engine)) owner->propertyActivate(name ? name : "", state == PROP_STATE_CHECKED);
}

void setSurroundingText(IBusEngine *engine, IBusText *text, guint cursor, guint anchor) {
  if (gParentClass->set_surrounding_text) gParentClass->set_surrounding_text(engine, text, cursor, anchor);
  IMKIBusEngine *owner = ownerOf(engine);
  if (!owner || !text) return;
  // cursor and anchor count characters, so both are turned into UTF-16 units of the converted
  // text.
  const std::u16string t = utf16(ibus_text_get_text(text));
  owner->setSurroundingText(t, unitsOf(t, cursor), unitsOf(t, anchor));
}

void destroy(IBusObject *object) {
  auto *self = reinterpret_cast<ZvIBusEngine *>(object);
  // The owner goes before the base class's destroy, so handlers end while the IBus object they may
  // still refer to is whole. Clearing the pointer makes a repeated destroy or a late event do
  // nothing here.
  delete self->owner;
  self->owner = nullptr;
  IBUS_OBJECT_CLASS(gParentClass)->destroy(object);
}

void classInit(gpointer klass, gpointer) {
  gParentClass = static_cast<IBusEngineClass *>(g_type_class_peek_parent(klass));
  auto *engineClass = static_cast<IBusEngineClass *>(klass);
  engineClass->process_key_event = processKeyEvent;
  engineClass->focus_in = focusIn;
  engineClass->focus_out = focusOut;
  engineClass->focus_in_id = focusInId;
  engineClass->focus_out_id = focusOutId;
  engineClass->reset = reset;
  engineClass->disable = disable;
  engineClass->set_cursor_location = setCursorLocation;
  engineClass->set_capabilities = setCapabilities;
  engineClass->set_content_type = setContentType;
  engineClass->property_activate = propertyActivate;
  engineClass->set_surrounding_text = setSurroundingText;
  static_cast<IBusObjectClass *>(klass)->destroy = destroy;
}

void instanceInit(GTypeInstance *instance, gpointer) {
  auto *self = reinterpret_cast<ZvIBusEngine *>(instance);
  // The object is still under construction here; the constructor may only store the pointer, not
  // call IBus with it.
  self->owner = new IMKIBusEngine(&self->parent);
}

GType engineType() {
  static GType type = 0;
  // A type name can be registered once per process, so the result is kept for later engines.
  if (type == 0) {
    type = g_type_register_static_simple(IBUS_TYPE_ENGINE, "ZvIBusEngine", sizeof(ZvIBusEngineClass), classInit,
                                         sizeof(ZvIBusEngine), instanceInit, GTypeFlags(0));
  }
  return type;
}

IBusEngine *createEngine(IBusFactory *factory, const gchar *name, gpointer) {
  if (g_strcmp0(name, kIMKIBusEngineName) != 0) return nullptr;
  // The serial gives each engine object its own D-Bus path, which must be unique on the
  // connection.
  gchar *path = g_strdup_printf("/org/freedesktop/IBus/Engine/Zorivane2/%d", ++gEngineSerial);
  // "has-focus-id" makes IBus call the focus functions that carry the input context's path and the
  // client's name, by which the fields are told apart.
  GObject *object = static_cast<GObject *>(g_object_new(engineType(), "engine-name", name, "object-path", path,
                                                        "connection", ibus_service_get_connection(IBUS_SERVICE(factory)),
                                                        "has-focus-id", TRUE, nullptr));
  g_free(path);
  return reinterpret_cast<IBusEngine *>(object);
}

void busDisconnected(IBusBus *, gpointer) {
  if (gDisconnected) gDisconnected();
}

IBusProperty *makeProperty(const IMKIBusProperty &p) {
  // A property without children passes null for its sub-list; the others build theirs by
  // recursion, so menus can be nested.
  IBusPropList *children = nullptr;
  if (!p.children.empty()) {
    children = ibus_prop_list_new();
    for (const IMKIBusProperty &c : p.children) ibus_prop_list_append(children, makeProperty(c));
  }
  IBusPropType type = PROP_TYPE_NORMAL;
  switch (p.type) {
    case IMKIBusProperty::Toggle: type = PROP_TYPE_TOGGLE; break;
    case IMKIBusProperty::Radio: type = PROP_TYPE_RADIO; break;
    case IMKIBusProperty::Menu: type = PROP_TYPE_MENU; break;
    case IMKIBusProperty::Separator: type = PROP_TYPE_SEPARATOR; break;
    default: break;
  }
  // The label serves as the tooltip too, there is no icon, and the property is visible even when
  // it is not sensitive.
  return ibus_property_new(p.key.c_str(), type, ibus_text_new_from_string(p.label.c_str()), nullptr,
                           ibus_text_new_from_string(p.label.c_str()), p.sensitive, TRUE,
                           p.checked ? PROP_STATE_CHECKED : PROP_STATE_UNCHECKED, children);
}

const IMKIBusProperty *findProperty(const std::vector<IMKIBusProperty> &list, const std::string &key) {
  for (const IMKIBusProperty &p : list) {
    // The search goes depth first, so of several properties with the same key the first in list
    // order, children included, is found.
    if (p.key == key) return &p;
    if (const IMKIBusProperty *c = findProperty(p.children, key)) return c;
  }
  return nullptr;
}

IMKIBusProperty *findProperty(std::vector<IMKIBusProperty> &list, const std::string &key) {
  // The const version does the search; the cast only returns the write access the caller's list
  // already had.
  return const_cast<IMKIBusProperty *>(findProperty(static_cast<const std::vector<IMKIBusProperty> &>(list), key));
}

}  // namespace

// Fields.

IMKIBusField::IMKIBusField(IMKIBusEngine *engine, std::string path) : m_engine(engine), m_path(std::move(path)) {}
// Ending the handler here, before member destruction starts, lets it still use the field's client,
// path and name while it shuts down.
IMKIBusField::~IMKIBusField() { m_handler.reset(); }

bool IMKIBusField::isFocused() const { return m_engine->focusedField() == this; }

void IMKIBusField::preeditChanged(const std::u16string &text, const std::vector<IMKClauseMark> &marks,
                                  uint64_t caret) {
  if (!isFocused() || m_muted) return;
  m_engine->showPreedit(text, marks, caret, clientCommitsPreedit());
  // Emptying the preedit clears the mark too, so a reset after a commit is not muted by reset(). A
  // preedit dropped above leaves the mark as it was.
  m_preeditShown = !text.empty();
}

// Qt's input context commits the preedit it was last shown by itself when its widget loses the
// focus, then resets: IBus must not commit it a second time (to the widget focused by then).
bool IMKIBusField::clientCommitsPreedit() const { return m_clientName == "QIBusInputContext"; }

bool IMKIBusField::givesSurroundingText() const { return (m_capabilities & IBUS_CAP_SURROUNDING_TEXT) != 0; }

bool IMKIBusField::wantsPlainLetters() const {
  switch (m_purpose) {
    case IBUS_INPUT_PURPOSE_ALPHA:
    case IBUS_INPUT_PURPOSE_DIGITS:
    case IBUS_INPUT_PURPOSE_NUMBER:
    case IBUS_INPUT_PURPOSE_PHONE:
    case IBUS_INPUT_PURPOSE_URL:
    case IBUS_INPUT_PURPOSE_EMAIL:
    case IBUS_INPUT_PURPOSE_PASSWORD:
    case IBUS_INPUT_PURPOSE_PIN:
      return true;
    default:
      // Purposes not listed, free form among them, leave the keys to the handler.
      return false;
  }
}

void IMKIBusField::deleteSurrounding(int64_t offset, uint64_t length) {
  // Unlike a commit, a deletion out of focus is dropped, not held. The client goes along because
  // its text and caret are needed to count characters.
  if (isFocused() && !m_muted) m_engine->deleteSurrounding(m_client, offset, length);
}

void IMKIBusField::commit(const std::u16string &text) {
  // Muting comes before holding: text sent while muted is not kept for later either.
  if (m_muted) return;
  if (isFocused()) m_engine->commit(text);
  else if (m_holding) m_held += text;
}

// The engine.

IMKIBusEngine::IMKIBusEngine(IBusEngine *engine) : m_engine(engine) {}

IMKIBusEngine::~IMKIBusEngine() {
  // With no focused field, whatever the handlers send while they are destroyed stops at
  // isFocused().
  m_focused = nullptr;
  m_fields.clear();
}

IMKIBusField *IMKIBusEngine::field(const std::string &path) {
  for (const std::unique_ptr<IMKIBusField> &f : m_fields)
    if (f->path() == path) return f.get();
  // At 32 fields a new path first drops the one with the smallest focus number, and its handler
  // with it. The focused field is skipped, or m_focused would point to a deleted object.
  if (m_fields.size() >= kMaxFields) {
    auto oldest = m_fields.end();
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it)
      if (it->get() != m_focused && (oldest == m_fields.end() || (*it)->m_lastFocus < (*oldest)->m_lastFocus))
        oldest = it;
    if (oldest != m_fields.end()) m_fields.erase(oldest);
  }
  m_fields.push_back(std::make_unique<IMKIBusField>(this, path));
  // The list holds owning pointers, so this address stays valid for m_focused and the handler when
  // the vector grows or other entries are erased.
  IMKIBusField *f = m_fields.back().get();
  // Without a factory the field has no handler, which is why callers test m_handler.
  if (gFactory) f->m_handler = gFactory(this, f);
  return f;
}

IMKIBusField *IMKIBusEngine::activeField() {
  // This is a full focus-in, so the handler hears focusIn() before the event that led here.
  if (!m_focused) focusIn("", "");
  return m_focused;
}

void IMKIBusEngine::focusIn(const std::string &path, const std::string &clientName) {
  IMKIBusField *f = field(path);
  // IBus may move the focus without a focus-out; the old field is then ended first. A repeated
  // focus-in of the same field does not end it.
  if (m_focused && m_focused != f) focusOut(m_focused->path());
  m_focused = f;
  // The counter only grows, which gives field() its order of last use.
  f->m_lastFocus = ++m_focusCount;
  f->m_preeditShown = false;
  // A focus-in without a name keeps the name learned earlier.
  if (!clientName.empty()) f->m_clientName = clientName;
  // Capabilities that came before the focus are this field's; a field that never had any
  // starts with the last ones given (the daemon need not repeat them when it moves the
  // engine to another field of the client).
  if (m_hasPendingCapabilities || !f->m_hasCapabilities) {
    f->m_capabilities = m_pendingCapabilities;
    f->m_hasCapabilities = true;
    // Text from an earlier focus can no longer be kept up to date without the capability, so it is
    // forgotten.
    if (!(f->m_capabilities & IBUS_CAP_SURROUNDING_TEXT)) f->m_client.clearSurroundingText();
    // Only the flag is cleared: the value stays as the start for a later field that never had
    // capabilities.
    m_hasPendingCapabilities = false;
  }
  if (m_hasPendingContentType) {
    f->m_purpose = m_pendingPurpose;
    f->m_hints = m_pendingHints;
    // Unlike capabilities, a content type is used once. A field that gets none keeps its own.
    m_hasPendingContentType = false;
  }
  registerProperties();
  if (f->m_capabilities & IBUS_CAP_SURROUNDING_TEXT) askForSurroundingText();
  // Held text goes out before the handler's focusIn(), so what the handler sends then follows it.
  // dropHeldCommits() also ends the holding when nothing was waiting.
  if (!f->m_held.empty()) commit(f->m_held);
  f->dropHeldCommits();
  if (f->m_handler) f->m_handler->focusIn();
}

void IMKIBusEngine::focusOut(const std::string &path) {
  IMKIBusField *f = nullptr;
  for (const std::unique_ptr<IMKIBusField> &each : m_fields)
    if (each->path() == path) f = each.get();
  // An unknown path, such as the empty one from a focus-out without id, means the focused field. A
  // known path of another field ends that field's session and leaves the focus where it is.
  if (!f) f = m_focused;
  if (!f) return;
  // From here on the field is heard no more: IBus took its preedit (commit mode) and may
  // give this engine to another field before the handler is done.
  if (m_focused == f) m_focused = nullptr;
  f->m_preeditShown = false;
  if (f->m_handler) f->m_handler->focusOut();
}

bool IMKIBusEngine::processKeyEvent(const IMKEvent &event) {
  IMKIBusField *f = activeField();
  // Declining before the handler sees the key keeps a composition from starting in such a field.
  if (f && f->wantsPlainLetters()) return false;
  return f && f->m_handler && f->m_handler->processKeyEvent(event);
}

void IMKIBusEngine::reset() {
  // Unlike the other events this one does not focus a field: without a focus there is nothing to
  // reset.
  IMKIBusField *f = m_focused;
  if (!f || !f->m_handler) return;
  // A preedit the client was shown is committed already (by IBus or the client); the handler
  // sends what it ends with only when the client has none of it.
  f->m_muted = f->m_preeditShown;
  f->m_handler->reset();
  // Muting lasts for this one call. From here the client shows no preedit, so the next reset is
  // not muted unless a new one is shown.
  f->m_muted = false;
  f->m_preeditShown = false;
}

void IMKIBusEngine::disable() {
  if (m_focused) focusOut(m_focused->path());
}

void IMKIBusEngine::propertyActivate(const std::string &key, bool checked) {
  IMKIBusField *f = activeField();
  if (f && f->m_handler) f->m_handler->propertyActivate(key, checked);
}

void IMKIBusEngine::setCursorLocation(int x, int y, int w, int h, bool relative) {
  IMKIBusField *f = activeField();
  if (f && f->m_handler) f->m_handler->setCursorLocation(x, y, w, h, relative);
}

void IMKIBusEngine::setCapabilities(uint32_t caps) {
  // Stored even when a field has the focus, because focusIn() gives the last value to a field that
  // never had any.
  m_pendingCapabilities = caps;
  if (!m_focused) {
    m_hasPendingCapabilities = true;
    return;
  }
  const uint32_t had = m_focused->m_capabilities;
  // The old value is read first, so that the text is asked for only when the capability turns on,
  // not at each repeated call.
  m_focused->m_capabilities = caps;
  m_focused->m_hasCapabilities = true;
  if (!(caps & IBUS_CAP_SURROUNDING_TEXT)) m_focused->m_client.clearSurroundingText();
  else if (!(had & IBUS_CAP_SURROUNDING_TEXT)) askForSurroundingText();
}

void IMKIBusEngine::setContentType(uint32_t purpose, uint32_t hints) {
  if (!m_focused) {
    m_pendingPurpose = purpose;
    m_pendingHints = hints;
    m_hasPendingContentType = true;
    return;
  }
  // Taken before the change, so that only the step into a plain-letters purpose ends the reading,
  // not a change from password to PIN. The handler is called directly, not through reset(), so its
  // output is not muted and the ended reading reaches the client.
  const bool plain = m_focused->wantsPlainLetters();
  m_focused->m_purpose = purpose;
  m_focused->m_hints = hints;
  // A reading typed before the field turned to plain letters ends as it stands.
  if (!plain && m_focused->wantsPlainLetters() && m_focused->m_handler) m_focused->m_handler->reset();
}

void IMKIBusEngine::askForSurroundingText() {
  IBusText *text = nullptr;
  guint cursor = 0, anchor = 0;
  // The call itself signals IBus that the engine wants surrounding text. The values it returns are
  // not used; the text is taken in when IBus calls setSurroundingText.
  ibus_engine_get_surrounding_text(m_engine, &text, &cursor, &anchor);
}

void IMKIBusEngine::setSurroundingText(const std::u16string &text, uint64_t caret, uint64_t anchor) {
  IMKIBusField *f = activeField();
  if (!f) return;
  // Stored before the handler is told, so that it reads the new text.
  f->m_client.setSurroundingText(text, caret, anchor);
  if (f->m_handler) f->m_handler->surroundingTextChanged();
}

void IMKIBusEngine::setProperties(const std::vector<IMKIBusProperty> &properties) {
  m_properties = properties;
  registerProperties();
}

void IMKIBusEngine::registerProperties() {
  IBusPropList *list = ibus_prop_list_new();
  // The list is built anew from m_properties each time, so checked states changed by
  // setPropertyChecked are in it.
  for (const IMKIBusProperty &p : m_properties) ibus_prop_list_append(list, makeProperty(p));
  ibus_engine_register_properties(m_engine, list);
}

void IMKIBusEngine::setPropertyChecked(const std::string &key, bool checked) {
  IMKIBusProperty *p = findProperty(m_properties, key);
  // An unknown key or an unchanged state sends nothing to IBus.
  if (!p || p->checked == checked) return;
  // Changes the stored property itself, so the next registration agrees with this update. Other
  // radio entries of the group keep their state until the caller changes them too.
  p->checked = checked;
  IBusProperty *prop = makeProperty(*p);
  // makeProperty returns a floating reference. Sinking makes it this function's own for the length
  // of the update, and the unref gives it up.
  g_object_ref_sink(prop);
  ibus_engine_update_property(m_engine, prop);
  g_object_unref(prop);
}

void IMKIBusEngine::showPreedit(const std::u16string &text, const std::vector<IMKClauseMark> &marks,
                                uint64_t caret, bool clientCommits) {
  IBusText *t = ibusText(text);
  for (const IMKClauseMark &m : marks) {
    // Marks count UTF-16 units and IBus attributes count characters, with the end exclusive. For
    // U+1F600 followed by one kana, a mark at 2 of length 1 becomes 1 to 2.
    const guint start = static_cast<guint>(IMKCodePoints(text, 0, m.location));
    const guint end = static_cast<guint>(IMKCodePoints(text, 0, m.location + m.length));
    // The selected clause stands out by a double underline and a background; other styles get a
    // single underline, and a mark with no style gets nothing.
    if (m.style == kVoHighlightSelectedConvertedText) {
      ibus_text_append_attribute(t, IBUS_ATTR_TYPE_UNDERLINE, IBUS_ATTR_UNDERLINE_DOUBLE, start, end);
      ibus_text_append_attribute(t, IBUS_ATTR_TYPE_BACKGROUND, 0xB4D5FF, start, end);
    } else if (m.style != kVoHighlightNone) {
      ibus_text_append_attribute(t, IBUS_ATTR_TYPE_UNDERLINE, IBUS_ATTR_UNDERLINE_SINGLE, start, end);
    }
  }
  const guint cursor = static_cast<guint>(IMKCodePoints(text, 0, caret));
  // Commit mode: IBus (or the client) commits what is shown to this field when it loses the
  // focus or is reset; clear mode for a client that commits its own copy anyway.
  ibus_engine_update_preedit_text_with_mode(m_engine, t, cursor, text.empty() ? FALSE : TRUE,
                                            clientCommits ? IBUS_ENGINE_PREEDIT_CLEAR : IBUS_ENGINE_PREEDIT_COMMIT);
}

void IMKIBusEngine::deleteSurrounding(const IMKDocumentClient &client, int64_t offset, uint64_t length) {
  // This must still be the text before the deletion, as the offset and length are counted in it.
  const std::u16string &text = client.text();
  // Offsets count from the start of the selection, the same reference IMKDocumentClient uses when
  // it sends them.
  const uint64_t reference = std::min(client.caret(), client.anchor());
  const int64_t from = static_cast<int64_t>(reference) + offset;
  // A start before the known text cannot be counted in characters, so nothing is deleted.
  if (from < 0) return;
  const uint64_t f = static_cast<uint64_t>(from);
  // For "a", U+1F600, "b" with the caret at 4, offset -3 and length 3 start at unit 1: IBus gets
  // offset -2 and length 2.
  gint cpOffset = offset < 0 ? -static_cast<gint>(IMKCodePoints(text, f, reference))
                             : static_cast<gint>(IMKCodePoints(text, reference, f));
  ibus_engine_delete_surrounding_text(m_engine, cpOffset, static_cast<guint>(IMKCodePoints(text, f, f + length)));
}

void IMKIBusEngine::commit(const std::u16string &text) { ibus_engine_commit_text(m_engine, ibusText(text)); }

uint64_t IMKCodePoints(const std::u16string &text, uint64_t from, uint64_t to) {
  // The end is clamped, so a length past the text counts only what is there. from at or beyond to
  // gives 0.
  to = std::min<uint64_t>(to, text.size());
  uint64_t n = 0;
  for (uint64_t i = from; i < to; ++n) {
    size_t units = 1;
    // Passing to as the length keeps the decoder inside the range; a surrogate pair cut by it
    // still counts as one character.
    ZvUTF16Get(text.data(), to, i, &units);
    i += units;
  }
  return n;
}

namespace {

// Keys that type no character, by keysym: their evdev codes.
constexpr std::pair<uint32_t, int> kKeysymEvdev[] = {
    {IBUS_KEY_Return, 28},     {IBUS_KEY_KP_Enter, 96},  {IBUS_KEY_BackSpace, 14}, {IBUS_KEY_Escape, 1},
    {IBUS_KEY_Tab, 15},        {IBUS_KEY_ISO_Left_Tab, 15}, {IBUS_KEY_space, 57},  {IBUS_KEY_Left, 105},
    {IBUS_KEY_Right, 106},     {IBUS_KEY_Up, 103},       {IBUS_KEY_Down, 108},     {IBUS_KEY_Delete, 111},
    {IBUS_KEY_Home, 102},      {IBUS_KEY_End, 107},      {IBUS_KEY_Page_Up, 104},  {IBUS_KEY_Page_Down, 109},
    {IBUS_KEY_F1, 59},         {IBUS_KEY_F2, 60},        {IBUS_KEY_F3, 61},        {IBUS_KEY_F4, 62},
    {IBUS_KEY_F5, 63},         {IBUS_KEY_F6, 64},        {IBUS_KEY_F7, 65},        {IBUS_KEY_F8, 66},
    {IBUS_KEY_F9, 67},         {IBUS_KEY_F10, 68},       {IBUS_KEY_F11, 87},       {IBUS_KEY_F12, 88},
    {IBUS_KEY_Shift_L, 42},    {IBUS_KEY_Shift_R, 54},   {IBUS_KEY_Control_L, 29}, {IBUS_KEY_Control_R, 97},
    {IBUS_KEY_Alt_L, 56},      {IBUS_KEY_Alt_R, 100},    {IBUS_KEY_Meta_L, 56},    {IBUS_KEY_Meta_R, 100},
    {IBUS_KEY_Super_L, 125},   {IBUS_KEY_Super_R, 126},  {IBUS_KEY_Caps_Lock, 58},
    {IBUS_KEY_KP_0, 82},       {IBUS_KEY_KP_1, 79},      {IBUS_KEY_KP_2, 80},      {IBUS_KEY_KP_3, 81},
    {IBUS_KEY_KP_4, 75},       {IBUS_KEY_KP_5, 76},      {IBUS_KEY_KP_6, 77},      {IBUS_KEY_KP_7, 71},
    {IBUS_KEY_KP_8, 72},       {IBUS_KEY_KP_9, 73},      {IBUS_KEY_KP_Decimal, 83}, {IBUS_KEY_KP_Add, 78},
    {IBUS_KEY_KP_Subtract, 74}, {IBUS_KEY_KP_Multiply, 55}, {IBUS_KEY_KP_Divide, 98}, {IBUS_KEY_KP_Equal, 117},
    {IBUS_KEY_Henkan, 92},     {IBUS_KEY_Hiragana_Katakana, 93}, {IBUS_KEY_Muhenkan, 94},
    {IBUS_KEY_Eisu_toggle, 94},
};

// The virtual key that types a character on the standard layout, and whether it takes Shift;
// -1 for a character no key types.
int virtualKeyForCharacter(char16_t c, bool *shift) {
  // Built on the first call and kept. If the layout cannot be loaded then, the map stays empty and
  // later lookups fail as well.
  static const std::map<char16_t, std::pair<uint8_t, bool>> keys = [] {
    std::map<char16_t, std::pair<uint8_t, bool>> m;
    std::shared_ptr<VoKeylayout> layout = VoKeylayout::defaultKeylayout();
    if (!layout || !layout->data()) return m;
    // The order matters: emplace keeps the first entry, so a character both passes give is typed
    // without Shift, and among keys of one pass the lowest code wins.
    for (uint32_t modifiers : {0u, 2u}) {  // none, then Shift
      for (uint16_t vk = 0; vk < 0x80; ++vk) {
        if (vk >= 0x41 && vk <= 0x5C) continue;  // the numeric keypad types through its keysyms
        uint32_t dead = 0;
        size_t n = 0;
        char16_t out[4] = {};
        // Dead keys are switched off, so an accent key gives its character at once. Keys that give
        // no character or more than one UTF-16 unit are left out.
        if (VoUCKeyTranslate(layout->data(), vk, kVoKeyActionDisplay, modifiers, kVoDefaultKeyboardType,
                             kVoKeyTranslateNoDeadKeysMask, &dead, 4, &n, out) == 0 &&
            n == 1)
          m.emplace(out[0], std::make_pair(static_cast<uint8_t>(vk), modifiers != 0));
      }
    }
    return m;
  }();
  auto it = keys.find(c);
  // shift is not written on a miss; the caller has to set it beforehand.
  if (it == keys.end()) return -1;
  *shift = it->second.second;
  return it->second.first;
}

// The virtual key of a keysym alone (a key event without a keycode the evdev table knows).
int virtualKeyForKeysym(uint32_t keyval, bool *shift) {
  *shift = false;
  // The table is tried first, because these keys have no character or, like the keypad digits,
  // share theirs with another key.
  for (const auto &[sym, evdev] : kKeysymEvdev)
    if (sym == keyval) return VoEvdevToVirtualKey(evdev);
  const gunichar c = ibus_keyval_to_unicode(keyval);
  // 0 means the keysym has no character. One above U+FFFF does not fit the map's single unit, so
  // it has no key either.
  return c > 0 && c < 0x10000 ? virtualKeyForCharacter(static_cast<char16_t>(c), shift) : -1;
}

}  // namespace

// Works in three steps: flags and virtual key, then modifier keys as flag changes, then the
// character of other keys. event is written only when the result is true.
bool IMKIBusEventFromKey(uint32_t keyval, uint32_t keycode, uint32_t state, IMKEvent *event) {
  IMKEvent e;
  e.type = (state & IBUS_RELEASE_MASK) ? kIMKKeyUp : kIMKKeyDown;
  uint32_t flags = 0;
  if (state & IBUS_SHIFT_MASK) flags |= kIMKShiftMask;
  if (state & IBUS_LOCK_MASK) flags |= kIMKCapsLockMask;
  if (state & IBUS_CONTROL_MASK) flags |= kIMKControlMask;
  if (state & IBUS_MOD1_MASK) flags |= kIMKOptionMask;
  // Desktops commonly report the Super key as Mod4, so either bit counts as Command.
  if (state & (IBUS_SUPER_MASK | IBUS_MOD4_MASK)) flags |= kIMKCommandMask;
  // On-screen keyboards, remote desktops and synthetic input may send no keycode (or one the
  // table does not know): the keysym alone then names the key, with Shift when it needs it.
  int vk = keycode != 0 ? VoEvdevToVirtualKey(static_cast<int>(keycode)) : -1;
  if (vk < 0) {
    bool shift = false;
    // For keysym A with keycode 0 and no state, the layout names the A key with Shift, and the
    // flag is added though IBus did not report it.
    vk = virtualKeyForKeysym(keyval, &shift);
    if (shift) flags |= kIMKShiftMask;
  }

  // Modifier keys change the flags; the state IBus gives is the one before the key.
  uint32_t modifier = 0;
  switch (keyval) {
    case IBUS_KEY_Shift_L: case IBUS_KEY_Shift_R: modifier = kIMKShiftMask; break;
    case IBUS_KEY_Control_L: case IBUS_KEY_Control_R: modifier = kIMKControlMask; break;
    case IBUS_KEY_Alt_L: case IBUS_KEY_Alt_R: case IBUS_KEY_Meta_L: case IBUS_KEY_Meta_R: modifier = kIMKOptionMask; break;
    case IBUS_KEY_Super_L: case IBUS_KEY_Super_R: modifier = kIMKCommandMask; break;
    case IBUS_KEY_Caps_Lock: modifier = kIMKCapsLockMask; break;
    default: break;
  }
  if (modifier != 0) {
    // Replaces the key-down or key-up type set above; both press and release of a modifier end
    // here, without characters.
    e.type = kIMKFlagsChanged;
    if (modifier == kIMKCapsLockMask) {
      // Caps lock toggles on the press; its release keeps the state.
      if (!(state & IBUS_RELEASE_MASK)) flags ^= kIMKCapsLockMask;
    } else if (state & IBUS_RELEASE_MASK) {
      // The release arrives with its own bit still set, so it is taken out; a press arrives
      // without it and gets it added below.
      flags &= ~modifier;
    } else {
      flags |= modifier;
    }
    e.keyCode = vk >= 0 ? static_cast<uint16_t>(vk) : 0;
    e.modifierFlags = flags;
    *event = e;
    return true;
  }

  // The character IBus gives with the key; keys that type none (arrows, function and editing
  // keys) come without one and are named by their key alone.
  char16_t chr = 0;
  switch (keyval) {
    // Keypad Enter gives the same character as Return; the virtual key still tells them apart.
    case IBUS_KEY_Return: case IBUS_KEY_KP_Enter: chr = u'\r'; break;
    case IBUS_KEY_BackSpace: chr = 0x7F; break;
    case IBUS_KEY_Escape: chr = 0x1B; break;
    case IBUS_KEY_Tab: chr = u'\t'; break;
    // These leave chr at 0, so they depend on a virtual key being found; without one the event is
    // refused below.
    case IBUS_KEY_Up: case IBUS_KEY_Down: case IBUS_KEY_Left: case IBUS_KEY_Right: case IBUS_KEY_Delete:
    case IBUS_KEY_Home: case IBUS_KEY_End: case IBUS_KEY_Page_Up: case IBUS_KEY_Page_Down: break;
    default:
      if (keyval >= IBUS_KEY_F1 && keyval <= IBUS_KEY_F12) break;
      if (gunichar c = ibus_keyval_to_unicode(keyval); c < 0x10000) {
        chr = static_cast<char16_t>(c);
        // Control turns @, letters and their neighbours into control characters: c is 0x63, and
        // 0x63 & 0x1F gives 0x03.
        if (chr != 0 && (flags & kIMKControlMask) && c >= 0x40 && c < 0x80) chr = static_cast<char16_t>(c & 0x1F);
      } else {
        // A character above U+FFFF needs two units and chr holds one, so the key goes back to the
        // client.
        return false;
      }
      break;
  }
  if (vk < 0 && chr == 0) return false;
  // The keysym range also covers keypad Enter and the operators, not just the digits.
  if (keyval >= IBUS_KEY_KP_Space && keyval <= IBUS_KEY_KP_9) flags |= kIMKNumericPadMask;
  // 0xFF marks a character without a known key; it lies outside the codes below 0x80 that the
  // layout scan uses. A kana keysym without a keycode arrives this way, with its character set.
  e.keyCode = vk >= 0 ? static_cast<uint16_t>(vk) : 0xFF;
  e.modifierFlags = flags;
  if (chr) e.characters = std::u16string(1, chr);
  *event = e;
  return true;
}

bool IMKIBusStart(IMKIBusHandlerFactory factory, std::function<void()> disconnected) {
  ibus_init();
  IBusBus *bus = ibus_bus_new();
  // Without a daemon this returns before the globals are touched, so both callbacks are dropped
  // unused.
  if (!ibus_bus_is_connected(bus)) {
    g_object_unref(bus);
    return false;
  }
  // Both are stored before the engine is offered, because the first field created calls gFactory.
  gFactory = std::move(factory);
  gDisconnected = std::move(disconnected);
  g_signal_connect(bus, "disconnected", G_CALLBACK(busDisconnected), nullptr);
  IBusFactory *ibusFactory = ibus_factory_new(ibus_bus_get_connection(bus));
  // Connected before the name is requested, so that a daemon that finds the name can have its
  // engine made at once. The bus and the factory are not released here, since both must outlive
  // this call.
  g_signal_connect(ibusFactory, "create-engine", G_CALLBACK(createEngine), nullptr);
  ibus_bus_request_name(bus, kIMKIBusComponentName, 0);
  return true;
}
