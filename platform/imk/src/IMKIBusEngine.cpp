#include "IMK/IMKIBusEngine.h"

#include "Votra/VoKeylayout.h"

#include <ibus.h>

namespace {

struct ZvIBusEngine {
  IBusEngine parent;
  IMKIBusEngine *owner;
};
struct ZvIBusEngineClass {
  IBusEngineClass parent;
};

IBusEngineClass *gParentClass = nullptr;
IMKIBusHandlerFactory gFactory;
std::function<void()> gDisconnected;
int gEngineSerial = 0;

IMKIBusEngine *ownerOf(IBusEngine *engine) { return reinterpret_cast<ZvIBusEngine *>(engine)->owner; }
IMKIBusHandler *handlerOf(IBusEngine *engine) {
  IMKIBusEngine *owner = ownerOf(engine);
  return owner ? owner->handler() : nullptr;
}

std::u16string utf16(const char *utf8) {
  std::u16string out;
  if (!utf8) return out;
  for (const char *p = utf8; *p;) {
    gunichar c = g_utf8_get_char_validated(p, -1);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      ++p;
      out += u'\uFFFD';
      continue;
    }
    p = g_utf8_next_char(p);
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Code points to UTF-16 units of text.
uint64_t unitsOf(const std::u16string &text, uint64_t codePoints) {
  uint64_t i = 0;
  while (codePoints > 0 && i < text.size()) {
    i += (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size()) ? 2 : 1;
    --codePoints;
  }
  return i;
}

IBusText *ibusText(const std::u16string &text) {
  gchar *utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2 *>(text.data()), static_cast<glong>(text.size()),
                                nullptr, nullptr, nullptr);
  IBusText *t = ibus_text_new_from_string(utf8 ? utf8 : "");
  g_free(utf8);
  return t;
}

gboolean processKeyEvent(IBusEngine *engine, guint keyval, guint keycode, guint state) {
  IMKIBusHandler *h = handlerOf(engine);
  IMKEvent event;
  if (!h || !IMKIBusEventFromKey(keyval, keycode, state, &event)) return FALSE;
  return h->processKeyEvent(event) ? TRUE : FALSE;
}

void focusIn(IBusEngine *engine) {
  if (IMKIBusEngine *owner = ownerOf(engine)) {
    owner->registerProperties();
    // Asks the client for its surrounding text.
    if (owner->capabilities() & IBUS_CAP_SURROUNDING_TEXT) {
      IBusText *text = nullptr;
      guint cursor = 0, anchor = 0;
      ibus_engine_get_surrounding_text(engine, &text, &cursor, &anchor);
    }
    if (owner->handler()) owner->handler()->focusIn();
  }
}

void focusInId(IBusEngine *engine, const gchar *, const gchar *client) {
  if (IMKIBusEngine *owner = ownerOf(engine)) owner->setClientName(client ? client : "");
  focusIn(engine);
}

void focusOut(IBusEngine *engine) {
  if (IMKIBusHandler *h = handlerOf(engine)) h->focusOut();
}
void focusOutId(IBusEngine *engine, const gchar *) { focusOut(engine); }

void reset(IBusEngine *engine) {
  if (IMKIBusHandler *h = handlerOf(engine)) h->reset();
}
void enable(IBusEngine *engine) {
  if (gParentClass->enable) gParentClass->enable(engine);
  if (IMKIBusHandler *h = handlerOf(engine)) h->enable();
}
void disable(IBusEngine *engine) {
  if (IMKIBusHandler *h = handlerOf(engine)) h->disable();
}

void setCursorLocation(IBusEngine *engine, gint x, gint y, gint w, gint h) {
  if (gParentClass->set_cursor_location) gParentClass->set_cursor_location(engine, x, y, w, h);
  if (IMKIBusHandler *handler = handlerOf(engine)) handler->setCursorLocation(x, y, w, h, false);
}

void setCapabilities(IBusEngine *engine, guint caps) {
  if (gParentClass->set_capabilities) gParentClass->set_capabilities(engine, caps);
  if (IMKIBusEngine *owner = ownerOf(engine)) {
    owner->setCapabilities(caps);
    if (!(caps & IBUS_CAP_SURROUNDING_TEXT)) owner->client().clearSurroundingText();
  }
}

void propertyActivate(IBusEngine *engine, const gchar *name, guint state) {
  if (IMKIBusHandler *h = handlerOf(engine)) h->propertyActivate(name ? name : "", state == PROP_STATE_CHECKED);
}

void setSurroundingText(IBusEngine *engine, IBusText *text, guint cursor, guint anchor) {
  if (gParentClass->set_surrounding_text) gParentClass->set_surrounding_text(engine, text, cursor, anchor);
  IMKIBusEngine *owner = ownerOf(engine);
  if (!owner || !text) return;
  const std::u16string t = utf16(ibus_text_get_text(text));
  owner->client().setSurroundingText(t, unitsOf(t, cursor), unitsOf(t, anchor));
}

void destroy(IBusObject *object) {
  auto *self = reinterpret_cast<ZvIBusEngine *>(object);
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
  engineClass->enable = enable;
  engineClass->disable = disable;
  engineClass->set_cursor_location = setCursorLocation;
  engineClass->set_capabilities = setCapabilities;
  engineClass->property_activate = propertyActivate;
  engineClass->set_surrounding_text = setSurroundingText;
  static_cast<IBusObjectClass *>(klass)->destroy = destroy;
}

void instanceInit(GTypeInstance *instance, gpointer) {
  auto *self = reinterpret_cast<ZvIBusEngine *>(instance);
  self->owner = new IMKIBusEngine(&self->parent);
}

GType engineType() {
  static GType type = 0;
  if (type == 0) {
    type = g_type_register_static_simple(IBUS_TYPE_ENGINE, "ZvIBusEngine", sizeof(ZvIBusEngineClass), classInit,
                                         sizeof(ZvIBusEngine), instanceInit, GTypeFlags(0));
  }
  return type;
}

IBusEngine *createEngine(IBusFactory *factory, const gchar *name, gpointer) {
  if (g_strcmp0(name, kIMKIBusEngineName) != 0) return nullptr;
  gchar *path = g_strdup_printf("/org/freedesktop/IBus/Engine/Zorivane2/%d", ++gEngineSerial);
  GObject *object = static_cast<GObject *>(g_object_new(engineType(), "engine-name", name, "object-path", path,
                                                        "connection", ibus_service_get_connection(IBUS_SERVICE(factory)),
                                                        "has-focus-id", TRUE, nullptr));
  g_free(path);
  auto *engine = reinterpret_cast<IBusEngine *>(object);
  if (IMKIBusEngine *owner = ownerOf(engine); owner && gFactory) owner->attach(gFactory(owner));
  return engine;
}

void busDisconnected(IBusBus *, gpointer) {
  if (gDisconnected) gDisconnected();
}

IBusProperty *makeProperty(const IMKIBusProperty &p) {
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
  return ibus_property_new(p.key.c_str(), type, ibus_text_new_from_string(p.label.c_str()), nullptr,
                           ibus_text_new_from_string(p.label.c_str()), p.sensitive, TRUE,
                           p.checked ? PROP_STATE_CHECKED : PROP_STATE_UNCHECKED, children);
}

const IMKIBusProperty *findProperty(const std::vector<IMKIBusProperty> &list, const std::string &key) {
  for (const IMKIBusProperty &p : list) {
    if (p.key == key) return &p;
    if (const IMKIBusProperty *c = findProperty(p.children, key)) return c;
  }
  return nullptr;
}

IMKIBusProperty *findProperty(std::vector<IMKIBusProperty> &list, const std::string &key) {
  return const_cast<IMKIBusProperty *>(findProperty(static_cast<const std::vector<IMKIBusProperty> &>(list), key));
}

}  // namespace

