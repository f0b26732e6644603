// A session with real selections and a fake candidate window, for the tests of special
// conversions and further lists.
#ifndef SESSION_SPECIAL_WINDOWSESSION_H
#define SESSION_SPECIAL_WINDOWSESSION_H

#include "FakeCandWindow.h"
#include "SessionTestSupport.h"

namespace sessiontest {

class WindowSession : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    delegate.candWindow = &window;
    session->realSelects = true;
  }
  void TearDown() override {
    session.reset();
    Session::TearDown();
  }
  VoClause *focus() { return session->composition().clauses().focusClause(); }
  VoCandList &list() { return *session->candidates().list(); }
  std::u16string own(uint16_t i) {
    const VoCand *c = list().candAtIndex(i);
    return c ? c->text.substr(0, c->length) : u"";
  }
  // A raw clause converted through the engine to one clause.
  void converted(const std::u16string &reading, const std::u16string &notation) {
    engine().script(reading, {{static_cast<uint8_t>(reading.size()), notation}});
    compose(reading);
    ASSERT_EQ(cmd(0x2401), kVoCmdResultDone);
    ASSERT_EQ(clauses(), std::vector<std::u16string>{notation});
    ASSERT_EQ(session->focusMode(), kVoFocusConverted);
  }

  FakeCandWindow window;
};

}  // namespace sessiontest

#endif
