// The dictionary tool's application object: engine start at launch, new user
// dictionaries, the folder chooser of the open and save panels, the rich and plain text of
// copied records, new smart filters and the expert-dictionary setup window.
//
// Main thread only.
#ifndef LX_DOCUMENT_CONTROLLER_H
#define LX_DOCUMENT_CONTROLLER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LXDocument.h"
#include "LXExpertCreator.h"
#include "ZvPasteboard.h"

// An alert the application shows.
struct LXAppAlert {
  std::u16string title;
  std::u16string message;
};

// The alert of a file that did not open as a document: the error object's texts, else the
// path in the tool's words.
LXAppAlert LXDocumentOpenAlert(const std::string &path, const std::optional<LXDocumentError> &error);

// The accessory view of the open and save panels: a pop-up of the dictionary folders (tags
// 0 personal, 1 shared, 2 cloud), a message and a move button.
class LXFolderChooser {
 public:
  // The folder of a tag, empty for none (2 without a cloud folder).
  static std::string folderForTag(int tag);
  // 0, 1, 2 for those folders by exact path, -1 otherwise (also for none).
  static int classify(const std::optional<std::string> &directory);

  // Installs the view: the tag-2 item shows only with a cloud folder; when it is hidden
  // and was selected, tag 0 is selected.
  void setup();
  bool isItemVisible(int tag) const { return tag == 2 ? m_cloudVisible : (tag == 0 || tag == 1); }
  std::vector<int> visibleTags() const;
  int selectedTag() const { return m_tag; }
  // changeTargetFolder: with the panel's current folder.
  void changeTargetFolder(int tag, const std::optional<std::string> &currentDirectory);
  // The panel moved to another folder.
  void updateForCurrentDirectory(const std::optional<std::string> &directory);
  bool moveEnabled() const { return m_moveEnabled; }
  const std::u16string &message() const { return m_message; }
  bool popUpEnabled() const { return true; }
  // The move button: the folder to put the panel in (made when missing), none (beep).
  std::optional<std::string> moveToFolder();

 private:
  int m_tag = 0;
  bool m_cloudVisible = false;
  bool m_moveEnabled = false;
  std::u16string m_message;
};

class LXDocumentController {
 public:
  static LXDocumentController &shared();

  // What the application's window side supplies.
  struct Hooks {
    // Whether a document for path is open, and bringing its windows forward.
    std::function<bool(const std::string &path)> isDocumentOpen;
    std::function<void(const std::string &path)> bringDocumentToFront;
    // Opens and displays the file; an error text when that fails.
    std::function<std::optional<std::u16string>(const std::string &path)> openDocument;
    // The current document's dictionary kind, none without a document.
    std::function<std::optional<uint16_t>()> currentDocumentKind;
  };
  void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

  void applicationWillFinishLaunching();
  void applicationWillTerminate();
  bool applicationShouldOpenUntitledFile() const { return false; }

  // The save panel of the New command.
  struct NewDocumentPanel {
    std::u16string title, nameFieldLabel, prompt, proposedName;
    std::vector<std::string> allowedTypes;
    std::string directory;
    bool canHideExtension = true, extensionHidden = true, showsHiddenFiles = true;
  };
  NewDocumentPanel newDocumentPanel() const;
  // The New command after the panel answered OK with path: creates the user dictionary
  // and opens it; the alert, when one is to be shown. Answers the engine status (-1 for a
  // refusal without status).
  int32_t createNewUserDictionary(const std::string &path, bool hideExtension, std::optional<LXAppAlert> *alert);

  // Rich text (kZvPasteboardTypeRTF) and plain text of copied records, on demand.
  void pasteboardProvideDataForType(ZvPasteboard &pasteboard, const std::string &type);
  static std::optional<std::string> textOfRecords(const std::vector<uint8_t> &archive, bool rich);

  // New smart filter for the current document's kind (2 without one).
  bool newFilter();
  // The expert-dictionary setup window, made on first use.
  LXExpertSetup &expertSetup();
  bool hasExpertSetup() const { return m_expertSetup != nullptr; }

 private:
  Hooks m_hooks;
  std::unique_ptr<LXExpertSetup> m_expertSetup;
};

#endif
