#include "ZvIBusMain.h"
#include "ZvFocusOwner.h"
#include "VoNotifier.h"
#include "VoRemoteInputServer.h"
#include "VoSessionServicesImpl.h"
#include "VoLaunch.h"
#include "VoSessionTools.h"
#include "VoUpdateChecker.h"
#include "VoUserNotificationServer.h"

#include "IMK/IMKIBusEngine.h"
#include "InputMethodDelegateApp.h"
#include "VoCandCell.h"
#include "VoCandWindows.h"
#include "VoInputMenu.h"
#include "VoPanels.h"
#include "QELRPC.h"
#include "Votra/VoFileDefaults.h"
#include "ZvPlist.h"
#include "VoScrollCand.h"
#include "VoSmartRireki.h"
#include "VoSessionCandWindows.h"
#include "VoSessionController.h"
#include "ZvAppCommands.h"
#include "ZvAppHost.h"
#include "ZvAppKit.h"
#include "ZvGLibRunLoop.h"
#include "ZvLogindMonitor.h"
#include "ZvLog.h"
#include "ZvQtBackend.h"
#include "ZvRunLoop.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

constexpr const char *kTag = "Zorivane2";
constexpr uint32_t kInputModeTag = 0x696D696D;

// The mode panel of the windows layer, as the delegate drives it.
class ModePanel : public InputMethodModePanel {
 public:
  void setMode(uint8_t mode) override { m_panel.setMode(mode); }
  void setHandWriting(bool on) override { m_panel.setHandWriting(on); }
  void setPrivateOn(bool on) override { m_panel.setPrivateOn(on); }
  void displayOnScreen(const std::optional<IMKRect> &screen) override {
    ZvScreen s = ZvScreen::mainScreen();
    if (screen) s.frame = s.visibleFrame = ZvRect(screen->origin.x, screen->origin.y, screen->width, screen->height);
    m_panel.displayOnScreen(s);
  }

 private:
  VoInputModePanel m_panel;
};

struct App {
  ZvAppHost host;
  VoInputMenu inputMenu;
  std::unique_ptr<ZvQtBackend> backend;
  std::unique_ptr<VoCandPalette> palette;
  std::unique_ptr<VoCandPaletteDelegate> windows;
  std::unique_ptr<ModePanel> modePanel;
  std::unique_ptr<InputMethodDelegateApp> delegate;
};
App *gApp = nullptr;

// The mode's name and, when it has one, its shortcut ("ひらがな (⌃J)").
std::string modeLabel(uint8_t mode) {
  const std::string id = VoInputModeToTSMInputMode(mode);
  std::string name = VoLocalizedUTF8("InfoPlist", id);
  if (name.empty()) name = id;
  if (!gApp) return name;
  const ZvPlistValue *list = gApp->inputMenu.modes().get(kTSInputModeListKey);
  const ZvPlistValue *entry = list ? list->get(id) : nullptr;
  const ZvPlistValue *key = entry ? entry->get(kTSInputModeKeyEquivalentKey) : nullptr;
  if (!key || !key->stringValue() || key->stringValue()->empty()) return name;
  int64_t carbon = 0;
  if (const ZvPlistValue *m = entry->get(kTSInputModeKeyEquivalentModifiersKey); m && m->stringValue())
    carbon = std::atoll(m->stringValue()->c_str());
  std::string shortcut;
  if (carbon & 0x1000) shortcut += "Ctrl+";
  if (carbon & 0x800) shortcut += "Alt+";
  if (carbon & 0x200) shortcut += "Shift+";
  std::string k = *key->stringValue();
  if (k == " ") k = "Space";
  return name + " (" + shortcut + k + ")";
}

VoInputMenuState menuState() {
  VoInputMenuState state;
  if (VoSessionController *c = gApp && gApp->delegate ? gApp->delegate->currentController() : nullptr) {
    state.hasController = true;
    state.keyboardType = c->targetClient() ? c->keyboardType(c->targetClient()) : 0;
    state.systemMode = VoSessionController::inputMode().systemMode;
    state.temporaryMode = VoSessionController::inputMode().temporaryMode;
  }
  return state;
}

ZvPlistValue readPlist(const std::string &name) {
  ZvPlistValue value;
  if (!ZvPlistReadFile(VoFileDefaults::standardDataPath() + "/" + name, &value))
    ZvLog(ZvLogWarning, kTag, "cannot read %s", name.c_str());
  return value;
}