IMKIBusEngine::IMKIBusEngine(IBusEngine *engine) : m_engine(engine) {}
IMKIBusEngine::~IMKIBusEngine() { m_handler.reset(); }

void IMKIBusEngine::setProperties(const std::vector<IMKIBusProperty> &properties) {
  m_properties = properties;
  registerProperties();
}

void IMKIBusEngine::registerProperties() {
  IBusPropList *list = ibus_prop_list_new();
  for (const IMKIBusProperty &p : m_properties) ibus_prop_list_append(list, makeProperty(p));
  ibus_engine_register_properties(m_engine, list);
}

void IMKIBusEngine::setPropertyChecked(const std::string &key, bool checked) {
  IMKIBusProperty *p = findProperty(m_properties, key);
  if (!p || p->checked == checked) return;
  p->checked = checked;
  IBusProperty *prop = makeProperty(*p);
  g_object_ref_sink(prop);
  ibus_engine_update_property(m_engine, prop);
  g_object_unref(prop);
}

void IMKIBusEngine::preeditChanged(const std::u16string &text, const std::vector<IMKClauseMark> &marks,
                                   uint64_t caret) {
  IBusText *t = ibusText(text);
  for (const IMKClauseMark &m : marks) {
    const guint start = static_cast<guint>(IMKCodePoints(text, 0, m.location));
    const guint end = static_cast<guint>(IMKCodePoints(text, 0, m.location + m.length));
    if (m.style == 5) {
      ibus_text_append_attribute(t, IBUS_ATTR_TYPE_UNDERLINE, IBUS_ATTR_UNDERLINE_DOUBLE, start, end);
      ibus_text_append_attribute(t, IBUS_ATTR_TYPE_BACKGROUND, 0xB4D5FF, start, end);
    } else if (m.style != 0) {
      ibus_text_append_attribute(t, IBUS_ATTR_TYPE_UNDERLINE, IBUS_ATTR_UNDERLINE_SINGLE, start, end);
    }
  }
  const guint cursor = static_cast<guint>(IMKCodePoints(text, 0, caret));
  ibus_engine_update_preedit_text_with_mode(m_engine, t, cursor, text.empty() ? FALSE : TRUE,
                                            IBUS_ENGINE_PREEDIT_CLEAR);
}

