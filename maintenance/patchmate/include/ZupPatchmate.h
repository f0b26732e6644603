// Patchmate, the update helper: runs our package installer on a package or copies files
// into one of the product's system folders, one task at a time, and hands the task's
// installer-style progress lines to the client.
//
// Each start message carries, after the protocol's arguments, the update list's bytes, its
// detached signature and the entry's identifier: the helper checks the signature against
// the product keyring and the SHA-256 of every file it installs. Every file a caller names
// is first read once into a sealed in-memory copy; the hash is taken of that copy and the
// copy alone is installed, so a file changed after the check changes nothing. The helper
// builds the installer's argument vector itself, takes regular files only (no symbolic
// links) and only targets inside the product's system folders. The server authorizes the
// start messages before they arrive here (peer.authorized); every message about a task must
// come from the connection that started it, and a task whose starter went away is run to
// its end and released. Main thread only (the copy work runs on a thread of its own and
// only writes the pipe).
#ifndef ZUP_PATCHMATE_H
#define ZUP_PATCHMATE_H

#include "ZvHelperKit.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

inline constexpr const char *kZupPatchmateService = "jp.pellavorni.Zorivane2.Update.helper";
inline constexpr const char *kZupPatchmateProtocol = "ZupPatchmate";

class ZupUpdateTask {
 public:
  virtual ~ZupUpdateTask();
  // Output available now (waiting for some or for the end); empty at the end of output.
  std::vector<uint8_t> readOutput(uint32_t length);
  // Reads and drops what output is there, without waiting.
  void discardOutput();
  virtual bool isRunning() = 0;
  // Waits for the task's end and answers its final status.
  virtual int waitStatus() = 0;

 protected:
  int m_readFd = -1;
  bool m_eof = false;
};

class ZupUpdateInstallerTask : public ZupUpdateTask {
 public:
  ~ZupUpdateInstallerTask() override;
  // Runs installerPath with argv (no shell), packageFd as descriptor 3.
  bool startInstall(const std::string &installerPath, const std::vector<std::string> &argv, int packageFd);
  bool isRunning() override;
  int waitStatus() override;

 private:
  pid_t m_pid = -1;
  int m_status = 0;
};

class ZupUpdateCopyTask : public ZupUpdateTask {
 public:
  ~ZupUpdateCopyTask() override;
  // sources: open descriptors of regular files (owned) with their names.
  bool startCopy(std::vector<std::pair<int, std::string>> sources, const std::string &target);
  bool isRunning() override { return m_running; }
  int waitStatus() override;

 private:
  void work();
  void line(const std::string &text);
  std::vector<std::pair<int, std::string>> m_sources;
  std::string m_target;
  int m_writeFd = -1;
  std::thread m_thread;
  std::atomic<bool> m_running{false};
  std::atomic<int> m_status{0};
  uint64_t m_totalSize = 0;
  std::atomic<uint64_t> m_currentSize{0}, m_written{0};
};

class ZupPatchmate {
 public:
  explicit ZupPatchmate(std::string installerPath);
  // Finishes or undoes an install that was broken off (the installer's -recover); false
  // when that failed (logged).
  bool recoverInterruptedInstall();
  ZvPlistValue handle(const std::string &selector, const ZvPlistValue::Array &args, const ZvHelperPeer &peer);
  // A connection ended: a task its starter left behind is orphaned.
  void connectionClosed(const ZvHelperPeer &peer);
  // An orphaned task: its output is dropped and, once it has ended, it is released.
  void reapOrphan();
  bool isOrphaned() const { return m_orphaned; }
  bool hasTask() const { return static_cast<bool>(m_task); }
  int status() const { return m_status; }

 private:
  bool authorized(const ZvPlistValue::Array &args, size_t authIndex, const ZvHelperPeer &peer);
  bool verifiedEntry(const ZvPlistValue::Array &args, size_t first, ZvPlistValue *entry);
  bool startInstall(const ZvPlistValue::Array &args, const ZvHelperPeer &peer);
  bool startCopyFiles(const ZvPlistValue::Array &args, const ZvHelperPeer &peer);
  bool fromStarter(const ZvHelperPeer &peer) const;

  std::string m_installerPath;
  std::unique_ptr<ZupUpdateTask> m_task;
  ZvHelperPeer m_starter;
  bool m_orphaned = false;
  int m_status = 0;
};

// The selectors whose messages need the update action's authorization.
inline constexpr const char *kZupPatchmateAuthorizedSelectors[] = {"startInstall:authorizationExtData:",
                                                                   "startCopyFiles:toPath:authorizationExtData:"};

// Whether the arguments of startInstall:authorizationExtData: ask for -allowDowngrade
// anywhere in the installer's arguments (such a call needs the downgrade action).
bool ZupInstallAsksForDowngrade(const ZvPlistValue::Array &args);

// A file to install: a sealed copy of a regular file (not a symbolic link) whose SHA-256 is
// the one expected; -1 otherwise (logged).
int ZupOpenVerified(const std::string &path, const std::string &expectedHash);

#endif
