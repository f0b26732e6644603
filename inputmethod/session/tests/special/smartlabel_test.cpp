// The smart-history window's label and the first prediction's supplement name the keys
// that choose and fix a prediction.
#include "FakeCandWindow.h"
#include "SessionTestSupport.h"
#include "keyassign_writer.h"

#include <fstream>

namespace sessiontest {
namespace {

class SmartLabel : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    delegate.candWindow = &window;
    pref->smartRireki = 1;
    pref->smartRirekiStart = 2;
    VoCandSetStringTable({{"kSmartRireki_SelectFormat", u"%@ で選択"}, {"kSmartRireki_FixFormat", u"%@ で確定"}});
  }
  void TearDown() override {
    VoCandSetStringTable({});
    session.reset();
    Session::TearDown();
  }
  // A key assignment of these bindings only.
  void bindings(std::vector<ZvKeyAssignRecord> recs) {
    ZvKeyAssignFile file;
    file.records = std::move(recs);
    const std::string path = home + "/smart.keys";
    const std::vector<uint8_t> bytes = ZvKeyAssignWrite(file);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(pref->sousaKeyAssign->loadFromFileAtPath(path));
  }
  FakeCandWindow window{kVoCandWindowSmartRireki};
};

TEST_F(SmartLabel, NamesTheFirstBindingOfEachCommand) {
  struct Case {
    const char *what;
    std::vector<ZvKeyAssignRecord> recs;  // key, modifiers (4 Control), direction, option, command
    std::u16string label, supplement;
  };
  const Case cases[] = {
      {"plain keys", {{0x26, 0, 2, 0, 0x4002}, {0x28, 0, 2, 0, 0x4004}}, u"J で選択", u"K で確定"},
      // The first binding counts; modifier words go in front of the key's name.
      {"with control",
       {{0x26, 4, 2, 0, 0x4002}, {0x25, 0, 2, 0, 0x4002}, {0x28, 4, 2, 0, 0x4004}},
       u"control+J で選択",
       u"control+K で確定"},
      {"no bindings", {}, u"", u""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    engine().predictions[u"かな"] = {u"仮名", u"カナ"};
    bindings(c.recs);
    window.label = u"?";
    type("kana");
    ASSERT_TRUE(window.visible);
    EXPECT_EQ(window.label, c.label);
    const VoCand *first = session->candidates().list()->candAtIndex(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text.substr(first->length), c.supplement);
    ASSERT_EQ(cmd(kVoCmdDeleteAll), kVoCmdResultDone);
    session->conversionState().setStage(VoSessionConversionState::kNothing);
  }
}

}  // namespace
}  // namespace sessiontest