void IMKIBusEngine::deleteSurrounding(int64_t offset, uint64_t length) {
  const std::u16string &text = m_client.text();
  const uint64_t reference = std::min(m_client.caret(), m_client.anchor());
  const int64_t from = static_cast<int64_t>(reference) + offset;
  if (from < 0) return;
  const uint64_t f = static_cast<uint64_t>(from);
  gint cpOffset = offset < 0 ? -static_cast<gint>(IMKCodePoints(text, f, reference))
                             : static_cast<gint>(IMKCodePoints(text, reference, f));
  ibus_engine_delete_surrounding_text(m_engine, cpOffset, static_cast<guint>(IMKCodePoints(text, f, f + length)));
}

void IMKIBusEngine::commit(const std::u16string &text) { ibus_engine_commit_text(m_engine, ibusText(text)); }

uint64_t IMKCodePoints(const std::u16string &text, uint64_t from, uint64_t to) {
  to = std::min<uint64_t>(to, text.size());
  uint64_t n = 0;
  for (uint64_t i = from; i < to; ++i, ++n)
    if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < to) ++i;
  return n;
}

bool IMKIBusEventFromKey(uint32_t keyval, uint32_t keycode, uint32_t state, IMKEvent *event) {
  IMKEvent e;
  e.type = (state & IBUS_RELEASE_MASK) ? kIMKKeyUp : kIMKKeyDown;
  uint32_t flags = 0;
  if (state & IBUS_SHIFT_MASK) flags |= kIMKShiftMask;
  if (state & IBUS_LOCK_MASK) flags |= kIMKCapsLockMask;
  if (state & IBUS_CONTROL_MASK) flags |= kIMKControlMask;
  if (state & IBUS_MOD1_MASK) flags |= kIMKOptionMask;
  if (state & (IBUS_SUPER_MASK | IBUS_MOD4_MASK)) flags |= kIMKCommandMask;
  const int vk = VoEvdevToVirtualKey(static_cast<int>(keycode));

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
    e.type = kIMKFlagsChanged;
    if (modifier == kIMKCapsLockMask) {
      // Caps lock toggles on the press; its release keeps the state.
      if (!(state & IBUS_RELEASE_MASK)) flags ^= kIMKCapsLockMask;
    } else if (state & IBUS_RELEASE_MASK) {
      flags &= ~modifier;
    } else {
      flags |= modifier;
    }
    e.keyCode = vk >= 0 ? static_cast<uint16_t>(vk) : 0;
    e.modifierFlags = flags;
    *event = e;
    return true;
  }

  char16_t chr = 0;
  switch (keyval) {
    case IBUS_KEY_Return: case IBUS_KEY_KP_Enter: chr = u'\r'; break;
    case IBUS_KEY_BackSpace: chr = 0x7F; break;
    case IBUS_KEY_Escape: chr = 0x1B; break;
    case IBUS_KEY_Tab: chr = u'\t'; break;
    case IBUS_KEY_Up: chr = 0xF700; break;
    case IBUS_KEY_Down: chr = 0xF701; break;
    case IBUS_KEY_Left: chr = 0xF702; break;
    case IBUS_KEY_Right: chr = 0xF703; break;
    case IBUS_KEY_Delete: chr = 0xF728; break;
    case IBUS_KEY_Home: chr = 0xF729; break;
    case IBUS_KEY_End: chr = 0xF72B; break;
    case IBUS_KEY_Page_Up: chr = 0xF72C; break;
    case IBUS_KEY_Page_Down: chr = 0xF72D; break;
    default:
      if (keyval >= IBUS_KEY_F1 && keyval <= IBUS_KEY_F12) {
        chr = static_cast<char16_t>(0xF704 + (keyval - IBUS_KEY_F1));
      } else {
        gunichar c = ibus_keyval_to_unicode(keyval);
        if (c >= 0x10000) return false;
        chr = static_cast<char16_t>(c);
        if (chr != 0 && (flags & kIMKControlMask) && c >= 0x40 && c < 0x80) chr = static_cast<char16_t>(c & 0x1F);
      }
      break;
  }
  if (vk < 0 && chr == 0) return false;
  if (keyval >= IBUS_KEY_KP_Space && keyval <= IBUS_KEY_KP_9) flags |= kIMKNumericPadMask;
  e.keyCode = vk >= 0 ? static_cast<uint16_t>(vk) : 0xFF;
  e.modifierFlags = flags;
  if (chr) e.characters = std::u16string(1, chr);
  *event = e;
  return true;
}

bool IMKIBusStart(IMKIBusHandlerFactory factory, std::function<void()> disconnected) {
  ibus_init();
  IBusBus *bus = ibus_bus_new();
  if (!ibus_bus_is_connected(bus)) {
    g_object_unref(bus);
    return false;
  }
  gFactory = std::move(factory);
  gDisconnected = std::move(disconnected);
  g_signal_connect(bus, "disconnected", G_CALLBACK(busDisconnected), nullptr);
  IBusFactory *ibusFactory = ibus_factory_new(ibus_bus_get_connection(bus));
  g_signal_connect(ibusFactory, "create-engine", G_CALLBACK(createEngine), nullptr);
  ibus_bus_request_name(bus, kIMKIBusComponentName, 0);
  return true;
}