// With $ZV_IBUS_TRACE_DIR set, the frame and grab of the candidate window shown (any
// session's), or "hidden" when none is, go there after every event (tests).
void traceCandWindow() {
  const char *dir = getenv("ZV_IBUS_TRACE_DIR");
  if (!dir || !*dir || !gApp || !gApp->backend || !gApp->palette) return;
  QCoreApplication::processEvents();
  VoCandWindowController *shown = nullptr;
  for (auto [list, window] : {std::pair{kVoCandListEngine, kVoCandWindowScroll},
                              std::pair{kVoCandListEngine, kVoCandWindowHoriz},
                              std::pair{kVoCandListSmartRireki, kVoCandWindowScroll}}) {
    VoCandWindowController *c = gApp->palette->controllerForType(list, window);
    if (c && c->window() && c->window()->isVisible()) shown = c;
  }
  const std::string base = std::string(dir) + "/candwindow";
  FILE *file = fopen((base + ".txt").c_str(), "w");
  if (!file) return;
  if (!shown) {
    fprintf(file, "hidden\n");
    fclose(file);
    return;
  }
  const ZvRect f = shown->window()->frame();
  fprintf(file, "%g %g %g %g %g\n", f.origin.x, f.origin.y, f.size.width, f.size.height,
          gApp->host.screen.origin.y + gApp->host.screen.height);
  fclose(file);
  if (QWidget *widget = gApp->backend->widgetFor(shown->window()))
    widget->grab().save(QString::fromStdString(base + ".png"), "PNG");
}

class IBusSession;
IBusSession *gLastFocused = nullptr;  // the session of the last field focused that is no palette's

// Whether the keyboard focus is in a window of our palette server or handwriting program.
bool FocusIsOnAPalette() {
  const pid_t pid = ZvFocusOwnerPid();
  for (const char *id : {kVoTilehostIdentifier, kVoHandWritingIdentifier})
    if (ZvProcessRuns(pid, VoLaunch::pathForBundleIdentifier(id))) return true;
  return false;
}

// The session controller of one field (input context).
class IBusSession : public IMKIBusHandler {
 public:
  IBusSession(IMKIBusEngine *engine, IMKIBusField *field)
      : m_engine(engine), m_field(field), m_session(&gApp->host, gApp->delegate.get(), &field->client()) {}
  ~IBusSession() override {
    if (gLastFocused == this) gLastFocused = nullptr;
    gApp->delegate->invalidateController(&m_session);
  }

