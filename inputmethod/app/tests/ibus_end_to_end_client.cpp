// The IBus engine end to end: a libibus client on the private bus that scripts/try-ibus.sh
// starts, with the engine server behind the engine and the shipped dictionaries. A field is
// an input context of the client; what it holds is everything committed to it.
#include "QELRPC.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ibus.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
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
  std::string holds() const {
    std::string text;
    for (const std::string &c : commits) text += c;
    return text;
  }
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
constexpr Key kThree{IBUS_KEY_3, 4};

// The engine's own conversion of a reading, and its candidates for the reading as one clause.
std::string engineConversion(const std::u16string &reading);
std::vector<std::string> engineCandidates(const std::u16string &reading);

// One text field of the client: its input context and what reached it.
struct Field {
  IBusInputContext *context = nullptr;
  Recorder rec;
};

class IBusEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *data = getenv("ZORIVANE2_DATA_DIR");
    if (!data || access((std::string(data) + "/main.dic").c_str(), R_OK) != 0)
      GTEST_SKIP() << "no shipped main dictionary (build the target shipped_data)";
    ibus_init();
    bus = ibus_bus_new();
    ASSERT_TRUE(ibus_bus_is_connected(bus)) << "run under scripts/try-ibus.sh";
    makeField(one, "zv-end-to-end");
    ibus_input_context_focus_in(context);
    ibus_input_context_set_engine(context, "zorivane2");
    ASSERT_NO_FATAL_FAILURE(waitForSession(one));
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
    for (Field *f : {&two, &one}) {
      if (!f->context) continue;
      ibus_input_context_focus_out(f->context);
      g_object_unref(f->context);
      f->context = nullptr;
    }
    if (bus) g_object_unref(bus);
  }

  void makeField(Field &f, const char *name) {
    f.context = ibus_bus_create_input_context(bus, name);
    ASSERT_NE(f.context, nullptr);
    ibus_input_context_set_capabilities(f.context,
                                        IBUS_CAP_PREEDIT_TEXT | IBUS_CAP_SURROUNDING_TEXT | IBUS_CAP_FOCUS);
    g_signal_connect(f.context, "commit-text", G_CALLBACK(onCommit), &f.rec);
    g_signal_connect(f.context, "update-preedit-text", G_CALLBACK(onPreedit), &f.rec);
    g_signal_connect(f.context, "hide-preedit-text", G_CALLBACK(onHidePreedit), &f.rec);
  }
  // The field has the engine and its session (which asks for the surrounding text on its
  // focus in).
  void waitForSession(Field &f) {
    ASSERT_TRUE(runUntil([&] {
      IBusEngineDesc *desc = ibus_input_context_get_engine(f.context);
      return desc && g_strcmp0(ibus_engine_desc_get_name(desc), "zorivane2") == 0;
    }, std::chrono::seconds(30)));
    ASSERT_TRUE(runUntil([&] { return ibus_input_context_needs_surrounding_text(f.context) == TRUE; },
                         std::chrono::seconds(30)));
    setSurrounding(f);
  }
  // The user moves the focus from one field to another (as a click in the other does).
  void moveFocus(Field &from, Field &to, gint caretX, gint caretY) {
    ibus_input_context_focus_out(from.context);
    ibus_input_context_focus_in(to.context);
    ASSERT_NO_FATAL_FAILURE(waitForSession(to));
    ibus_input_context_set_cursor_location(to.context, caretX, caretY, 2, kCaretH);
    runUntil([] { return false; }, std::chrono::milliseconds(100));
  }

  void setSurrounding(Field &f) {
    const std::string text = f.rec.holds();
    guint n = static_cast<guint>(g_utf8_strlen(text.c_str(), -1));
    ibus_input_context_set_surrounding_text(f.context, ibus_text_new_from_string(text.c_str()), n, n);
  }
  void setSurrounding() { setSurrounding(one); }
  void press(Field &f, Key k, guint state = 0) {
    ibus_input_context_process_key_event(f.context, k.keyval, k.code, state);
    ibus_input_context_process_key_event(f.context, k.keyval, k.code, state | IBUS_RELEASE_MASK);
    runUntil([] { return false; }, std::chrono::milliseconds(20));
  }
  void press(Key k) { press(one, k); }
  // Letters are always the engine's to handle: one it answers as not handled reached it
  // before its session was ready (a loaded machine), so it is sent again.
  void type(Field &f, const std::string &letters, bool withKeycode = true) {
    std::vector<Key> keys;
    for (char c : letters) keys.push_back({letter(c).keyval, withKeycode ? letter(c).code : 0});
    type(f, keys);
  }
  void type(Field &f, const std::vector<Key> &keys) {
    for (const Key &k : keys) {
      for (int attempt = 0; attempt < 50; ++attempt) {
        if (ibus_input_context_process_key_event(f.context, k.keyval, k.code, 0)) break;
        runUntil([] { return false; }, std::chrono::milliseconds(100));
      }
      ibus_input_context_process_key_event(f.context, k.keyval, k.code, IBUS_RELEASE_MASK);
      runUntil([] { return false; }, std::chrono::milliseconds(20));
    }
  }
  void type(const std::string &letters) { type(one, letters); }
  // A converted text: its focused clause stands out from the others.
  static bool focusedClauseShown(const Recorder &r) {
    for (const Attr &a : r.attrs)
      if (a.type == IBUS_ATTR_TYPE_UNDERLINE && a.value == IBUS_ATTR_UNDERLINE_DOUBLE) return true;
    return false;
  }
  bool focusedClauseShown() const { return focusedClauseShown(rec); }
  bool hasUnderline(guint value, guint start, guint end) const {
    for (const Attr &a : rec.attrs)
      if (a.type == IBUS_ATTR_TYPE_UNDERLINE && a.value == value && a.start <= start && a.end >= end) return true;
    return false;
  }
  // The candidate window as the engine traced it: its frame in client coordinates (y
  // downwards), or false while none is shown.
  bool candidateWindow(double *x, double *top, double *bottom) const {
    const char *dir = getenv("ZV_IBUS_TRACE_DIR");
    double y = 0, w = 0, h = 0, screenHeight = 0;
    if (!dir || !*dir || !(std::ifstream(std::string(dir) + "/candwindow.txt") >> *x >> y >> w >> h >> screenHeight))
      return false;
    *top = screenHeight - (y + h);
    *bottom = screenHeight - y;
    return w > 0 && h > 0;
  }
  bool candidateWindowHidden() const {
    const char *dir = getenv("ZV_IBUS_TRACE_DIR");
    std::string word;
    return dir && *dir && (std::ifstream(std::string(dir) + "/candwindow.txt") >> word) && word == "hidden";
  }
  size_t beeps() const {
    const char *dir = getenv("ZV_IBUS_TRACE_DIR");
    std::ifstream in(std::string(dir ? dir : "") + "/beeps.txt");
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

  static constexpr gint kCaretX = 300, kCaretY = 200, kCaretH = 20;
  IBusBus *bus = nullptr;
  Field one, two;
  IBusInputContext *&context = one.context;
  Recorder &rec = one.rec;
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
  // request) and starts a new server; the next conversion works, and nothing typed before
  // it is committed on the way.
  runUntil([&] { return engineServerPid() > 0 && engineServerPid() != server; }, std::chrono::seconds(10));
  rec.preedit.clear();
  rec.attrs.clear();
  type("kyou");
  ASSERT_TRUE(runUntil([&] { return rec.preedit == "きょう" && !focusedClauseShown(); }, std::chrono::seconds(30)))
      << rec.preedit;
  press(kSpace);
  const bool relaunchedConversion = runUntil(converted, std::chrono::seconds(30));
  EXPECT_EQ(rec.commits.size(), 1u);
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

std::string engineConversion(const std::u16string &reading) {
  QELRPCContextRef ref = QELRPCCreateContext();
  uint16_t result[201] = {};
  uint8_t clauses[400] = {};
  uint16_t count = 0;
  std::string out;
  if (ref != 0 && QELRPCTextConversion(ref, 1, reinterpret_cast<const uint16_t *>(reading.c_str()), result, 201,
                                       reinterpret_cast<QELClsInf *>(clauses), 200, &count) == 0)
    out = utf8(reinterpret_cast<const char16_t *>(result));
  if (ref != 0) QELRPCDestroyContext(ref);
  return out;
}

std::vector<std::string> engineCandidates(const std::u16string &reading) {
  QELRPCContextRef ref = QELRPCCreateContext();
  std::vector<std::string> out;
  uint16_t result[201] = {};
  uint8_t clauses[400] = {};
  uint16_t count = 0;
  std::vector<uint16_t> texts(kQELRPCCandTextUnits + 1, 0);
  std::vector<QELRPCCandInf> infos(kQELRPCCandMax);
  if (ref != 0 && QELRPCTextConversion(ref, 1, reinterpret_cast<const uint16_t *>(reading.c_str()), result, 201,
                                       reinterpret_cast<QELClsInf *>(clauses), 200, &count) == 0 &&
      count == 1 &&
      QELRPCGetCandList(ref, 1, 0, texts.data(), kQELRPCCandTextUnits, infos.data(), kQELRPCCandMax, &count) == 0) {
    const uint16_t *p = texts.data();
    // The list shows a notation the engine offers twice once, at its first place.
    for (uint16_t i = 0; i < count; ++i) {
      std::u16string t(reinterpret_cast<const char16_t *>(p));
      std::string notation = utf8(t.substr(0, infos[i].len));
      if (std::find(out.begin(), out.end(), notation) == out.end()) out.push_back(std::move(notation));
      p += t.size() + 1;
    }
  }
  if (ref != 0) QELRPCDestroyContext(ref);
  return out;
}

// Two fields of one client share the engine: a reading left in the first when the user
// moves to the second is committed to the first and never reaches the second.
TEST_F(IBusEndToEnd, FocusMovingInTheMiddleOfAReadingCommitsItToItsOwnField) {
  ASSERT_NO_FATAL_FAILURE(makeField(two, "zv-end-to-end-2"));
  type("nihongo");
  ASSERT_TRUE(runUntil([&] { return rec.preedit == "にほんご"; }, std::chrono::seconds(30))) << rec.preedit;
  ASSERT_NO_FATAL_FAILURE(moveFocus(one, two, kCaretX, kCaretY + 100));
  EXPECT_TRUE(runUntil([&] { return one.rec.holds() == "にほんご"; }, std::chrono::seconds(30)));
  type(two, "wo");
  ASSERT_TRUE(runUntil([&] { return two.rec.preedit == "を"; }, std::chrono::seconds(30))) << two.rec.preedit;
  press(two, kReturn);
  ASSERT_TRUE(runUntil([&] { return !two.rec.commits.empty(); }, std::chrono::seconds(30)));
  runUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(one.rec.holds(), "にほんご");
  EXPECT_FALSE(one.rec.preeditVisible);
  EXPECT_EQ(two.rec.holds(), "を");
  // Back in the first field, typing goes on there.
  ASSERT_NO_FATAL_FAILURE(moveFocus(two, one, kCaretX, kCaretY));
  type("de");
  ASSERT_TRUE(runUntil([&] { return one.rec.preedit == "で"; }, std::chrono::seconds(30))) << one.rec.preedit;
  press(one, kReturn);
  ASSERT_TRUE(runUntil([&] { return one.rec.holds() == "にほんごで"; }, std::chrono::seconds(30)))
      << one.rec.holds();
  EXPECT_EQ(two.rec.holds(), "を");
}

// The client resets the field (a click elsewhere in it): the reading shown is committed once,
// by IBus, and typing starts a new one.
TEST_F(IBusEndToEnd, ResetCommitsTheReadingOnce) {
  type("ka");
  ASSERT_TRUE(runUntil([&] { return rec.preedit == "か"; }, std::chrono::seconds(30))) << rec.preedit;
  ibus_input_context_reset(context);
  ASSERT_TRUE(runUntil([&] { return rec.holds() == "か"; }, std::chrono::seconds(30))) << rec.holds();
  setSurrounding();
  type("ki");
  ASSERT_TRUE(runUntil([&] { return rec.preedit == "き"; }, std::chrono::seconds(30))) << rec.preedit;
  press(kReturn);
  ASSERT_TRUE(runUntil([&] { return rec.commits.size() >= 2; }, std::chrono::seconds(30)));
  runUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(rec.holds(), "かき");
}

// The focus leaves while the candidate list is open: the candidate shown is committed to its
// field, the window closes, and the other field's list opens at that field's caret.
TEST_F(IBusEndToEnd, FocusMovingInTheMiddleOfACandidateListClosesItAndReopensAtTheOtherCaret) {
  const char *dir = getenv("ZV_IBUS_TRACE_DIR");
  if (!dir || !*dir) GTEST_SKIP() << "ZV_IBUS_TRACE_DIR not set";
  ASSERT_NO_FATAL_FAILURE(makeField(two, "zv-end-to-end-2"));
  type("kyou");
  ASSERT_TRUE(runUntil([&] { return rec.preedit == "きょう"; }, std::chrono::seconds(30))) << rec.preedit;
  press(kSpace);
  press(kSpace);
  double x = 0, top = 0, bottom = 0;
  ASSERT_TRUE(runUntil([&] { return candidateWindow(&x, &top, &bottom); }, std::chrono::seconds(30)));
  ASSERT_TRUE(runUntil([&] { return focusedClauseShown(); }, std::chrono::seconds(30)));
  const std::string shown = rec.preedit;

  // (Within the off-screen display's 800 × 600, where the window need not move to fit.)
  constexpr gint kOtherX = 420, kOtherY = 60;
  ASSERT_NO_FATAL_FAILURE(moveFocus(one, two, kOtherX, kOtherY));
  EXPECT_TRUE(runUntil([&] { return one.rec.holds() == shown; }, std::chrono::seconds(30))) << one.rec.holds();
  EXPECT_TRUE(runUntil([&] { return candidateWindowHidden(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(two.rec.commits.empty());

  type(two, "kyou");
  ASSERT_TRUE(runUntil([&] { return two.rec.preedit == "きょう"; }, std::chrono::seconds(30))) << two.rec.preedit;
  press(two, kSpace);
  press(two, kSpace);
  ASSERT_TRUE(runUntil([&] { return candidateWindow(&x, &top, &bottom); }, std::chrono::seconds(30)));
  EXPECT_NEAR(x, kOtherX, 60) << "left edge";
  const bool below = top >= kOtherY + kCaretH - 4 && top <= kOtherY + kCaretH + 30;
  const bool above = bottom <= kOtherY + 4 && bottom >= kOtherY - 30;
  EXPECT_TRUE(below || above) << "frame " << x << "," << top << "-" << bottom;
  // Return fixes the candidate (the list closes), Return again commits.
  press(two, kReturn);
  ASSERT_TRUE(runUntil([&] { return candidateWindowHidden(); }, std::chrono::seconds(30)));
  const std::string chosen = two.rec.preedit;
  press(two, kReturn);
  ASSERT_TRUE(runUntil([&] { return !two.rec.commits.empty(); }, std::chrono::seconds(30)));
  runUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(one.rec.holds(), shown);
  EXPECT_EQ(two.rec.holds(), chosen);
}

// The engine server killed between two keys, where the composition stood: the second key is
// served by a new server, and the field holds what the user chose, nothing else.
TEST_F(IBusEndToEnd, ServerKilledBetweenTwoKeysCostsNoKey) {
  const char *dir = getenv("ZV_IBUS_TRACE_DIR");
  if (!dir || !*dir) GTEST_SKIP() << "ZV_IBUS_TRACE_DIR not set";
  struct Case {
    const char *stage;
    int spaces;  // after typing: 0 a reading, 1 converted, 2 the list open
    Key next;
  } cases[] = {{"typing", 0, kSpace}, {"converted", 1, kSpace}, {"list open", 2, kThree}};
  const std::u16string reading = u"きょう";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stage);
    const std::string before = rec.holds();
    const std::vector<std::string> candidates = engineCandidates(reading);
    ASSERT_GE(candidates.size(), 3u);
    type("kyou");
    ASSERT_TRUE(runUntil([&] { return rec.preedit == utf8(reading); }, std::chrono::seconds(30))) << rec.preedit;
    for (int i = 0; i < c.spaces; ++i) press(kSpace);
    if (c.spaces > 0) {
      ASSERT_TRUE(runUntil([&] { return focusedClauseShown(); }, std::chrono::seconds(30)));
    }
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    const std::string shownBefore = rec.preedit;

    const pid_t server = engineServerPid();
    ASSERT_GT(server, 0);
    ASSERT_EQ(kill(server, SIGKILL), 0);
    runUntil([] { return false; }, std::chrono::milliseconds(50));
    rec.preedit.clear();
    press(c.next);
    // Served: a conversion (Space), the next candidate (Space again), the third (3).
    std::string expected;
    if (c.spaces == 0) expected = engineConversion(reading);
    else if (c.spaces == 1) expected = candidates[1];
    else expected = candidates[2];
    EXPECT_TRUE(runUntil([&] { return rec.preedit == expected; }, std::chrono::seconds(30)))
        << "[" << rec.preedit << "] expected [" << expected << "], before [" << shownBefore << "]";
    EXPECT_EQ(rec.holds(), before) << "nothing committed by the loss";
    // Return fixes a candidate from an open list, then commits.
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    if (!candidateWindowHidden()) {
      press(kReturn);
      ASSERT_TRUE(runUntil([&] { return candidateWindowHidden(); }, std::chrono::seconds(30)));
      EXPECT_EQ(rec.preedit, expected);
    }
    press(kReturn);
    EXPECT_TRUE(runUntil([&] { return rec.holds() == before + expected; }, std::chrono::seconds(30)))
        << rec.holds();
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(rec.holds(), before + expected);
    setSurrounding();
  }
}

// The session's table of commands in, output out (run by the terminal host's test too): each
// row's keys, then the text committed, the preedit shown and whether the panel is open.
TEST_F(IBusEndToEnd, SessionTable) {
  const char *dir = getenv("ZV_IBUS_TRACE_DIR");
  if (!dir || !*dir) GTEST_SKIP() << "ZV_IBUS_TRACE_DIR not set";
  static const std::map<std::string, Key> named = {
      {"Space", kSpace},          {"Enter", kReturn},         {"Escape", kEscape},     {"BSpace", {IBUS_KEY_BackSpace, 14}},
      {"Left", {IBUS_KEY_Left, 105}}, {"Right", {IBUS_KEY_Right, 106}}, {"F6", {IBUS_KEY_F6, 64}},
      {"F7", {IBUS_KEY_F7, 65}},  {"F8", {IBUS_KEY_F8, 66}},  {"F9", {IBUS_KEY_F9, 67}}, {"F10", {IBUS_KEY_F10, 68}}};
  std::ifstream table(ZV_SESSION_TABLE);
  ASSERT_TRUE(table) << ZV_SESSION_TABLE;
  size_t rows = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    for (size_t at = 0;;) {
      const size_t tab = line.find('\t', at);
      cells.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    ASSERT_EQ(cells.size(), 5u) << line;
    const std::string &name = cells[0], &commit = cells[2], &preedit = cells[3];
    const bool panel = cells[4] == "yes";
    SCOPED_TRACE(name);
    ++rows;
    const std::string before = rec.holds();
    std::istringstream keys(cells[1]);
    for (std::string key; keys >> key;) {
      if (auto it = named.find(key); it != named.end()) press(it->second);
      else type(key);
    }
    auto shown = [&] { return rec.preeditVisible ? rec.preedit : std::string(); };
    auto matches = [&] {
      return rec.holds() == before + commit && (preedit == "*" || shown() == preedit) &&
             (panel ? !candidateWindowHidden() : candidateWindowHidden());
    };
    EXPECT_TRUE(runUntil(matches, std::chrono::seconds(30)))
        << "committed [" << rec.holds().substr(before.size()) << "] preedit [" << shown() << "] panel "
        << (candidateWindowHidden() ? "closed" : "open");
    for (int attempt = 0; attempt < 5 && (!shown().empty() || !candidateWindowHidden()); ++attempt) {
      press(kEscape);
      runUntil([&] { return shown().empty() && candidateWindowHidden(); }, std::chrono::seconds(2));
    }
    ASSERT_TRUE(shown().empty()) << "the row left a composition";
    setSurrounding();
  }
  EXPECT_GT(rows, 0u);
}

// Past the reading's limit every key is refused with a bell and nothing is lost or added: a
// letter pending in the last place can still be completed.
TEST_F(IBusEndToEnd, ReadingPastTheLimitIsRefusedAudibly) {
  const char *dir = getenv("ZV_IBUS_TRACE_DIR");
  if (!dir || !*dir) GTEST_SKIP() << "ZV_IBUS_TRACE_DIR not set";
  const size_t rang = beeps();
  type(std::string(119, 'a'));
  type("sak");
  const std::string full = [] {
    std::string s;
    for (int i = 0; i < 119; ++i) s += "あ";
    return s + "さ";
  }();
  EXPECT_TRUE(runUntil([&] { return rec.preedit == full; }, std::chrono::seconds(30))) << rec.preedit;
  EXPECT_TRUE(runUntil([&] { return beeps() == rang + 1; }, std::chrono::seconds(10))) << beeps() - rang;
  type("aaaa");
  EXPECT_TRUE(runUntil([&] { return beeps() == rang + 5; }, std::chrono::seconds(10))) << beeps() - rang;
  EXPECT_EQ(rec.preedit, full);
  EXPECT_TRUE(rec.commits.empty());
  press(kReturn);
  ASSERT_TRUE(runUntil([&] { return !rec.commits.empty(); }, std::chrono::seconds(30)));
  runUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(rec.holds(), full);
}

// Keys that come without a keycode (on-screen keyboards, remote desktops) are the keys their
// keysyms name: letters type, Space converts, Return commits, control D stays out.
TEST_F(IBusEndToEnd, KeysWithoutAKeycodeWorkByTheirKeysym) {
  const std::string expected = engineConversion(u"にほんご");
  ASSERT_FALSE(expected.empty());
  type(one, "nihongo", false);
  ASSERT_TRUE(runUntil([&] { return rec.preedit == "にほんご"; }, std::chrono::seconds(30))) << rec.preedit;
  press(one, Key{IBUS_KEY_d, 0}, IBUS_CONTROL_MASK);
  press(one, Key{IBUS_KEY_space, 0});
  ASSERT_TRUE(runUntil([&] { return rec.preedit == expected; }, std::chrono::seconds(30))) << rec.preedit;
  press(one, Key{IBUS_KEY_Return, 0});
  ASSERT_TRUE(runUntil([&] { return !rec.commits.empty(); }, std::chrono::seconds(30)));
  runUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(rec.holds(), expected);
}

// A French layout: the letters IBus gives are typed, not those of the keys' places on a US
// keyboard (a on the key of q, z on the key of w, w on the key of z).
TEST_F(IBusEndToEnd, LettersOfANonUsLayoutAreTheOnesIBusGives) {
  type(one, {{IBUS_KEY_k, 37}, {IBUS_KEY_a, 16}, {IBUS_KEY_n, 49}, {IBUS_KEY_a, 16},
             {IBUS_KEY_z, 17}, {IBUS_KEY_a, 16}, {IBUS_KEY_w, 44}, {IBUS_KEY_a, 16}});
  ASSERT_TRUE(runUntil([&] { return rec.preedit == "かなざわ"; }, std::chrono::seconds(30))) << rec.preedit;
}

}  // namespace
