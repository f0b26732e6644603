// The file-choice menu of the Operation and Romaji panels: every file of one kind in the
// five settings folders, a file chosen elsewhere (tag -2) and the Other item (tag -1).
#ifndef SETTARA_SA_FILE_CHOICE_MENU_H
#define SETTARA_SA_FILE_CHOICE_MENU_H

#include "Settara/SAPanel.h"

#include <optional>
#include <string>
#include <vector>

struct SAMenuItem {
  std::string title;
  int tag = 0;
  std::optional<std::string> representedObject;
  bool separator = false;
};

class SAFileChoiceMenu {
 public:
  struct Folder {
    std::string path;
    std::string suffixKey;  // empty: no suffix
  };
  struct Params {
    std::string key, extension, defaultFile, openTitleKey;
    std::vector<Folder> folders;
    // The input method's own copy of the default file in the built-in folder (its fallback
    // resource), left out of the menu: the default file stands for it.
    std::string resourceFile;
  };
  static Params keyAssign();
  static Params romajiRule();

  // owner: the panel whose string table gives "kSTR_Other" and the open panel's texts.
  SAFileChoiceMenu(Params params, const SAPanelController *owner);

  const Params &params() const { return m_params; }

  // The menu from the folders and the stored value (part of setupItems).
  void build();
  const std::vector<SAMenuItem> &items() const { return m_items; }
  std::optional<size_t> selectedIndex() const { return m_selected; }
  void selectIndex(size_t i) { m_selected = i; }

  // The user picked an item. True when the Other item needs the open panel.
  bool choose(size_t index);
  // The open panel: its folder (the tag -2 item's), title, prompt.
  std::string openPanelDirectory() const;
  std::string openPanelTitle() const;
  std::string openPanelPrompt() const;
  // Its end: a chosen path or nullopt for Cancel.
  void openPanelDidEnd(const std::optional<std::string> &path);
  // Only local files can be chosen.
  static bool shouldEnableURL(const std::string &url);

 private:
  void appendFilesInPath(const std::string &folder, const std::string &suffix);
  std::string storedValue() const;
  std::string localized(const std::string &key) const;
  void selectStoredValue();
  Params m_params;
  const SAPanelController *m_owner;
  std::vector<SAMenuItem> m_items;
  std::optional<size_t> m_selected;
};

#endif
