// The user-data step of the setup assistant: migrates the older version's dictionaries,
// key settings and romaji tables into the local user folders or the cloud data folder.
// A dictionary whose namesake at the destination is a user dictionary is merged into it
// word by word under one coordinated access of both files. Path preferences that named the
// local files then name the cloud copies.
//
// The step runs on the main thread; postprocessApply runs on the applying thread, which
// performs folder creation and preference rewrites on the main thread and waits.
#ifndef SETUP_ST_USER_DATA_H
#define SETUP_ST_USER_DATA_H

#include "Setup/STSetup.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

struct STDictionaryEntry {
  std::string path, name, type;
  bool check = false, available = true;
};

// The older version's folders (home-relative folders mapped onto the XDG folders).
std::string STOlderDictionaries();
std::string STOlderKeySettings();
std::string STOlderRomajiSettings();

class STUserDataController : public STViewController {
 public:
  STUserDataController();
  void awakeFromNib() override;
  std::string information() override;
  void willSelect() override;
  bool next() override;
  bool prev() override;
  bool postprocessApply(STApplyProgress *target) override;

  // Check boxes: enabled when there is something to migrate.
  struct Check {
    bool enabled = false, on = true;
    bool isOn() const { return enabled && on; }
  };
  Check dictionaryCheck, keyAssignCheck, romajiRuleCheck;
  bool dictionaryIsNotFieldHidden = false, keyAssignIsNotFieldHidden = false, romajiRuleIsNotFieldHidden = false;
  const std::string &prompt() const { return m_prompt; }
  int page() const { return m_page; }
  void selectPage(int page) { m_page = page; }

  void setupDictionaries();
  void setupDictionariesInPath(const std::string &folder);
  void setupKeySettings();
  void setupRomajiSettings();
  std::vector<STDictionaryEntry> &dictionaries() { return m_dictionaries; }
  void changeMigrate(size_t row, bool on);
  void selectRow(std::optional<size_t> row);
  void updateDictionaryInfo();
  const std::string &dictionaryInfo() const { return m_info; }

  // Destination: 0 local, 1 cloud (the radio's tag; 0 without a cloud folder).
  bool tabIsAvailableAtIndex(int index) const;
  static bool iCloudDriveIsAvailable();
  static bool iCloudDriveIsAlreadySetupped();
  void setupICloudDrive();
  int destination() const;
  int destinationRadio = 0;
  void changeDestination() {}
  bool createICloudDriveDataFolder();

  void processApplyDictionaries(STApplyProgress *target);
  void processApplyKeyAssigns(STApplyProgress *target);
  void processApplyRomajiRules(STApplyProgress *target);
  void mergeUserDictionaryAtPath(const std::string &from, const std::string &to, STApplyProgress *target);
  static void changePrefPath(const std::string &oldPath, const std::string &newPath, const std::string &key);
  static bool createDirectoryAtPath(const std::string &path);

  // How the engine server is started at page load (tests replace it).
  static void setServerLauncher(std::function<bool()> launcher);

 private:
  void processApplySettings(STApplyProgress *target, int row, const char *status);
  std::vector<STDictionaryEntry> m_dictionaries;
  int m_destinationSetup = -1;
  int m_page = 0;
  std::string m_prompt, m_info;
  std::optional<size_t> m_selectedRow;
  double m_maxValue = 0, m_currentValue = 0;
  ZvPlistValue m_progress = ZvPlistValue::dictionary();
};

#endif
