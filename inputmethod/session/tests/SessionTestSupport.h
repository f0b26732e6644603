// A session on the fake client, the fake host and the fake engine server, with the
// standard tables in a temporary home, and helpers that type keys and click.
#ifndef SESSION_TEST_SUPPORT_H
#define SESSION_TEST_SUPPORT_H

#include "FakeQELRPC.h"
#include "IMK/IMKFakeClient.h"
#include "ModelKeyScript.h"
#include "VoSessionController.h"
#include "VoSessionEngine.h"
#include "VoStringConvert.h"
#include "QELRPC.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace sessiontest {

using modeltest::utf16;
using modeltest::utf8;

// Virtual keys of the US layout.
inline uint16_t virtualKey(char c) {
  static const std::map<char, uint16_t> keys = {
      {'a', 0x00}, {'s', 0x01}, {'d', 0x02}, {'f', 0x03}, {'h', 0x04}, {'g', 0x05}, {'z', 0x06}, {'x', 0x07},
      {'c', 0x08}, {'v', 0x09}, {'b', 0x0B}, {'q', 0x0C}, {'w', 0x0D}, {'e', 0x0E}, {'r', 0x0F}, {'y', 0x10},
      {'t', 0x11}, {'1', 0x12}, {'2', 0x13}, {'3', 0x14}, {'4', 0x15}, {'6', 0x16}, {'5', 0x17}, {'9', 0x19},
      {'7', 0x1A}, {'8', 0x1C}, {'0', 0x1D}, {'o', 0x1F}, {'u', 0x20}, {'i', 0x22}, {'p', 0x23}, {'l', 0x25},
      {'j', 0x26}, {'k', 0x28}, {'n', 0x2D}, {'m', 0x2E}, {'-', 0x1B}, {' ', 0x31}};
  return keys.at(c);
}

class Delegate : public InputMethodDelegate {
 public:
  int processCmd(VoCommandCode code, VoSessionController *, TextInputClient *) override {
    commands.push_back(code);
    auto it = results.find(code);
    return it != results.end() ? it->second : kVoCmdResultNotHandled;
  }
  bool displayInputMode(uint8_t, bool, const _VoPrefRec *) override { return true; }
  bool launchQELServer() override { return VoSessionEngine::shared().launchServer(); }
  std::vector<VoMenuItem> inputMenu() override { return menu; }
  VoSessionCandWindow *candControllerForCandType(VoCandListType, VoCandWindowType) override { return candWindow; }
  void learningNotSaved(bool notSaved) override { learningNotices.push_back(notSaved); }
  VoSessionCandWindow *candWindow = nullptr;
  std::vector<bool> learningNotices;  // each learning answer told: true a failed save
  std::vector<VoCommandCode> commands;
  std::map<VoCommandCode, int> results;
  std::vector<VoMenuItem> menu;
};

// The controller with the hooks that tests watch.
class Controller : public VoSessionController {
 public:
  using VoSessionController::VoSessionController;
  int cmdReconvert(VoCommandCode code, TextInputClient *) override {
    reconverts.push_back(code);
    return kVoCmdResultDone;
  }
  int cmdSelectCand(VoCommandCode code, TextInputClient *client) override {
    if (realSelects) return VoSessionController::cmdSelectCand(code, client);
    selects.push_back(code);
    return kVoCmdResultDone;
  }
  std::vector<VoCommandCode> reconverts, selects;
  bool realSelects = false;
};

class Session : public modeltest::SessionTest {
 protected:
  void SetUp() override {
    modeltest::SessionTest::SetUp();
    FakeQELRPC::shared().reset();
    VoResetSharedInputMode();
    session = std::make_unique<Controller>(&host, &delegate, &client);
    session->activateServer(&client);
    client.calls.clear();
  }
  void TearDown() override {
    session.reset();
    FakeQELRPC::shared().reset();
    VoResetSharedInputMode();
    modeltest::SessionTest::TearDown();
  }

  FakeQELRPC &engine() { return FakeQELRPC::shared(); }

  IMKEvent keyEvent(uint16_t keyCode, char16_t chr, uint32_t flags = 0) {
    IMKEvent e;
    e.type = kIMKKeyDown;
    e.keyCode = keyCode;
    e.modifierFlags = flags;
    if (chr) e.characters = std::u16string(1, chr);
    host.now += 5.0;  // far apart: no double strokes unless asked for
    e.timestamp = host.now;
    return e;
  }
  bool press(uint16_t keyCode, char16_t chr = 0, uint32_t flags = 0) {
    IMKEvent e = keyEvent(keyCode, chr, flags);
    return session->handleEvent(&e, &client);
  }
  // Types letters (and digits) of the US layout.
  void type(const std::string &letters) {
    for (char c : letters) press(virtualKey(c), static_cast<char16_t>(c));
  }
  bool space() { return press(0x31, u' '); }
  bool enter() { return press(0x24, u'\r'); }
  int cmd(VoCommandCode code) { return session->processCmd(code, &client); }

  // The display texts of the clauses.
  std::vector<std::u16string> clauses() {
    std::vector<std::u16string> out;
    for (uint32_t i = 1; i <= session->composition().clauses().count(); ++i) out.push_back(session->composition().clauses().clauseAtIndex(i)->_text);
    return out;
  }
  // Binds a key without modifiers to a command in every state.
  void bind(uint8_t key, VoCommandCode code) {
    IMKeyCmdTbl tbl = pref->sousaKeyAssign->table();
    ASSERT_LT(tbl.nRec, 512u);
    tbl.rec[tbl.nRec++] = IMKeyCmdRec{key, 0, 2, 0, code};
    pref->sousaKeyAssign->buildSearchTbl(tbl);
  }
  // A composition of raw text typed as hiragana.
  void compose(const std::u16string &reading) {
    session->composition().clauses().focusClause()->inputYomi(pref, 0, kVoKeyboardTypeANSI, VoUnits(reading), reading.size());
    session->updateActiveInputArea(&client);
  }

  FakeQELRPCScope fakeEngine;
  IMKFakeHost host;
  IMKFakeClient client;
  Delegate delegate;
  std::unique_ptr<Controller> session;
};

}  // namespace sessiontest

#endif
