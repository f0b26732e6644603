// Key-assignment table: the "kymc" file (4108 bytes, big-endian) binding keys with
// modifiers to command codes for horizontal and vertical text, a search table answering
// a key's command in a focus state in one step, the reverse look-up by command, and a
// reload when the file changes.
//
// File: magic "kymc", version (major << 16 | minor), nRec (at most 512), then 512 records
// of key, modifiers (bit 0 Shift, 1 Option, 2 Control, 3 Command), dir (0 horizontal,
// 1 vertical, 2 both), option, cmd (u32). Writes go through a synced temporary file beside
// the target and a rename. Main thread only.
#ifndef VO_KEY_ASSIGN_H
#define VO_KEY_ASSIGN_H

#include "VoCommand.h"
#include "VoFileWatcher.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct VoKeyCommand {
  uint32_t hCmd;
  uint32_t vCmd;
};

struct IMTblHeader {
  uint32_t magic;
  uint32_t version;
};

struct IMKeyCmdRec {
  uint8_t key;
  uint8_t modifiers;
  uint8_t dir;
  uint8_t option;
  uint32_t cmd;
};

struct IMKeyCmdTbl {
  IMTblHeader header;
  uint32_t nRec;
  IMKeyCmdRec rec[512];
};

inline constexpr size_t kVoKeyCmdTblFileSize = 4108;
inline constexpr uint32_t kVoKeyCmdTblMaxRecords = 512;
inline constexpr uint32_t kVoKeyCmdTblVersion = 0x00170001;  // the version written

class VoKeyAssign : public VoFileWatcher {
 public:
  // A table from a parameterised path; null when the path is empty or the file cannot be
  // read.
  static std::unique_ptr<VoKeyAssign> initWithContentsOfFile(const std::string &parameterisedPath);

  bool loadFromFileAtPath(const std::string &parameterisedPath);
  // Reads and checks a file into tbl (logging why not); tbl is untouched on failure.
  static bool loadKeyCmdTbl(IMKeyCmdTbl *tbl, const std::string &parameterisedPath);
  // The same on bytes already read; path names the file in the log lines.
  static bool parseKeyCmdTbl(IMKeyCmdTbl *tbl, const uint8_t *bytes, size_t length, const std::string &path);
  static bool checkVersion(uint32_t version);
  // The file's bytes of a table held in host order (records past nRec as stored); false
  // for more than 512 records.
  static bool dataOfKeyCmdTbl(const IMKeyCmdTbl &tbl, std::vector<uint8_t> *bytes);
  // Replaces the file at a parameterised path with the table: a synced temporary file in
  // its folder, renamed over it, then the folder synced. False, the file untouched, when the
  // table is refused or a step fails.
  static bool writeKeyCmdTbl(const IMKeyCmdTbl &tbl, const std::string &parameterisedPath);
  void buildSearchTbl(const IMKeyCmdTbl &tbl);
  bool isLoaded() const { return _loaded; }
  const IMKeyCmdTbl &table() const { return *_tbl; }

  bool findForKey(uint16_t key, uint8_t modifiers, VoFocusMode focus, VoKeyCommand *keyCommand) const;
  bool findForKeyHorizCand(uint16_t key, uint8_t modifiers, VoFocusMode focus, VoKeyCommand *keyCommand) const;
  bool findForCommand(VoCommandCode command, uint8_t direction, uint32_t atIndex, uint16_t *key,
                      uint8_t *modifiers) const;
  static VoCommandCode maskForCommand(VoCommandCode command) { return VoMaskForCommand(command); }

  void notifyChanges() override;
  const char *className() const override { return "VoKeyAssign"; }

  // Called after a reload of the table the preference record holds (the application
  // updates its input modes and input menu then).
  static void setReloadHandler(std::function<void(VoKeyAssign *)> handler);

  explicit VoKeyAssign(const std::string &expandedPath);

 private:
  std::unique_ptr<IMKeyCmdTbl> _tbl;
  std::unique_ptr<std::array<std::array<std::array<VoKeyCommand, 9>, 8>, 128>> _searchTbl;
  bool _loaded = false;
};

#endif
