// Reorganize and repair of a user dictionary: the panel's check boxes (each a set of
// clear-type bits) and the runner that does the work on the document's queue while a modal
// progress window stays up at least 2 seconds.
//
// Clear-type bits: 0x40 likelihood entries, 0x80 usage-example entries, 0x100
// clause-boundary entries, 0x1000 the learning area; 0x8000 marks a repair.
//
// The panel and the runner's calls are made on the main thread; the runner's status is
// read and written under its own lock.
#ifndef LX_MAINTENANCE_H
#define LX_MAINTENANCE_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LXProgressController.h"

class LXDocument;

inline constexpr uint16_t kLXClearTypePreset = 192;
inline constexpr uint16_t kLXClearTypeMask = 0x11C0;
inline constexpr uint16_t kLXClearTypeRepair = 0x8000;

class LXReorganizePanel {
 public:
  enum class CellState { Off, On, Mixed };
  // One check box per tag (default: 0x40, 0x80, 0x100, 0x1000).
  explicit LXReorganizePanel(std::vector<uint16_t> tags = {0x40, 0x80, 0x100, 0x1000});
  void setClearType(uint16_t mask);
  uint16_t clearType() const;
  size_t numberOfCells() const { return m_cells.size(); }
  uint16_t tagAt(size_t i) const { return m_cells[i].tag; }
  CellState stateAt(size_t i) const { return m_cells[i].state; }
  void setStateAt(size_t i, CellState state) { m_cells[i].state = state; }
  void changeType() {}

 private:
  struct Cell {
    uint16_t tag;
    CellState state;
  };
  std::vector<Cell> m_cells;
};

class LXReorganizer {
 public:
  explicit LXReorganizer(std::shared_ptr<LXDocument> document);
  int32_t reorganize(uint16_t clearType);
  int32_t repair();
  int32_t status() const;

  // How long the progress window stays at least (tests shorten it).
  static void setMinimumDuration(std::chrono::milliseconds d);
  // The progress window of the last run (tests).
  const LXProgressController &progress() const { return m_progress; }

 private:
  int32_t run(uint16_t type, const char *messageKey);
  void setStatus(int32_t s);
  std::shared_ptr<LXDocument> m_document;
  uint16_t m_type = 0;
  int32_t m_status = 1;
  mutable std::mutex m_lock;
  LXProgressController m_progress;
};

// The backup name of a repair for a file base.ext: base.backup.ext, else base.backupN.ext
// for the first free N from 1 to 100 (the file's folder is searched); empty when all are
// taken.
std::string LXRepairBackupName(const std::string &path);

// Test injections: the engine's rebuild into a new file, and the item replacement
// (original, new file, backup name or empty) answering 0 or an errno.
void LXSetRepairEngineForTesting(std::function<int32_t(const std::string &from, const std::string &to)> f);
void LXSetReplaceItemForTesting(
    std::function<int(const std::string &original, const std::string &replacement, const std::string &backup)> f);

// The engine's clearing (mask) and compaction of reorganize, seen by tests (answering the
// status to use, or none to run the engine's own).
void LXSetReorganizeEngineForTesting(std::function<int32_t(uint32_t mask)> clearWords,
                                     std::function<int32_t()> deleteGarbage);

#endif
