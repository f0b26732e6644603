// Input corrections ("hosei"): the exact character a typed punctuation mark, space,
// symbol or bracket becomes, by the preferences, the effective input mode, the Option key
// and the character typed before. Pure functions over one UTF-16 unit.
//
// Full modes are the effective modes 0, 1 and 2, half modes the others. key and modifiers
// are those of VoInputKey (Option 0x8, Shift 0x2, Control 0x4).
#ifndef VO_HOSEI_H
#define VO_HOSEI_H

#include "VoKeys.h"

#include <cstdint>

struct _VoPrefRec;

uint16_t VoHoseiJISKeyCharacter(const _VoPrefRec *pref, uint16_t c, uint8_t key, uint8_t modifiers);
uint16_t VoHoseiSpace(const _VoPrefRec *pref, const VoInputModeRec *mode, uint16_t c, uint8_t key, uint8_t modifiers,
                      bool swap);
uint16_t VoHoseiKigouWidth(const _VoPrefRec *pref, const VoInputModeRec *mode, uint16_t c, uint8_t key,
                           uint8_t modifiers);
bool VoIsHoseiKigouTarget(uint16_t c);
bool VoIsTargetOfHoseiAfterNumberOrAlphabet(const _VoPrefRec *pref, uint16_t c);
uint16_t VoHoseiKigouAfterNumberOrAlphabet(const _VoPrefRec *pref, const VoInputModeRec *mode, uint16_t c, uint8_t key,
                                           uint8_t modifiers, uint16_t previous, bool *applied);
bool VoIsCancelHoseiAfterNumberOrAlphabet(const _VoPrefRec *pref, uint16_t c, uint16_t previous);
uint16_t VoAlphaHoseiCharacter(const _VoPrefRec *pref, const VoInputModeRec *mode, uint16_t c, uint8_t key,
                               uint8_t modifiers);
uint16_t VoRomajiHoseiPeriodComma(const _VoPrefRec *pref, const VoInputModeRec *mode, uint16_t c, uint8_t key,
                                  uint8_t modifiers);
bool VoIsTargetOfRomajiHoseiKigou(const _VoPrefRec *pref, uint16_t c);
uint16_t VoRomajiHoseiKigou(const _VoPrefRec *pref, const VoInputModeRec *mode, uint16_t c, uint8_t key,
                            uint8_t modifiers);
uint16_t VoKanaHoseiPeriodComma(const _VoPrefRec *pref, const VoInputModeRec *mode, uint16_t c, uint8_t key,
                                uint8_t modifiers);
uint16_t VoKanaHoseiSpecialChar(const _VoPrefRec *pref, const VoInputModeRec *mode, uint16_t c, uint8_t key,
                                uint8_t modifiers, int type);

#endif
