// What the conversion driver keeps of a session's conversion: how far the engine holds the
// composition, whether clause boundaries are being edited, and the dictionary set of the
// conversion and of the last one.
#ifndef VO_SESSION_CONVERSION_STATE_H
#define VO_SESSION_CONVERSION_STATE_H

#include <cstdint>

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

 private:
  Stage _cvtQel = kNothing;
  uint8_t _spcMode = 1;  // 2 while boundaries are edited
  uint16_t _dset = 0;
  uint16_t _lastDset = 0;
};

#endif
