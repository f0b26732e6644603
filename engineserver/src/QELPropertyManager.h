// Preferences to engine context properties: the 16-bit values the preferences give, read
// at start and on every change, applied to each context; and the kanji rules applied after
// a main dictionary is mounted. Main thread only.
#ifndef QEL2SERVER_QELPROPERTYMANAGER_H
#define QEL2SERVER_QELPROPERTYMANAGER_H

#include "QELConvert.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel2server {

struct QELEngineCalls;
class QELContext;

// One kanji rule: a grade limit and the characters added to and removed from it.
class QELKanjiRule {
 public:
  QELKanjiRule() = default;
  // The rule of a property-list file {"Base", "PlusChars", "MinusChars"}; a file that
  // cannot be read as a dictionary gives the empty rule.
  static std::unique_ptr<QELKanjiRule> initWithContentsOfFile(const std::string &path);

  uint16_t base() const { return _base; }
  // NUL-terminated characters, or null when the file had no such key.
  const QELUniChar *plusChars() const { return _plusData ? _plusData->data() : nullptr; }
  const QELUniChar *minusChars() const { return _minusData ? _minusData->data() : nullptr; }

 private:
  uint16_t _base = 0;
  std::optional<std::vector<QELUniChar>> _plusData, _minusData;
};

class QELPropertyManager {
 public:
  // serverDomain: the server's own preference domain (convert_Log).
  explicit QELPropertyManager(const QELEngineCalls &engine, std::string serverDomain = kServerDomain);
  ~QELPropertyManager();

  static constexpr const char *kServerDomain = "jp.pellavorni.Zorivane2.QEL2Server";

  void preferencesDidChange() { reloadPref(); }
  void reloadPref();

  void setPropertiesForContext(QELContext *context) const;
  void setPropertiesForContext(QELContext *context, uint16_t dictType, uint16_t dictSet) const;

  static bool dateFormatIsEnabled(const std::string &entry);
  static std::string gohenkanLogPath();

  uint16_t okuriganaMode() const { return _okuriganaMode; }
  uint16_t analyzeTriClauses() const { return _analyzeTriClauses; }
  uint16_t analyzeKougo() const { return _analyzeKougo; }
  uint16_t analyzeBungo() const { return _analyzeBungo; }
  uint16_t analyzeAI() const { return _analyzeAI; }
  uint16_t autoCorrectType() const { return _autoCorrectType; }
  uint16_t autoCorrectMode() const { return _autoCorrectMode; }
  uint16_t gakunenFlags() const { return _gakugenFlags; }
  const QELKanjiRule *kanjiRule(size_t slot) const { return slot < 4 ? _kanjiRule[slot].get() : nullptr; }
  uint16_t learnFlags() const { return _learnFlags; }
  uint16_t rirekiAddUdic() const { return _rirekiAddUdic; }
  uint16_t rirekiAddAuto() const { return _rirekiAddAuto; }
  uint16_t addDateCandidates() const { return _addDateCandidates; }
  const std::vector<std::string> &dateFormats() const { return _dateFormats; }
  const std::vector<std::string> &timeFormats() const { return _timeFormats; }
  uint32_t kigouFlag() const { return _kigouFlag; }
  bool gohenkanLog() const { return _gohenkanLog; }

 private:
  void reloadLearnPref();
  void reloadAutoCorrectPref();
  void reloadConvertPref();
  void reloadConstrainPref();
  void reloadExtraPref();
  void _readLearnFlag(uint16_t bit, const char *key);

  const QELEngineCalls &_engine;
  std::string _serverDomain;
  uint16_t _okuriganaMode = 1;
  uint16_t _analyzeTriClauses = 1;
  uint16_t _analyzeKougo = 1;
  uint16_t _analyzeBungo = 1;
  uint16_t _analyzeAI = 15;
  uint16_t _autoCorrectType = 0;
  uint16_t _autoCorrectMode = 0;
  uint16_t _gakugenFlags = 0;
  std::array<std::unique_ptr<QELKanjiRule>, 4> _kanjiRule;
  uint16_t _learnFlags = QELEndSwitchDefault;
  uint16_t _rirekiAddUdic = 1;
  uint16_t _rirekiAddAuto = 1;
  uint16_t _addDateCandidates = 1;
  std::vector<std::string> _dateFormats;
  std::vector<std::string> _timeFormats;
  uint32_t _kigouFlag = 0xFFFFFFFFu;
  bool _gohenkanLog = false;
};

}  // namespace qel2server

#endif
