// What the conversion driver keeps of a session's conversion: the engine's context of the
// composition, how far the engine holds it, whether clause boundaries are being edited, the
// dictionary set of the conversion and of the last one, and what a commit learns.
#ifndef VO_SESSION_CONVERSION_STATE_H
#define VO_SESSION_CONVERSION_STATE_H

#include "QELRPC.h"

#include <cstdint>

// What a commit learns (QELRPCLearnFlags): everything, or in private mode only the result
// data (field and usage examples) that steer the next conversion.
inline constexpr uint16_t kVoLearnPrivate = kQELRPCLearnFieldData | kQELRPCLearnUsageData;
inline constexpr uint16_t kVoLearnAll = kQELRPCLearnWord | kQELRPCLearnRegisterWord | kQELRPCLearnBoundaries |
                                        kQELRPCLearnUsage | kQELRPCLearnCompounds | kQELRPCLearnHistory |
                                        kVoLearnPrivate;

class VoSessionConversionState {
 public:
  // How far the engine holds the composition.
  enum Stage : uint8_t {
    kNothing = 0,        // no conversion
    kPreConverted = 1,   // a pre-conversion of the reading only
    kConverted = 2,      // the composition, clause by clause
    kSpecialList = 3,    // a special conversion's list
    kPrediction = 4,     // a prediction's list
  };

  // The engine's context (0 none) and the generation of the server that made it.
  uint64_t context() const { return _context; }
  uint64_t contextGeneration() const { return _contextGeneration; }
  void setContext(uint64_t context, uint64_t generation) {
    _context = context;
    _contextGeneration = generation;
  }
  void dropContext() { _context = 0; }
  // The engine lost the composition it held: it is to be put back.
  bool engineLost() const { return _engineLost; }
  void setEngineLost(bool lost) { _engineLost = lost; }

  Stage stage() const { return _cvtQel; }
  void setStage(Stage stage) { _cvtQel = stage; }
  // The engine holds the composition's clauses (converted, special list or prediction).
  bool onEngine() const { return _cvtQel >= kConverted; }

  bool editingBoundaries() const { return _spcMode == 2; }
  void setEditingBoundaries(bool on) { _spcMode = on ? 2 : 1; }

  // The dictionary set (1 to 4) the conversion asked for, 0 for none.
  uint16_t dictionarySet() const { return _dset; }
  void setDictionarySet(uint16_t set) { _dset = set; }
  // The set of the last conversion, kept when it is committed (undoing the commit uses it).
  uint16_t lastDictionarySet() const { return _lastDset; }
  void keepDictionarySet() { _lastDset = _dset; }

  // In idle: the text around the caret is to be sent to the engine again.
  bool needsPrefetch() const { return _needPrefetch; }
  void setNeedsPrefetch(bool needs) { _needPrefetch = needs; }

  // What a commit learns (kVoLearnAll, kVoLearnPrivate).
  uint16_t learnMode() const { return _learnMode; }
  void setLearnMode(uint16_t mode) { _learnMode = mode; }

 private:
  Stage _cvtQel = kNothing;
  uint8_t _spcMode = 1;  // 2 while boundaries are edited
  uint16_t _dset = 0;
  uint16_t _lastDset = 0;
  uint64_t _context = 0;
  uint64_t _contextGeneration = 0;
  bool _engineLost = false;
  uint16_t _learnMode = kVoLearnAll;
  bool _needPrefetch = true;
};

#endif
