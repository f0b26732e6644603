// The engine behind a private ibus-daemon, driven by an input context of the test process that
// names itself as Qt's does (a client that commits its own copy of the preedit when one of its
// fields loses the focus): the order of the focus changes, the client's reset and its text is
// the test's, not a toolkit's.
#include "ZvDesktopSession.h"
#include "ibus_bus_steps.h"

#include <gtest/gtest.h>
#include <ibus.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

class IBusClientDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ZV_OPEN_DESKTOP_SESSION(session);
    ASSERT_GT(session->startIBus("zorivane2"), 0) << session->error();
    ASSERT_TRUE(ConnectIBus(*session, &bus));
    context = ibus_bus_create_input_context(bus, "QIBusInputContext");
    ASSERT_TRUE(context);
    g_signal_connect(context, "commit-text", G_CALLBACK(+[](IBusInputContext *, IBusText *text, gpointer self) {
                       static_cast<IBusClientDesktop *>(self)->commits.push_back(ibus_text_get_text(text));
                     }), this);
    g_signal_connect(context, "update-preedit-text",
                     G_CALLBACK(+[](IBusInputContext *, IBusText *text, guint, gboolean visible, gpointer self) {
                       static_cast<IBusClientDesktop *>(self)->preedit = visible ? ibus_text_get_text(text) : "";
                     }), this);
    ibus_input_context_set_capabilities(context, IBUS_CAP_PREEDIT_TEXT | IBUS_CAP_FOCUS | IBUS_CAP_SURROUNDING_TEXT);
    ibus_input_context_focus_in(context);
    text("");
    // The engine takes keys once a letter turns into kana.
    bool ready = false;
    for (int attempt = 0; attempt < 30 && !ready; ++attempt) {
      type("a");
      key(IBUS_KEY_Return);
      ready = pump([&] { return !commits.empty() && commits.back() == "あ"; }, std::chrono::seconds(2));
    }
    ASSERT_TRUE(ready) << "the engine takes no keys";
    commits.clear();
  }
  void TearDown() override {
    if (context) {
      g_signal_handlers_disconnect_by_data(context, this);
      ibus_proxy_destroy(IBUS_PROXY(context));
      g_object_unref(context);
    }
    CloseIBus(&bus);
    session.reset();
  }

  bool pump(const std::function<bool()> &done, std::chrono::milliseconds limit = kZvDesktopWait) {
    return PumpIBusUntil(*session, done, limit);
  }
  // Keys without a key code (the engine reads the keysym), each answered before the next.
  void key(guint keyval) {
    ibus_input_context_process_key_event(context, keyval, 0, 0);
    ibus_input_context_process_key_event(context, keyval, 0, IBUS_RELEASE_MASK);
  }
  void type(const std::string &letters) {
    for (char c : letters) key(static_cast<guint>(c));
  }
  // The field's text, the caret at its end.
  void text(const std::string &now) {
    const glong length = g_utf8_strlen(now.c_str(), -1);
    ibus_input_context_set_surrounding_text(context, ibus_text_new_from_string(now.c_str()), length, length);
  }

  std::unique_ptr<ZvDesktopSession> session;
  IBusBus *bus = nullptr;
  IBusInputContext *context = nullptr;
  std::vector<std::string> commits;
  std::string preedit;
};

// The field loses the focus in the middle of a reading. A client that commits its own copy
// may have done so by the time the field has the focus again (its reset, sent while the
// field had no focus, reached no engine) or may have dropped it: its text says which. The
// reading reaches the field once either way.
TEST_F(IBusClientDesktop, ReadingReachesTheFieldOnceAfterTheFocusCameBack) {
  struct Case {
    const char *name;
    bool clientCommitted;
  };
  for (const Case &c : {Case{"client committed its copy", true}, Case{"client dropped its copy", false}}) {
    SCOPED_TRACE(c.name);
    commits.clear();
    text("");
    type("nihongo");
    ASSERT_TRUE(pump([&] { return preedit == "にほんご"; })) << preedit;
    ibus_input_context_focus_out(context);
    if (c.clientCommitted) {
      ibus_input_context_reset(context);
      ibus_input_context_focus_in(context);
      text("にほんご");
    } else {
      ibus_input_context_focus_in(context);
      text("");
    }
    key(IBUS_KEY_Return);
    // What the engine does with the reading reaches the client before what comes of a later key.
    type("a");
    key(IBUS_KEY_Return);
    ASSERT_TRUE(pump([&] { return !commits.empty() && commits.back() == "あ"; })) << ::testing::PrintToString(commits);
    const std::vector<std::string> expected =
        c.clientCommitted ? std::vector<std::string>{"あ"} : std::vector<std::string>{"にほんご", "あ"};
    EXPECT_EQ(commits, expected);
    EXPECT_EQ(preedit, "");
  }
}

// A field declares its purpose (IBus's content type, as GTK's fields and other toolkits
// give it): one for a password, PIN, address, URL, number or Latin letters gets the keys as
// typed (the engine takes none of them); a free-form field or one for a name gets kana.
TEST_F(IBusClientDesktop, FieldsThatWantPlainLettersGetTheKeysAsTyped) {
  struct Case {
    const char *name;
    guint purpose;
    bool plain;
  };
  for (const Case &c : {Case{"password", IBUS_INPUT_PURPOSE_PASSWORD, true}, Case{"pin", IBUS_INPUT_PURPOSE_PIN, true},
                        Case{"url", IBUS_INPUT_PURPOSE_URL, true}, Case{"email", IBUS_INPUT_PURPOSE_EMAIL, true},
                        Case{"alpha", IBUS_INPUT_PURPOSE_ALPHA, true}, Case{"digits", IBUS_INPUT_PURPOSE_DIGITS, true},
                        Case{"free form", IBUS_INPUT_PURPOSE_FREE_FORM, false},
                        Case{"name", IBUS_INPUT_PURPOSE_NAME, false}}) {
    SCOPED_TRACE(c.name);
    // Declared while the field has the focus, and again at a focus-in, as toolkits do.
    ibus_input_context_set_content_type(context, c.purpose, IBUS_INPUT_HINT_NONE);
    ibus_input_context_focus_out(context);
    ibus_input_context_focus_in(context);
    ibus_input_context_set_content_type(context, c.purpose, IBUS_INPUT_HINT_NONE);
    commits.clear();
    preedit.clear();
    text("");
    int taken = 0;
    for (guint k : {guint('q'), guint('q')}) {
      taken += ibus_input_context_process_key_event(context, k, 0, 0) ? 1 : 0;
      ibus_input_context_process_key_event(context, k, 0, IBUS_RELEASE_MASK);
    }
    if (c.plain) {
      EXPECT_EQ(taken, 0) << "the engine took keys of a field for plain letters";
    } else {
      EXPECT_EQ(taken, 2);
      EXPECT_TRUE(pump([&] { return preedit == "っｑ"; })) << preedit;
      ibus_input_context_process_key_event(context, IBUS_KEY_Escape, 0, 0);
      ibus_input_context_process_key_event(context, IBUS_KEY_Escape, 0, IBUS_RELEASE_MASK);
      EXPECT_TRUE(pump([&] { return preedit.empty(); })) << preedit;
    }
  }
}

}  // namespace
