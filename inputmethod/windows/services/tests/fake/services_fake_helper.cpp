// Stand-in companion programs for the services' tests, chosen by the name the program runs
// under: fake-tilehost, fake-handwriting, fake-hang, fake-lemmary, fake-tool, fake-remote,
// fake-notifyd.
// Each appends what it receives to "$ZORIVANE2_HOME/<name>.log", one line per call, the
// first line being "pid <n>". fake-notifyd serves org.freedesktop.Notifications on the
// session bus.
#include "ZvDistributedNotification.h"
#include "VoRemoteInput.h"
#include "ZvIpcObject.h"
#include "ZvPlist.h"

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Held by log() across open, write and close, so lines from two threads of this process cannot
// mix. main() sets the path once, before the first log(), without taking the lock.
std::mutex g_logPathLock;
std::string g_logPath;

// Turns a plist value into the text the tests compare literally: {"Hyoki": "x"} gives
// "{Hyoki=x;}", the array ["a", "b"] gives "{a,b,}". Empty containers, and values that no branch
// here recognises, give "{}".
std::string describe(const ZvPlistValue &v) {
  if (v.isNull()) return "nil";
  if (const std::string *s = v.stringValue()) return *s;
  // Tested before numberValue(), so a boolean is logged as YES or NO whatever that call would make
  // of it.
  if (v.type() == ZvPlistValue::Type::Boolean) return v == ZvPlistValue::boolean(true) ? "YES" : "NO";
  double d = 0;
  if (v.numberValue(&d)) {
    char b[64];
    // %g keeps six significant digits: 25 is logged as "25", 1234567 as "1.23457e+06".
    std::snprintf(b, sizeof b, "%g", d);
    return b;
  }
  std::string out = "{";
  if (const auto *dict = v.dictionaryValue())
    for (const auto &[k, x] : *dict) out += k + "=" + describe(x) + ";";
  if (const auto *array = v.arrayValue())
    for (const auto &x : *array) out += describe(x) + ",";
  return out + "}";
}

