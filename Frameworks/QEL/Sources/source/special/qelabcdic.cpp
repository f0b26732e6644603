/*
 * Offers the Latin letters at the start of a reading as one entry that holds them in up to eight
 * forms of width and case. Find measures the run, has SetHyouki build and append the entry unless
 * only a check is asked, and then derives its status from the lengths of run and key. m_Mask and
 * m_Code decide which forms are written and in which code.
 */
#include "qelabcdic.h"

#include "qelrec.h"
#include "qelstr.h"
#include "qelvdrec.h"

namespace {

bool IsLetter(uint16_t c) { return (GetWcType(c) & (QCT_UPPER | QCT_LOWER)) != 0; }

// 0xFEE0 is the distance between the two ranges: A (0x41) becomes 0xFF21 and back again.
// Characters outside them, such as é, pass unchanged.
uint16_t ToWidth(uint16_t c, bool full) {
  if (full) return (c >= u'!' && c <= u'~') ? static_cast<uint16_t>(c + 0xFEE0) : c;
  return (c >= 0xFF01 && c <= 0xFF5E) ? static_cast<uint16_t>(c - 0xFEE0) : c;
}

}  // namespace

QELStatus QAbcDictionary::SetHyouki(QRecList *list, const uint16_t *key, int length,
                                    bool *written) {
  *written = false;
  if (m_Code != VCODE_UCS && m_Code != VCODE_MBS && m_Code != VCODE_UTF) return QS_Success;  // no notation in this code
  if (length <= 0 || length > RUN_MAX) return QS_NotFound;
  static const uint32_t kForms[8] = {M_FULL,      M_HALF,      M_FULLUPPER, M_HALFUPPER,
                                     M_FULLLOWER, M_HALFLOWER, M_FULLCAP,   M_HALFCAP};
  const uint8_t grm = VGRM_LETTERS;
  QVdEntry entry;
  uint16_t text[RUN_MAX];
  for (uint32_t bit : kForms) {
    if (!(m_Mask & bit)) continue;
    const bool cap = bit == M_FULLCAP || bit == M_HALFCAP;
    if (cap && length < 2) continue;
    const bool full = (bit & (M_FULL | M_FULLUPPER | M_FULLLOWER | M_FULLCAP)) != 0;
    for (int i = 0; i < length; ++i) {
      uint16_t c = ToWidth(key[i], full);
      if (bit == M_FULLUPPER || bit == M_HALFUPPER) c = ToWcUpper(c);
      else if (bit == M_FULLLOWER || bit == M_HALFLOWER || cap) c = ToWcLower(c);
      text[i] = c;
    }
    if (cap) text[0] = ToWcUpper(text[0]);
    if (!entry.AddText(text, length, m_Code, VHYOKI_BYTES, bit << 4, &grm, 1)) return QS_NotFound;
  }
  // Reached with no text when the mask leaves no form, or only capitalised forms for a single
  // letter.
  if (entry.Count() == 0) return QS_NotFound;
  QELStatus st = entry.Append(list, VDIC_ABC, static_cast<uint16_t>(length));
  if (st != QS_Success) return st;
  *written = true;
  return QS_Success;
}

QELStatus QAbcDictionary::Find(uint16_t flags, const uint16_t *key, QRecList *list) {
  if (!key || !key[0] || !IsLetter(key[0])) return QS_NotFound;
  int r = 0;
  while (r < RUN_MAX && key[r] && IsLetter(key[r])) ++r;
  bool written = false;
  if (!(flags & VFLAG_CHECK) && list) {
    if (SetHyouki(list, key, r, &written) != QS_Success) return QS_NotFound;
  }
  const int n = LenWcs(key);
  // abc alone may still grow, so it answers QS_LongerKey; abc1 has r = 3 and n = 4 and is final.
  if (r == n && r < RUN_WHOLE) return QS_LongerKey;
  if ((r == n && r == RUN_WHOLE) || (r < RUN_WHOLE && r < n)) return QS_Success;
  // A long run: what was written stands.
  return written ? QS_Success : QS_NotFound;
}
