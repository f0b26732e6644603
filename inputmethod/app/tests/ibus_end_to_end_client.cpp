// The IBus engine end to end: a libibus client on the private bus that scripts/try-ibus.sh
// starts, with the engine server behind the engine and the shipped dictionaries.
#include "Votra/QELRPC.h"

#include <gtest/gtest.h>
#include <ibus.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Attr {
  guint type, value, start, end;
};

struct Recorder {
  std::string preedit;
  bool preeditVisible = false;
  std::vector<Attr> attrs;
  std::vector<std::string> preedits;  // every shown preedit in order
  std::vector<std::string> commits;
};

void onCommit(IBusInputContext *, IBusText *text, gpointer data) {
  static_cast<Recorder *>(data)->commits.push_back(ibus_text_get_text(text));
}

void onPreedit(IBusInputContext *, IBusText *text, guint, gboolean visible, gpointer data) {
  auto *r = static_cast<Recorder *>(data);
  r->preedit = ibus_text_get_text(text);
  r->preeditVisible = visible;
  r->attrs.clear();
  if (IBusAttrList *list = ibus_text_get_attributes(text)) {
    for (guint i = 0; IBusAttribute *a = ibus_attr_list_get(list, i); ++i)
      r->attrs.push_back({ibus_attribute_get_attr_type(a), ibus_attribute_get_value(a),
                          ibus_attribute_get_start_index(a), ibus_attribute_get_end_index(a)});
  }
  if (visible) r->preedits.push_back(r->preedit);
}

void onHidePreedit(IBusInputContext *, gpointer data) {
  auto *r = static_cast<Recorder *>(data);
  r->preeditVisible = false;
}

bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    if (done()) break;
    g_usleep(10000);
  }
  return done();
}

std::string utf8(const std::u16string &s) {
  gchar *t = g_utf16_to_utf8(reinterpret_cast<const gunichar2 *>(s.data()), static_cast<glong>(s.size()), nullptr,
                             nullptr, nullptr);
  std::string out = t ? t : "";
  g_free(t);
  return out;
}

// Keys of the US layout: keysym and evdev code.
struct Key {
  guint keyval, code;
};
Key letter(char c) {
  static const guint codes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                  49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  return {static_cast<guint>(c), codes[c - 'a']};
}
constexpr Key kSpace{IBUS_KEY_space, 57}, kReturn{IBUS_KEY_Return, 28}, kEscape{IBUS_KEY_Escape, 1};

class IBusEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *data = getenv("ZORIVANE2_DATA_DIR");
    if (!data || access((std::string(data) + "/main.dic").c_str(), R_OK) != 0)
      GTEST_SKIP() << "no shipped main dictionary (build the target shipped_data)";
    ibus_init();
    bus = ibus_bus_new();
    ASSERT_TRUE(ibus_bus_is_connected(bus)) << "run under scripts/try-ibus.sh";
    context = ibus_bus_create_input_context(bus, "zv-end-to-end");
    ASSERT_NE(context, nullptr);
    ibus_input_context_set_capabilities(context,
                                        IBUS_CAP_PREEDIT_TEXT | IBUS_CAP_SURROUNDING_TEXT | IBUS_CAP_FOCUS);
    g_signal_connect(context, "commit-text", G_CALLBACK(onCommit), &rec);
    g_signal_connect(context, "update-preedit-text", G_CALLBACK(onPreedit), &rec);
    g_signal_connect(context, "hide-preedit-text", G_CALLBACK(onHidePreedit), &rec);
    ibus_input_context_focus_in(context);
    ibus_input_context_set_engine(context, "zorivane2");
    ASSERT_TRUE(runUntil([&] {
      IBusEngineDesc *desc = ibus_input_context_get_engine(context);
      return desc && g_strcmp0(ibus_engine_desc_get_name(desc), "zorivane2") == 0;
    }, std::chrono::seconds(30)));
    // The engine has its session once it asked for the surrounding text (on its focus in).
    ASSERT_TRUE(runUntil([&] { return ibus_input_context_needs_surrounding_text(context) == TRUE; },
                         std::chrono::seconds(30)));
    setSurrounding();
    ibus_input_context_set_cursor_location(context, kCaretX, kCaretY, 2, kCaretH);
    // On a loaded machine the first key can come before the session takes keys: a letter is
    // typed until a reading shows, then cancelled, and the tests start from what follows.
    bool ready = false;
    for (int attempt = 0; attempt < 20 && !ready; ++attempt) {
      press(letter('a'));
      ready = runUntil([&] { return rec.preeditVisible && !rec.preedit.empty(); }, std::chrono::seconds(1));
    }
    ASSERT_TRUE(ready) << "the engine takes no keys";
    for (int attempt = 0; attempt < 10 && rec.preeditVisible && !rec.preedit.empty(); ++attempt) {
      press(kEscape);
      runUntil([&] { return !rec.preeditVisible || rec.preedit.empty(); }, std::chrono::seconds(1));
    }
    ASSERT_TRUE(rec.commits.empty());
    rec = Recorder();
  }
  void TearDown() override {
    if (context) {
      ibus_input_context_focus_out(context);
      g_object_unref(context);
    }
    if (bus) g_object_unref(bus);
  }

  void setSurrounding() {
    std::string text;
    for (const std::string &c : rec.commits) text += c;
    guint n = static_cast<guint>(g_utf8_strlen(text.c_str(), -1));
    ibus_input_context_set_surrounding_text(context, ibus_text_new_from_string(text.c_str()), n, n);
  }
  void press(Key k) {
    ibus_input_context_process_key_event(context, k.keyval, k.code, 0);
    ibus_input_context_process_key_event(context, k.keyval, k.code, IBUS_RELEASE_MASK);
    runUntil([] { return false; }, std::chrono::milliseconds(20));
  }
  // Letters are always the engine's to handle: one it answers as not handled reached it
  // before its session was ready (a loaded machine), so it is sent again.
  void type(const std::string &letters) {
    for (char c : letters) {
      const Key k = letter(c);
      for (int attempt = 0; attempt < 50; ++attempt) {
        if (ibus_input_context_process_key_event(context, k.keyval, k.code, 0)) break;
        runUntil([] { return false; }, std::chrono::milliseconds(100));
      }
      ibus_input_context_process_key_event(context, k.keyval, k.code, IBUS_RELEASE_MASK);
      runUntil([] { return false; }, std::chrono::milliseconds(20));
    }
  }
  // A converted text: its focused clause stands out from the others.
  bool focusedClauseShown() const {
    for (const Attr &a : rec.attrs)
      if (a.type == IBUS_ATTR_TYPE_UNDERLINE && a.value == IBUS_ATTR_UNDERLINE_DOUBLE) return true;
    return false;
  }
  bool hasUnderline(guint value, guint start, guint end) const {
    for (const Attr &a : rec.attrs)
      if (a.type == IBUS_ATTR_TYPE_UNDERLINE && a.value == value && a.start <= start && a.end >= end) return true;
    return false;
  }

  static constexpr gint kCaretX = 300, kCaretY = 200, kCaretH = 20;
  IBusBus *bus = nullptr;
  IBusInputContext *context = nullptr;
  Recorder rec;
};