// Opens and closes the file for each line, so a test polling it from another process sees the line
// as soon as this returns. If the file cannot be opened, the line is dropped silently.
void log(const std::string &line) {
  std::lock_guard<std::mutex> lock(g_logPathLock);
  if (FILE *f = std::fopen(g_logPath.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

void logCall(const std::string &selector, const ZvPlistValue::Array &args) {
  std::string line = selector;
  for (const auto &a : args) line += " " + describe(a);
  log(line);
}

int envInt(const char *name, int fallback) {
  const char *v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// Keeps main() from returning, so its local server object stays alive. The process then runs until
// a signal ends it, even when registration failed.
[[noreturn]] void idle() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// A notification server on the session bus: logs Notify and CloseNotification; a notice
// whose body is "click" is clicked at once (ActionInvoked "default").
int notifyd() {
  // GDBus checks each call against this description before the handler sees it, so the handler can
  // unpack Notify's arguments without testing their types.
  static const char *xml =
      "<node><interface name='org.freedesktop.Notifications'>"
      "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
      "<arg type='u' direction='out'/></method>"
      "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
      "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
      "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
      "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
      "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
      "</interface></node>";
  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(xml, nullptr);
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus || !node) return 1;
  static GDBusInterfaceVTable vtable = {
      [](GDBusConnection *c, const gchar *, const gchar *, const gchar *, const gchar *method, GVariant *params,
         GDBusMethodInvocation *call, gpointer) {
        // Starts at 1 because the protocol does not allow 0 as a notice id. The replaces argument
        // is not used, so each Notify takes a new id. The handler runs from the main loop, one
        // call at a time, so the counter needs no lock.
        static guint32 next = 1;
        std::string m = method;
        if (m == "Notify") {
          const gchar *app, *icon, *summary, *body;
          guint32 replaces;
          GVariantIter *actions, *hints;
          gint32 timeout;
          // The &s strings point into params and must not be freed; the two iterators are
          // allocated by this call and are freed below.
          g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                        &timeout);
          std::string line = std::string("Notify ") + summary + " | " + body + " |";
          const gchar *a;
          while (g_variant_iter_next(actions, "&s", &a)) line += std::string(" ") + a;
          g_variant_iter_free(actions);
          g_variant_iter_free(hints);
          guint32 id = next++;
          log(line);
          // The reply goes out before ActionInvoked, so the sender receives the id ahead of the
          // signal that names it.
          g_dbus_method_invocation_return_value(call, g_variant_new("(u)", id));
          if (std::string(body) == "click")
            g_dbus_connection_emit_signal(c, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                          "ActionInvoked", g_variant_new("(us)", id, "default"), nullptr);
        } else if (m == "CloseNotification") {
          guint32 id = 0;
          g_variant_get(params, "(u)", &id);
          log("CloseNotification " + std::to_string(id));
          g_dbus_method_invocation_return_value(call, nullptr);
          g_dbus_connection_emit_signal(c, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                        "NotificationClosed", g_variant_new("(uu)", id, 3u), nullptr);
        } else {
          // The description declares three methods and GDBus rejects others, so only
          // GetServerInformation comes here.
          g_dbus_method_invocation_return_value(call, g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
        }
      },
      nullptr, nullptr, {}};
  // The object is exported before the name is requested, so a client that sees the name finds the
  // interface behind it.
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  // "registered" is logged when the bus grants the name, not when it is requested; FreedesktopBus
  // waits for that line before its first Notify.
  g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                               [](GDBusConnection *, const gchar *, gpointer) { log("registered"); }, nullptr, nullptr,
                               nullptr);
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string name = argv[0];
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole name is kept;
  // "/x/bin/fake-tool" gives "fake-tool".
  name = name.substr(name.rfind('/') + 1);
  const char *home = std::getenv("ZORIVANE2_HOME");
  g_logPath = std::string(home ? home : "/tmp") + "/" + name + ".log";
  log("pid " + std::to_string(getpid()));
  const int delay = envInt("FAKE_REGISTER_DELAY_MS", 300);

  if (name == "fake-tool") {
    std::string line = "argv";
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    log(line);
    return 0;
  }
  if (name == "fake-remote") {
    ZvIpcObjectClient client;
    if (!client.connect(kVoRemoteInputSessionServerPortName, kVoRemoteInputSessionServerProtocol)) {
      log("refused");
      return 1;
    }
    std::optional<ZvPlistValue> id = client.call("clientIdentifier");
    log("clientIdentifier " + (id ? describe(*id) : std::string("failed")));
    for (int i = 1; i < argc; ++i) client.send("inputText:", {ZvPlistValue::string(argv[i])});
    std::optional<ZvPlistValue> u = client.call("supportsUnicode");  // after the texts: they are handled first
    log("supportsUnicode " + (u ? describe(*u) : std::string("failed")));
    return 0;
  }

  if (name == "fake-notifyd") return notifyd();

  // Only the IPC servers below wait. The pid line is already in the log, so for this time a caller
  // meets a program that runs but does not answer yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  ZvIpcObjectServer server;
  bool ok = false;
  if (name == "fake-tilehost") {
    ok = server.start("jp.pellavorni.Zorivane2.Tilehost.port", "VoTilehost",
                      [](const std::string &s, const ZvPlistValue::Array &args, const ZvIpcPeer &) {
                        logCall(s, args);
                        if (s == "nameForNumber:") return ZvPlistValue::string("Palette " + describe(args.at(0)));
                        if (s.rfind("performCommand:", 0) == 0) return ZvPlistValue::boolean(true);
                        return ZvPlistValue();
                      });
    if (ok) ZvDistributedNotificationCenter::defaultCenter().post("jp.pellavorni.Zorivane2.Tilehost.started.notify");
  } else if (name == "fake-handwriting" || name == "fake-hang") {
    const bool hang = name == "fake-hang";
    ok = server.start("jp.pellavorni.Zorivane2.HandWriting.port", "VoHandWritingPalette",
                      [hang](const std::string &s, const ZvPlistValue::Array &args, const ZvIpcPeer &) {
                        logCall(s, args);
                        // The call is logged before the sleep, so a test can see that it arrived
                        // while its caller still waits for the answer.
                        if (hang) std::this_thread::sleep_for(std::chrono::seconds(60));
                        if (s == "isVisible" || s == "handleKeyEvent:") return ZvPlistValue::boolean(true);
                        if (s == "handWritingWindowLevel") return ZvPlistValue::integer(25);
                        return ZvPlistValue();
                      });
  } else if (name == "fake-lemmary") {
    ok = server.start("jp.pellavorni.Zorivane2.Lemmary", "LRWordRegister",
                      [](const std::string &s, const ZvPlistValue::Array &args, const ZvIpcPeer &) {
                        // Answered ahead of logCall(), so this probe leaves no line in the log and
                        // only the other messages show there.
                        if (s == "respondsToSelector:") return ZvPlistValue::boolean(true);
                        logCall(s, args);
                        return ZvPlistValue();
                      });
  }
  // A name that matches no branch also ends here, logged as "not registered".
  log(ok ? "registered" : "not registered");
  idle();
}
