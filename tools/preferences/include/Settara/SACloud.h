// The iCloud Drive panel without a screen: setting up the cloud data folder, the upload
// list of local user files by group, the duplicate sheet, the background upload (merge of
// user dictionaries word by word, replace or copy of other files, each under a coordinated
// file access) and the rewrite of the path preferences to the uploaded copies.
//
// The panel, its sheets and every preference read and write run on the main thread. The
// upload runs on one background thread while the progress sheet is up; it reaches the
// interface only through blocks performed on the main run loop (waited for, except the
// end of the progress sheet). The sheets are state here; the window layer shows them.
#ifndef SETTARA_SA_CLOUD_H
#define SETTARA_SA_CLOUD_H

#include "Settara/SAPanel.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

inline constexpr const char *kSASettaraErrorDomain = "jp.pellavorni.Zorivane2.Settara";
inline constexpr const char *kSACocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char *kSAPOSIXErrorDomain = "NSPOSIXErrorDomain";

struct SACloudError {
  std::string domain;
  long code = 0;
  std::string description, failureReason;
};

struct SAUploadFile {
  std::string path, name;
  int upload = 0;  // 0 or 1
};

struct SAUploadGroup {
  std::string name;
  int upload = 0;  // 0 none, 1 all, -1 mixed
  std::vector<std::shared_ptr<SAUploadFile>> children;
};

// An upload group: local folder, listed extensions, destination folder.
struct SACloudGroupInfo {
  const char *key;  // "Dictionaries", "KeySettings", "RomajiSettings", "Preferences"
  std::string (*local)();
  std::vector<std::string> extensions;
  std::string (*destination)();
};
const std::vector<SACloudGroupInfo> &SACloudGroups();

struct SACloudAlert {
  std::string messageText, informativeText;
  std::vector<std::string> buttons;  // the first is the default; the response is its index
  bool informational = false;
};

class SASyncController : public SAPanelController {
 public:
  explicit SASyncController(const ZvPlistValue &info);
  ~SASyncController() override;

  void setupItems() override;
  static bool systemSupportsICloudDrive() { return true; }
  static bool availableICloudDrive();
  bool setupButtonEnabled() const { return m_setupEnabled; }
  const std::string &statusText() const { return m_statusText; }

  // Set-up.
  bool createICloudDriveDataFolder(std::optional<SACloudError> *error);
  void setupICloudDrive();
  void setupUploadItems();
  void addUploadItemsInDirectory(const std::string &folder, const std::vector<std::string> &extensions,
                                 const std::string &groupName);
  std::string groupName(size_t group) const;

  // The upload sheet.
  bool uploadSheetShown() const { return m_uploadSheet; }
  const std::string &uploadMessage() const { return m_uploadMessage; }
  const std::vector<SAUploadGroup> &uploadItems() const { return m_uploadItems; }
  // A row's check box: file == nullopt for the group row.
  void changeUpload(size_t group, std::optional<size_t> file, int value);
  bool uploadEnabled() const { return m_uploadEnabled; }
  void updateUploadState();
  void upload();
  void cancelUpload();

  // The duplicate sheet.
  void checkDuplicate(std::function<void(int)> handler);
  bool duplicateCheckInGroup(size_t group, const std::string &folder,
                             std::vector<std::shared_ptr<SAUploadFile>> &duplicates) const;
  bool duplicateSheetShown() const { return static_cast<bool>(m_duplicateHandler); }
  const std::string &duplicateMessage() const { return m_duplicateMessage; }
  bool applyAllHidden() const { return m_applyAllHidden; }
  void setApplyAll(bool on) { m_applyAll = on; }
  void duplicateOverwrite();
  void duplicateSkip();
  void duplicateCancel();

  // The upload and its progress sheet.
  void performUpload();
  bool uploadItemsInGroup(const std::string &groupName, const std::string &destination);
  bool progressSheetShown() const { return m_progressSheet; }
  bool uploadRunning() const { return m_running; }
  double progressValue() const { return m_progressValue; }
  double progressMaxValue() const { return m_progressMax; }
  bool progressIndeterminate() const { return m_progressIndeterminate; }
  const std::string &progressStatus() const { return m_progressStatus; }
  const std::optional<SACloudError> &error() const { return m_error; }

  // The preference check after an upload.
  void checkPreferences(std::function<void()> handler);
  bool sameFileIsInGroup(size_t group, const std::string &path) const;
  void changePrefInGroup(size_t group, const std::string &destination, const std::string &key);

  // Shows an alert (as a sheet); done gets the index of the button that ended it. Without
  // a handler the alert ends with its default button.
  std::function<void(const SACloudAlert &, std::function<void(int)> done)> onAlert;
  std::function<void()> onStateChanged;  // sheets, list, progress or texts changed
  // The pause after each file and between two polls of a copy's size.
  void setPauseForTesting(std::chrono::milliseconds pause) { m_pause = pause; }

 private:
  struct Transfer;
  std::optional<size_t> groupIndexNamed(const std::string &name) const;
  void changed();
  void alert(const SACloudAlert &a, std::function<void(int)> done);
  void showDuplicateMessage();
  void endDuplicateSheet(int result);
  void endProgressSheet();
  void setProgress(double value);
  bool copyItem(const std::string &r, const std::string &w, bool replace, Transfer &t);

  bool m_setupEnabled = false;
  std::string m_statusText, m_uploadMessage;
  std::vector<SAUploadGroup> m_uploadItems;
  bool m_uploadSheet = false, m_uploadEnabled = false;
  std::vector<std::shared_ptr<SAUploadFile>> m_duplicateItems;
  std::function<void(int)> m_duplicateHandler;
  std::string m_duplicateMessage;
  bool m_applyAllHidden = true, m_applyAll = false;
  bool m_progressSheet = false, m_progressIndeterminate = false;
  std::atomic<bool> m_running{false};
  double m_progressValue = 0, m_progressMax = 0;
  std::string m_progressStatus;
  std::optional<SACloudError> m_error;
  std::chrono::milliseconds m_pause{200};
  // Texts the upload thread uses, looked up on the main thread before it starts.
  std::vector<std::string> m_groupNames;
  std::string m_mergingFormat, m_copyingFormat;
  std::shared_ptr<std::atomic<bool>> m_alive;
  std::thread m_thread;
};

#endif