TEST_F(IBusEndToEnd, TypesConvertsAndCommitsTheSentence) {
  // What the engine's own interface gives for the reading.
  const std::u16string reading = u"きょうはいいてんきですね";
  QELRPCContextRef ref = QELRPCCreateContext();
  ASSERT_NE(ref, 0u);
  uint16_t result[201] = {};
  uint8_t clauses[400] = {};
  uint16_t count = 0;
  ASSERT_EQ(QELRPCTextConversion(ref, 1, reinterpret_cast<const uint16_t *>(reading.c_str()), result, 201,
                                 reinterpret_cast<QELClsInf *>(clauses), 200, &count),
            0);
  QELRPCDestroyContext(ref);
  const std::string expected = utf8(reinterpret_cast<const char16_t *>(result));
  ASSERT_EQ(expected, "今日はいい天気ですね");

  type("kyouhaiitenkidesune");
  ASSERT_TRUE(runUntil([&] { return rec.preedit == utf8(reading); }, std::chrono::seconds(30))) << "[" << rec.preedit << "] after " << rec.preedits.size() << " preedits";
  EXPECT_TRUE(rec.preeditVisible);
  EXPECT_TRUE(hasUnderline(IBUS_ATTR_UNDERLINE_SINGLE, 0, 12)) << "the reading is underlined";

  press(kSpace);
  ASSERT_TRUE(runUntil([&] { return rec.preedit != utf8(reading); }, std::chrono::seconds(30)));
  EXPECT_EQ(rec.preedit, expected);
  EXPECT_TRUE(focusedClauseShown());

  press(kReturn);
  ASSERT_TRUE(runUntil([&] { return !rec.commits.empty(); }, std::chrono::seconds(30)));
  EXPECT_EQ(rec.commits, std::vector<std::string>{expected});
  setSurrounding();

  // Escape after typing commits nothing.
  type("ka");
  ASSERT_TRUE(runUntil([&] { return rec.preedit == "か"; }, std::chrono::seconds(30)));
  press(kEscape);
  runUntil([&] { return !rec.preeditVisible; }, std::chrono::seconds(2));
  EXPECT_FALSE(rec.preeditVisible);
  runUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(rec.commits.size(), 1u);
}

TEST_F(IBusEndToEnd, KatakanaModePropertyTypesKatakana) {
  ibus_input_context_property_activate(context, "mode.1", PROP_STATE_CHECKED);
  runUntil([] { return false; }, std::chrono::milliseconds(200));
  type("ka");
  EXPECT_TRUE(runUntil([&] { return rec.preedit == "カ"; }, std::chrono::seconds(30))) << "[" << rec.preedit << "] after " << rec.preedits.size() << " preedits";
  press(kEscape);
  ibus_input_context_property_activate(context, "mode.0", PROP_STATE_CHECKED);
  runUntil([] { return false; }, std::chrono::milliseconds(200));
}

TEST_F(IBusEndToEnd, CandidateWindowOpensBesideTheCaret) {
  const char *dir = getenv("ZV_IBUS_TRACE_DIR");
  if (!dir || !*dir) GTEST_SKIP() << "ZV_IBUS_TRACE_DIR not set";
  const std::string base = std::string(dir) + "/candwindow";
  std::remove((base + ".txt").c_str());
  std::remove((base + ".png").c_str());
  type("kyouhaiitenkidesune");
  ASSERT_TRUE(runUntil([&] { return rec.preedit == "きょうはいいてんきですね"; }, std::chrono::seconds(30))) << "[" << rec.preedit << "] after " << rec.preedits.size() << " preedits";
  press(kSpace);
  press(kSpace);
  double x = 0, y = 0, w = 0, h = 0, screenHeight = 0;
  ASSERT_TRUE(runUntil([&] { return std::ifstream(base + ".txt") >> x >> y >> w >> h >> screenHeight ? true : false; },
                       std::chrono::seconds(30)));
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  // Screen coordinates grow upwards in the trace; the client's grow downwards.
  const double top = screenHeight - (y + h), bottom = screenHeight - y;
  EXPECT_NEAR(x, kCaretX, 60) << "left edge";
  const bool below = top >= kCaretY + kCaretH - 4 && top <= kCaretY + kCaretH + 30;
  const bool above = bottom <= kCaretY + 4 && bottom >= kCaretY - 30;
  EXPECT_TRUE(below || above) << "frame " << x << "," << top << " " << w << "x" << h;
  std::ifstream png(base + ".png", std::ios::binary);
  char magic[8] = {};
  png.read(magic, 8);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  press(kEscape);
  press(kEscape);
  press(kEscape);
}