  bool processKeyEvent(const IMKEvent &event) override {
    settleKeptComposition();
    IMKEvent e = event;
    e.timestamp = gApp->host.currentEventTime();
    if (e.type == kIMKFlagsChanged) gApp->host.capsLock = (e.modifierFlags & kIMKCapsLockMask) != 0;
    // Only the events the session asks for (key downs and modifier changes); releases go on.
    if (!(m_session.recognizedEvents(&client()) & (1u << e.type))) return false;
    bool handled = m_session.handleEvent(&e, &client());
    showOutput();
    traceCandWindow();
    return handled;
  }
  void focusIn() override {
    // A palette's own field (the postal palette's search field) is no target of the palettes.
    if (!FocusIsOnAPalette()) {
      if (gLastFocused && gLastFocused != this) gLastFocused->m_field->dropHeldCommits();
      gLastFocused = this;
    }
    if (!m_field->clientName().empty()) client().setIdentifier(m_field->clientName());
    m_engine->setProperties(properties());
    m_session.activateServer(&client());
    // A composition kept while the field was away: the client may have committed its copy
    // meanwhile (its reset then reached no engine). Its text, which it gives on each focus-in,
    // tells; one that gives none has it shown again at once.
    if (m_kept) {
      m_awaitingText = m_field->givesSurroundingText();
      if (!m_awaitingText) settleKeptComposition();
    }
    traceCandWindow();
  }
  void focusOut() override {
    ZvLog(ZvLogInfo, kTag, "focus out");
    // IBus committed the preedit to this field: the composition ends here (learnt as a
    // commit), its windows close, nothing reaches the field that has the focus now. A client
    // that commits the preedit itself does so (and resets) when one of its widgets takes the
    // focus from another, or drops its copy when the program loses the focus: the composition
    // is kept for the field's return, with the field's text as it stood.
    m_awaitingText = false;
    m_kept.reset();
    if (!m_field->clientCommitsPreedit()) {
      m_session.commitComposition(&client());
    } else if (!client().markedText().empty()) {
      const uint64_t from = std::min(client().caret(), client().anchor());
      const uint64_t to = std::max(client().caret(), client().anchor());
      m_kept = client().text().substr(0, from) + client().markedText() + client().text().substr(to);
    }
    m_session.deactivateServer(&client());
    m_session.takeOutput();
    traceCandWindow();
  }
  void reset() override {
    ZvLog(ZvLogInfo, kTag, "reset");
    settleKeptComposition();
    m_session.commitComposition(&client());
    showOutput();
  }
  void surroundingTextChanged() override {
    if (m_awaitingText) settleKeptComposition();
  }
  void propertyActivate(const std::string &key, bool checked) override {
    settleKeptComposition();
    if (key.rfind("mode.", 0) == 0) {
      if (!checked) return;
      uint8_t mode = static_cast<uint8_t>(std::atoi(key.c_str() + 5));
      m_session.setValueForTag(VoInputModeToTSMInputMode(mode), kInputModeTag, &client());
      showOutput();
    } else if (key.rfind("menu.", 0) == 0) {
      VoCommandCode tag = static_cast<VoCommandCode>(std::strtoul(key.c_str() + 5, nullptr, 10));
      for (const VoMenuItem &item : m_session.menu()) {
        if (item.tag == tag && item.hasAction) {
          m_session.performMenuAction(&item, &client());
          showOutput();
          break;
        }
      }
    }
  }
  void setCursorLocation(int x, int y, int w, int h, bool) override {
    // IBus gives y downwards from the top of the screen; the windows count upwards.
    const double top = gApp->host.screen.origin.y + gApp->host.screen.height;
    client().setCaretRect(IMKRect{{double(x), top - double(y + h)}, double(std::max(w, 1)), double(std::max(h, 1))});
  }

 private:
  std::vector<IMKIBusProperty> properties() {
    IMKIBusProperty modes;
    modes.key = "InputMode";
    modes.label = modeLabel(VoSessionController::inputMode().systemMode);
    modes.type = IMKIBusProperty::Menu;
    for (uint8_t m = 0; m < 7; ++m) {
      IMKIBusProperty p;
      p.key = "mode." + std::to_string(m);
      p.label = modeLabel(m);
      p.type = IMKIBusProperty::Radio;
      p.checked = m == VoSessionController::inputMode().systemMode;
      modes.children.push_back(p);
    }
    std::vector<IMKIBusProperty> list{modes};
    IMKIBusProperty menu;
    menu.key = "InputMenu";
    menu.label = "Zorivane2";
    menu.type = IMKIBusProperty::Menu;
    for (const VoMenuItem &item : m_session.menu()) {
      IMKIBusProperty p;
      if (item.title == "-" || item.title.empty()) {
        p.type = IMKIBusProperty::Separator;
        p.key = "separator." + std::to_string(menu.children.size());
      } else {
        p.key = "menu." + std::to_string(item.tag);
        p.label = item.title;
        p.sensitive = item.hasAction;
        p.checked = item.ticked;
      }
      menu.children.push_back(p);
    }
    if (!menu.children.empty()) list.push_back(menu);
    return list;
  }
  // What the session answered beyond the text its front end gave the field: the mode.
  void showOutput() {
    const uint8_t mode = m_session.takeOutput().mode;
    if (mode == m_shownMode) return;
    if (m_shownMode < 7) m_engine->setPropertyChecked("mode." + std::to_string(m_shownMode), false);
    if (mode < 7) m_engine->setPropertyChecked("mode." + std::to_string(mode), true);
    m_shownMode = mode;
  }

  IMKDocumentClient &client() { return m_field->client(); }

  // The composition kept over the field's absence: when the field's text is what it was with
  // the preedit committed, the client committed its copy and the composition ends there
  // (learnt as a commit, nothing sent); otherwise it is shown again.
  void settleKeptComposition() {
    m_awaitingText = false;
    if (!m_kept) return;
    const bool committedByClient = client().text() == *m_kept;
    m_kept.reset();
    if (committedByClient) {
      // The field's text stays the client's (it holds the commit already).
      const std::u16string text = client().text();
      const uint64_t caret = client().caret(), anchor = client().anchor();
      const bool muted = m_field->isMuted();
      m_field->setMuted(true);
      m_session.commitComposition(&client());
      m_field->setMuted(muted);
      client().setSurroundingText(text, caret, anchor);
    } else {
      m_session.updateActiveInputArea(&client());
    }
    showOutput();
  }

