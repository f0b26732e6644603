// What a session asks of the application delegate: being told of activation and
// invalidation, the commands nobody else takes, the mode panel and private-mode display,
// the input menu and mode list. Every operation has a neutral default.
#ifndef VO_INPUT_METHOD_DELEGATE_H
#define VO_INPUT_METHOD_DELEGATE_H

#include "IMK/IMKClient.h"
#include "VoCandList.h"
#include "VoCommand.h"

#include <cstdint>
#include <string>
#include <vector>

class VoSessionController;
class VoSessionCandWindow;
class VoSessionShortCutMenuHost;
struct _VoPrefRec;

// One item of the input menu: its tag is a command code; action set means enabled.
struct VoMenuItem {
  VoCommandCode tag = 0;
  std::string title;
  bool hasAction = false;
  bool ticked = false;
};

class InputMethodDelegate {
 public:
  virtual ~InputMethodDelegate() = default;
  virtual void activateController(VoSessionController *) {}
  virtual void deactivateController(VoSessionController *) {}
  virtual void invalidateController(VoSessionController *) {}
  virtual int processCmd(VoCommandCode, VoSessionController *, TextInputClient *) { return kVoCmdResultNotHandled; }
  // Starts the engine server when none answers; true when one answers afterwards.
  virtual bool launchQELServer() { return false; }
  // Shows the mode panel; true when it was shown.
  virtual bool displayInputMode(uint8_t, bool /*isHandWriting*/, const _VoPrefRec *) { return false; }
  virtual void displayPrivateMode(bool, const _VoPrefRec *, IMKRect /*screen*/) {}
  virtual void updateModes(const _VoPrefRec *) {}
  virtual void updateMenu(const _VoPrefRec *) {}
  // The input menu; empty for none.
  virtual std::vector<VoMenuItem> inputMenu() { return {}; }
  // The candidate window for a list type (7 smart history) and window type (1 one line,
  // else scrolling); none when there is no candidate palette.
  virtual VoSessionCandWindow *candControllerForCandType(VoCandListType, VoCandWindowType) { return nullptr; }
  // The process's shortcut-menu window (made on first use and kept); none without windows.
  virtual VoSessionShortCutMenuHost *shortCutMenuHost() { return nullptr; }
  // The engine server answered a learning request: notSaved when it could not save the
  // learning (a full disk), so the user is told without a file; false once a save succeeded.
  virtual void learningNotSaved(bool /*notSaved*/) {}
};

#endif