// The engine server of this private session: the QEL2Server process with a notification
// socket ("<pid>-….sock") in our runtime folder.
pid_t engineServerPid() {
  const char *runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime) return 0;
  std::string folder = std::string(runtime) + "/Zorivane2/notify";
  DIR *dir = opendir(folder.c_str());
  if (!dir) return 0;
  pid_t found = 0;
  while (dirent *e = readdir(dir)) {
    pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    char exe[4096] = {};
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
    if (n > 0 && std::string(exe, static_cast<size_t>(n)).ends_with("/QEL2Server")) found = pid;
  }
  closedir(dir);
  return found;
}

// The engine server killed between conversions: the program starts another (also when the
// old one's end was noticed while it still answered) and the next conversion works. A
// conversion shows its focused clause double underlined, whatever text the dictionaries give.
TEST_F(IBusEndToEnd, KilledEngineServerIsRelaunched) {
  auto converted = [&] { return rec.preeditVisible && !rec.preedit.empty() && focusedClauseShown(); };
  type("kyou");
  ASSERT_TRUE(runUntil([&] { return rec.preedit == "きょう"; }, std::chrono::seconds(30)))
      << "[" << rec.preedit << "] after " << rec.preedits.size() << " preedits";
  press(kSpace);
  ASSERT_TRUE(runUntil(converted, std::chrono::seconds(30))) << "[" << rec.preedit << "]";
  const std::string first = rec.preedit;
  press(kReturn);
  ASSERT_TRUE(runUntil([&] { return rec.commits.size() == 1; }, std::chrono::seconds(30)));
  EXPECT_EQ(rec.commits.back(), first);
  setSurrounding();

  const pid_t server = engineServerPid();
  ASSERT_GT(server, 0);
  ASSERT_EQ(kill(server, SIGKILL), 0);
  // The engine notices the lost port (its connection's watch, or at the latest the next
  // request) and starts a new server; the next conversion works. When the loss is noticed
  // only while a reading is typed, that reading is committed as it stands (the session's
  // end of a composition on a lost server), and the reading is typed again.
  runUntil([&] { return engineServerPid() > 0 && engineServerPid() != server; }, std::chrono::seconds(10));
  bool relaunchedConversion = false;
  for (int attempt = 0; attempt < 3 && !relaunchedConversion; ++attempt) {
    press(kEscape);
    press(kEscape);
    rec.preedit.clear();
    rec.attrs.clear();
    type("kyou");
    if (!runUntil([&] { return rec.preedit == "きょう" && !focusedClauseShown(); }, std::chrono::seconds(30)))
      continue;
    press(kSpace);
    relaunchedConversion = runUntil(converted, std::chrono::seconds(30));
  }
  EXPECT_TRUE(relaunchedConversion) << "the next conversion works: [" << rec.preedit << "]";
  // The new server announces itself in the runtime folder (later than it serves, when slow).
  pid_t relaunched = 0;
  runUntil([&] {
    relaunched = engineServerPid();
    return relaunched > 0 && relaunched != server;
  }, std::chrono::seconds(10));
  EXPECT_TRUE(relaunched > 0 && relaunched != server && kill(relaunched, 0) == 0);
  const std::string conversion = rec.preedit;
  const size_t committed = rec.commits.size();
  press(kReturn);
  EXPECT_TRUE(runUntil([&] { return rec.commits.size() == committed + 1; }, std::chrono::seconds(30)))
      << "commits: " << ::testing::PrintToString(rec.commits) << ", preedits: " << ::testing::PrintToString(rec.preedits);
  EXPECT_EQ(rec.commits.back(), conversion);
}

}  // namespace
