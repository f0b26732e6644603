/* Votra, the utility framework shared by the programs: character classes and kana
 * conversions (VoIs..., VoConvert..., VoStripDakuonHandakuon). */
#ifndef VOTRA_VOTRA_H
#define VOTRA_VOTRA_H

#include "VoCharClass.h"

#endif
