// The candidates of one clause: filled from a candidate buffer (NUL-terminated UTF-16
// strings, one QELRPCCandInf each), with a selection, insertion and removal, command
// items, word information, dictionary-lookup state, supplements, saved selections, and the
// radical and address-book extras.
//
// Indexes are 1-based (0 none; 256 "after the last" where noted). Every public operation
// holds the list's recursive lock, so another thread may read keys and store lookup
// statuses while the main thread changes the list. Pointers answered by candAtIndex,
// tkwAtIndex and dcsInfoAtIndex stay valid only until the list next changes.
#ifndef VO_CAND_LIST_H
#define VO_CAND_LIST_H

#include "VoCandInf.h"

#include <any>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct _VoPrefRec;

struct VoCand {
  std::u16string text;  // the own `length` units, then any supplement
  uint8_t length = 0;
  uint8_t kind = 0;
  uint16_t wordInfo = 0;
  uint16_t source = 0;
  uint16_t flags = 0;
  uint32_t value = 0;
};

struct VoTkw {
  std::u16string midashi, explanation, example, comment;
};

enum : uint8_t { kVoDCSNone = 0, kVoDCSToCheck = 1, kVoDCSFound = 2, kVoDCSNotFound = 3 };

struct VoDCSInfo {
  std::u16string key, raw;
  uint8_t status = kVoDCSNone;
  uint8_t kind = 0;
};

struct VoCandEntry {
  VoCand cand;
  VoTkw tkw;
  VoDCSInfo dcsInfo;
  uint16_t originalIndex = 0;
  uint16_t serial = 0;
};

enum : uint16_t {
  kVoCandFlagOutOfRange = 0x0400,
  kVoCandFlagForbidden = 0x0800,
  kVoCandFlagOpensList = 0x1000,
  kVoCandFlagInList = 0x2000,
  kVoCandFlagHasTkw = 0x4000,
  kVoCandFlagAutoAdded = 0x8000,
};

// What filled a candidate list.
enum VoCandListType : int32_t {
  kVoCandListEngine = 0,
  kVoCandListHistory = 1,
  kVoCandListSynonym = 2,
  kVoCandListEnglish = 3,
  kVoCandListAddressBook = 4,
  kVoCandListAlternate = 5,
  kVoCandListCode = 6,
  kVoCandListSmartRireki = 7,
  kVoCandListRadical = 8,
  kVoCandListDictionaries = 9,  // the choice of additional dictionaries
};

// The candidate windows.
enum VoCandWindowType : int32_t {
  kVoCandWindowScroll = 0,
  kVoCandWindowHoriz = 1,  // the one-line window
  kVoCandWindowSmartRireki = 2,
};

// List and window types are compared by name, never with a bare number.
bool operator==(VoCandListType, int) = delete;
bool operator==(VoCandWindowType, int) = delete;

inline constexpr uint16_t kVoCandIndexAfterLast = 256;
inline constexpr size_t kVoCommandTitleMax = 104;
inline constexpr size_t kVoSupplementMax = 127;

// Comparators: whether the first entry goes before the second.
typedef bool (*VoCandCompareFunction)(const VoCandEntry &, const VoCandEntry &);
bool VoCandCompareForAdditional(const VoCandEntry &a, const VoCandEntry &b);
bool VoCandCompareForAdditionalCodeFirst(const VoCandEntry &a, const VoCandEntry &b);
bool VoCandCompareForAdditionalCodeLast(const VoCandEntry &a, const VoCandEntry &b);

// The string table "Candidate" (smart-history supplements); empty until the program sets it.
void VoCandSetStringTable(std::map<std::string, std::u16string> table);

class VoCandList {
 public:
  VoCandList() = default;
  VoCandList(const VoCandList &) = delete;
  VoCandList &operator=(const VoCandList &) = delete;

  void setType(VoCandListType type, uint16_t sortType, uint16_t clause, const uint16_t *cands,
               const QELRPCCandInf *infos, uint16_t count, const _VoPrefRec *pref);
  void clear();
  void clearAll();
  void sort(uint16_t sortType, VoCandCompareFunction compare);

  VoCandListType type() const;
  uint16_t sortType() const;
  uint16_t clauseIndex() const;
  uint16_t selIndex() const;
  uint16_t count() const;
  const VoCand *candAtIndex(uint16_t index) const;
  const VoCand *selectedCand() const;
  bool getCand(VoCand *out, uint16_t index) const;
  const VoTkw *tkwAtIndex(uint16_t index) const;
  const VoDCSInfo *dcsInfoAtIndex(uint16_t index) const;
  // A copy, for readers on another thread.
  std::optional<VoDCSInfo> copyDcsInfoAtIndex(uint16_t index) const;
  uint16_t originalIndexAtIndex(uint16_t index) const;
  uint16_t indexForOriginalIndex(uint16_t originalIndex) const;
  std::any representedObjectAtIndex(uint16_t index) const;
  std::string dicPath() const;

  void setSelIndex(uint16_t index);
  uint16_t selectCandProposedIndex(uint16_t index, const std::u16string *displayText);
  bool addCand(const VoCand *cand) { return insertCand(cand, kVoCandIndexAfterLast); }
  bool insertCand(const VoCand *cand, uint16_t index);
  bool removeCandAtIndex(uint16_t index);
  void setCandFlags(uint16_t flags, uint16_t index);
  void setTkw(const VoTkw *tkw, uint16_t index);
  void setDcsInfoKey(const uint16_t *key, const uint16_t *raw, uint16_t index);
  void setDcsInfoStatus(uint8_t status, uint16_t index);
  void setRepresentedObject(std::any object, uint16_t index);
  void setSupplement(const std::u16string &supplement, uint16_t index);
  void saveSelection();
  void restoreSelection();
  void clearSaved();
  void setDicPath(const char *path);

  // Radical conversion.
  void setRadicalChoices(const std::vector<std::u16string> &choices, const std::u16string &original);
  void setRadicalLabel(const std::u16string &label, const std::u16string &original);
  std::u16string radicalOriginal() const;
  std::u16string radicalLabel() const;
  std::vector<std::u16string> radicalChoices() const;
  void setSelectedRadical(uint16_t radical);
  uint16_t selectedRadical() const;

  // Address book: the ids by person number (elements other than strings answer none).
  void setPersonUniqueIds(const std::vector<std::any> *ids);
  std::optional<std::vector<std::any>> personUniqueIds() const;
  std::optional<std::u16string> uniqueIdAtIndex(uint32_t position) const;

  // Command items.
  bool insertCommand(uint32_t command, const std::u16string &title, uint16_t index);
  uint32_t commandAtIndex(uint16_t index) const;
  bool candIsCommandAtIndex(uint16_t index) const;

 private:
  bool valid(uint16_t index) const { return index >= 1 && index <= _entries.size(); }
  void clearLocked();

  mutable std::recursive_mutex _lock;
  VoCandListType _type = kVoCandListEngine;
  uint16_t _sortType = 0;
  uint16_t _clauseIndex = 0;
  uint16_t _selIndex = 0;
  uint16_t _repCount = 0;
  std::vector<VoCandEntry> _entries;
  std::vector<VoCandEntry> _saves;
  std::string _dicPath;
  // The extra values by key.
  std::map<uint16_t, std::any> _representedObjects;
  std::optional<std::u16string> _radicalOriginal, _radicalLabel;
  std::optional<std::vector<std::u16string>> _radicalChoices;
  std::optional<uint16_t> _radicalSelected;
  std::optional<std::vector<std::any>> _uniqueIds;
};

#endif
