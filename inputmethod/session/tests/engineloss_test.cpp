// The engine server lost between two keys: the key is served by a new server with the
// composition put on it, and nothing the user did not choose is committed.
#include "FakeCandWindow.h"
#include "SessionTestSupport.h"

namespace sessiontest {
namespace {

class EngineLoss : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    delegate.candWindow = &window;
    session->realSelects = true;
    pref->candTrigger = 2;
    engine().script(u"かな", {{2, u"仮名"}});
    engine().candidates[u"かな"] = {u"仮名", u"家内", u"叶", u"カナ"};
  }
  void TearDown() override {
    session.reset();
    Session::TearDown();
  }
  std::u16string focusText() { return session->composition().clauses().focusClause()->_text; }
  // The engine's clauses (readings) in the session's context.
  std::vector<std::u16string> engineReadings() {
    std::vector<std::u16string> out;
    for (const FakeQELRPC::Clause &c : engine().clauses[session->conversionState().context()]) out.push_back(c.reading);
    return out;
  }

  FakeCandWindow window;
};

// Where the composition stood when the server died, whether the lost connection was seen
// before the next key, that key (' ' Space, else the character typed), and what follows.
enum class Stage { Typing, Converted, ListOpen };
struct LossCase {
  Stage stage;
  bool noticed;
  char key;
  std::u16string shown, committed;
};

std::string LossCaseName(const testing::TestParamInfo<LossCase> &info) {
  static const char *const stage[] = {"Typing", "Converted", "ListOpen"};
  return std::string(stage[static_cast<int>(info.param.stage)]) + (info.param.noticed ? "Noticed" : "Unnoticed");
}

class EngineLossKey : public EngineLoss, public testing::WithParamInterface<LossCase> {};

TEST_P(EngineLossKey, IsServedByANewServer) {
  const LossCase &c = GetParam();
  type("kana");
  if (c.stage != Stage::Typing) {
    ASSERT_TRUE(space());
  }
  if (c.stage == Stage::ListOpen) {
    ASSERT_TRUE(space());
    ASSERT_TRUE(space());
    ASSERT_EQ(session->focusMode(), kVoFocusCandidates);
  }
  engine().killServer(c.noticed);
  if (c.noticed) ZvNotificationCenter::defaultCenter().post("QELRPCInvalidation", nullptr);

  EXPECT_TRUE(press(c.key == ' ' ? 0x31 : virtualKey(c.key), static_cast<char16_t>(c.key)));
  EXPECT_EQ(client.committed(), c.committed);
  EXPECT_EQ(host.beeps, 0);
  EXPECT_EQ(engine().count("LaunchServer"), 1u);
  if (c.shown.empty()) {
    EXPECT_EQ(session->focusMode(), kVoFocusIdle);
    return;
  }
  EXPECT_EQ(focusText(), c.shown);
  // The new server holds the composition.
  EXPECT_EQ(engineReadings(), std::vector<std::u16string>{u"かな"});
  EXPECT_TRUE(enter());
  EXPECT_EQ(client.committed(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Stages, EngineLossKey,
                         testing::Values(LossCase{Stage::Typing, true, ' ', u"仮名", u""},
                                         LossCase{Stage::Typing, false, ' ', u"仮名", u""},
                                         LossCase{Stage::Converted, true, ' ', u"家内", u""},
                                         LossCase{Stage::Converted, false, ' ', u"家内", u""},
                                         LossCase{Stage::ListOpen, true, '3', u"叶", u""},
                                         LossCase{Stage::ListOpen, false, '3', u"叶", u""}),
                         LossCaseName);

TEST_F(EngineLoss, StaleReferenceIsNeverSentToTheNewServer) {
  type("kana");
  ASSERT_TRUE(space());
  const uint64_t old = session->conversionState().context();
  engine().killServer(true);
  ASSERT_TRUE(engine().launchServer());
  // Another session of the new server gets the number this one held.
  ASSERT_EQ(engine().createContext(), old);
  const size_t from = engine().requests.size();
  ASSERT_TRUE(space());
  EXPECT_EQ(focusText(), u"家内");
  EXPECT_NE(session->conversionState().context(), old);
  for (size_t i = from; i < engine().requests.size(); ++i)
    EXPECT_NE(engine().requests[i].context, old) << engine().requests[i].name;
}

TEST_F(EngineLoss, WithoutAServerNothingIsCommittedUntilTheUserFixes) {
  type("kana");
  ASSERT_TRUE(space());
  engine().launchable = false;
  engine().killServer(true);
  ZvNotificationCenter::defaultCenter().post("QELRPCInvalidation", nullptr);
  // Space cannot be served: refused, the composition as it was.
  EXPECT_TRUE(space());
  EXPECT_EQ(host.beeps, 1);
  EXPECT_EQ(client.committed(), u"");
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"仮名"});
  // The server comes back: the next key is served.
  engine().launchable = true;
  EXPECT_TRUE(space());
  EXPECT_EQ(focusText(), u"家内");
  // Gone again for good: Return still commits what is shown.
  engine().launchable = false;
  engine().killServer(true);
  EXPECT_TRUE(enter());
  EXPECT_EQ(client.committed(), u"家内");
  EXPECT_EQ(session->focusMode(), kVoFocusIdle);
}

}  // namespace
}  // namespace sessiontest