 public:
  // The session that text from a palette goes to: the current one, unless that is a palette's
  // own field or none is current (a palette window took the keyboard from the field, as the
  // postal palette's search field does, and is giving it back as it sends): then the session
  // of the field that had it last, which gets the text when it has the focus again (IBus
  // gives a field out of focus nothing).
  static VoSessionController *remoteTarget(VoSessionController *current) {
    if (!gLastFocused || current == &gLastFocused->m_session) return current;
    gLastFocused->m_field->holdCommits();
    return &gLastFocused->m_session;
  }

 private:
  IMKIBusEngine *m_engine;
  IMKIBusField *m_field;
  VoSessionController m_session;
  uint8_t m_shownMode = 0;
  // The field's text with the preedit committed, while a composition is kept over its absence.
  std::optional<std::u16string> m_kept;
  bool m_awaitingText = false;  // focused again, the client's text not yet given
};

}  // namespace

int ZvIBusMain(int argc, char **argv) {
  // The daemon gives its engines no stderr: with a trace folder the diagnostics go there.
  if (const char *dir = getenv("ZV_IBUS_TRACE_DIR"); dir && *dir) {
    if (freopen((std::string(dir) + "/engine.log").c_str(), "a", stderr)) {
      setvbuf(stderr, nullptr, _IONBF, 0);  // every line, also when the engine is killed
    }
  }
  // Qt's own dispatcher: GLib's main context is iterated by our loop only.
  setenv("QT_NO_GLIB", "1", 1);
  QApplication qt(argc, argv);
  App app;
  gApp = &app;
  app.backend = std::make_unique<ZvQtBackend>();
  if (!ZvScreen::screens().empty()) {
    ZvRect f = ZvScreen::mainScreen().frame;
    app.host.screen = IMKRect{{f.origin.x, f.origin.y}, f.size.width, f.size.height};
  }
  app.palette = std::make_unique<VoCandPalette>();
  app.palette->setScrollCandController(std::make_unique<VoScrollCandController>());
  app.palette->setSmartRirekiController(std::make_unique<VoSmartRirekiController>());
  app.windows = std::make_unique<VoCandPaletteDelegate>(app.palette.get());

  app.modePanel = std::make_unique<ModePanel>();
  // A refused key rings the display's bell (noted in the trace folder for tests).
  app.host.onBeep = [] {
    QApplication::beep();
    if (const char *dir = getenv("ZV_IBUS_TRACE_DIR"); dir && *dir) {
      if (FILE *file = fopen((std::string(dir) + "/beeps.txt").c_str(), "a")) {
        fputs("beep\n", file);
        fclose(file);
      }
    }
  };

  // The companion services: palettes, handwriting and tools for the sessions, the remote-input
  // server, the notice relay and the update check. They outlive the run loop below.
  VoSessionServicesImpl services;
  VoSessionServices::setShared(&services);
  VoRemoteInputServer remoteInput;
  VoFreedesktopNotifier notifier;
  std::unique_ptr<VoUpdateChecker> updateChecker;

  InputMethodDelegateHooks hooks;
  hooks.host = &app.host;
  hooks.makeConnection = [&remoteInput, &app] {
    remoteInput.start([&app]() -> VoSessionController * {
      VoSessionController *current = app.delegate ? app.delegate->currentController() : nullptr;
      return IBusSession::remoteTarget(current);
    });
  };
  // The relay on the desktop's notification server; the set-up notice may come first.
  bool relayStarted = false;
  auto startRelay = [&notifier, &relayStarted] {
    if (relayStarted) return;
    relayStarted = true;
    if (notifier.isAvailable()) VoNotifier::setDefaultNotifier(&notifier);
    VoUserNotificationServer::sharedInstance();
  };
  hooks.startNotificationRelay = startRelay;
  ZvCloudSetupNotice cloudNotice;
  hooks.cloudSetupNotice = [&cloudNotice, startRelay] {
    startRelay();
    cloudNotice.run();
  };
  hooks.learningNotice = [startRelay](bool shown) {
    startRelay();
    ZvLearningNotice(shown);
  };
  hooks.showHelp = [&app] {
    std::string url = ZvHelpPageURL();
    if (url.empty() || !ZvOpenURL(url)) app.host.beep();
  };
  std::unique_ptr<ZvAboutWindow> about;
  hooks.showAbout = [&about] {
    if (!about) {
      std::map<std::string, std::string> bundleInfo;
      ZvPlistValue info = readPlist("Info.plist");
      for (const char *key : {"CFBundleName", "CFBundleShortVersionString", "CFBundleVersion", "NSHumanReadableCopyright"})
        if (const ZvPlistValue *v = info.get(key); v && v->stringValue()) bundleInfo[key] = *v->stringValue();
      about = std::make_unique<ZvAboutWindow>(std::move(bundleInfo));
    }
    return about->show();
  };
  hooks.scheduleAutoCheck = [&updateChecker] {
    if (!updateChecker) updateChecker = std::make_unique<VoUpdateChecker>();
    updateChecker->scheduleAutoCheck();
  };
  hooks.suspendAutoCheck = [&updateChecker] {
    if (updateChecker) updateChecker->suspendAutoCheck();
  };
  hooks.resumeAutoCheck = [&updateChecker] {
    if (updateChecker) updateChecker->resumeAutoCheck();
  };
  hooks.modePanel = app.modePanel.get();
  hooks.candController = [&app](VoCandListType list, VoCandWindowType window) {
    return app.windows->candControllerForCandType(list, window);
  };
  hooks.shortCutMenuHost = [&app] { return app.windows->shortCutMenuHost(); };
  hooks.updateMenu = [&app](const _VoPrefRec *p) { app.inputMenu.updateMenu(p, menuState()); };
  hooks.updateModes = [&app](const _VoPrefRec *p) { app.inputMenu.updateModes(p, menuState()); };
  hooks.inputMenu = [&app] {
    std::vector<VoMenuItem> items;
    for (const VoInputMenuItem &i : app.inputMenu.menu()) {
      VoMenuItem item;
      item.tag = i.tag;
      item.title = i.separator ? "-" : ZvPlistUTF8(i.title);
      items.push_back(item);
    }
    return items;
  };
  app.delegate = std::make_unique<InputMethodDelegateApp>(std::move(hooks));
  app.delegate->applicationWillFinishLaunching();
  ZvNotificationCenter::defaultCenter().addObserver(&app, kQELRPCInvalidationNotification, nullptr,
                                                    [](const ZvNotification &) {
                                                      ZvLog(ZvLogInfo, kTag, "engine server port invalidated");
                                                    });
  // The input menu and the mode list, from the bundle's resources.
  ZvPlistValue menuResource = readPlist("InputMenu.plist");
  ZvPlistValue info = readPlist("Info.plist");
  app.inputMenu.loadMenu(&menuResource, [](const std::string &key) { return VoLocalizedString("InfoPlist", key); },
                         nullptr, menuState());
  app.inputMenu.loadModes(info.get("ComponentInputModeDict"), nullptr, menuState());

  bool started = IMKIBusStart([](IMKIBusEngine *engine, IMKIBusField *field) {
                                return std::make_unique<IBusSession>(engine, field);
                              },
                              [] { ZvGLibRunLoop::stop(); });
  if (!started) {
    ZvLog(ZvLogError, kTag, "no IBus daemon");
    gApp = nullptr;
    return 1;
  }
  ZvLogindMonitor logind;
  InputMethodDelegateApp *delegate = app.delegate.get();
  logind.start(nullptr, {[delegate] { delegate->workspaceWillSleep(); }, [delegate] { delegate->workspaceDidWake(); },
                         [delegate] { delegate->workspaceSessionDidBecomeActive(); },
                         [delegate] { delegate->workspaceSessionDidResignActive(); }});
  ZvGLibRunLoop::run();
  logind.stop();
  app.delegate->applicationWillTerminate();
  ZvNotificationCenter::defaultCenter().removeObserver(&app);
  remoteInput.stop();
  updateChecker.reset();
  VoUserNotificationServer::destroySharedInstance();
  VoNotifier::setDefaultNotifier(nullptr);
  VoSessionServices::setShared(nullptr);
  gApp = nullptr;
  return 0;
}
