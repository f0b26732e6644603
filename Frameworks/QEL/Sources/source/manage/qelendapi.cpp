// Exported learning and end-of-conversion calls, the fetch and document reconversions, their
// byte-string twins, and the command interpreter over a parameter block.
#include "qelendapi.h"

#include <cstring>

#include "QELHinshi.h"
#include "qelapi.h"
#include "qelcdic.h"
#include "qelconvert.h"
#include "qeldict.h"
#include "qeldm.h"

namespace {

// Automatic words of the learning steps go through the dictionary manager's registration.
QELStatus RegisterAuto(QDicMgr *dicMgr, uint32_t flags, const uint16_t *reading, const uint16_t *notation,
                       uint16_t hinshi) {
  QUserDic *user = dicMgr ? dicMgr->GetUserDic() : nullptr;
  if (!user) return QS_NoDictionary;
  static const uint16_t kNoun[] = {0x540D, 0x8A5E, 0};  // 名詞
  // Code 0 skips the lookup, and QGetHinStrPtr answers an unknown code with an empty string, so
  // both null and empty have to be tested before 名詞 steps in.
  const uint16_t *name = hinshi ? QGetHinStrPtr(hinshi) : nullptr;
  if (!name || !name[0]) name = kNoun;
  return QDMRegisterWord(user, flags, reading, notation, name);
}

// The comma expression runs the registration while the library's globals are initialised and
// stores true; the flag itself carries no information.
const bool g_bInstalled = (QSetAutoWordRegistrar(&RegisterAuto), true);

// Turns a handle into its converter for the calls below, which must test the answer for null. The
// discarded read merely marks the flag as used.
QConvert *Context(QELContext context) {
  (void)g_bInstalled;
  return QELContextOf(context);
}

}  // namespace

QELStatus QELLearnCand(QELContext context, uint16_t clause, uint16_t cand) {
  QConvert *c = Context(context);
  return c ? c->LearnCand(clause, cand) : QS_Failed;
}

QELStatus QELRemoveClause(QELContext context, uint16_t flags, uint16_t clause, uint16_t count) {
  QConvert *c = Context(context);
  return c ? c->RemoveClause(flags, clause, count) : QS_Failed;
}

// Candidates are learned first, while the conversion is still open, and bit 0 is then taken out of
// the flags: 0x03 with a choice list reaches EndConversion as 0x02. With a null list or a count of
// 0 the flags pass unchanged.
QELStatus QELEndConversion(QELContext context, uint16_t flags, const uint16_t *chosen, uint16_t count) {
  QConvert *c = Context(context);
  if (!c) return QS_Failed;
  if (chosen && count) {
    c->LearnCands(chosen, count);
    flags = static_cast<uint16_t>(flags & ~0x01);
  }
  return c->EndConversion(flags);
}

QELStatus QELCancelLastLearning(QELContext context, uint16_t flags) {
  QConvert *c = Context(context);
  return c ? c->CancelLastLearning(flags) : QS_Failed;
}

namespace {

// A reconversion whose outputs nobody reads: the clause bytes go to scratch space, since a
// conversion without a clause buffer answers 46 (and 42 in bytes) and would never count
// as done.
template <typename Char>
QELStatus Reconvert(QConvert *c, const Char *text) {
  uint8_t clauses[400] = {};
  uint16_t count = 0;
  return c->TextConversion(0x1001, text, nullptr, 0, nullptr, 0, clauses, sizeof clauses, &count);
}

// A non-empty first text is reconverted before the first EndConversion, whose flags depend on
// whether that worked; without a first text the results are cleared instead. A second text gets
// its own reconversion and end call, whose status replaces the earlier one. Null and empty texts
// count as absent.
template <typename Char>
QELStatus Fetch(QConvert *c, const Char *first, const Char *second) {
  if (!c) return QS_Failed;
  uint16_t flags = QELEndClearResults;
  if (first && first[0]) flags = Reconvert(c, first) == QS_Success ? QELEndChangedOnly | QELEndUsageData : 0;
  const QELStatus st = c->EndConversion(flags);
  if (!second || !second[0]) return st;
  return c->EndConversion(Reconvert(c, second) == QS_Success ? QELEndNextData : 0);
}

}  // namespace

QELStatus QELTextReconversionFetchW(QELContext context, const QELUniChar *first, const QELUniChar *second) {
  return Fetch(Context(context), first, second);
}

QELStatus QELTextReconversionFetch(QELContext context, const char *first, const char *second) {
  return Fetch(Context(context), first, second);
}

QELStatus QELTextReconversionDocW(QELContext context, QELContext work, const QELUniChar *text) {
  QConvert *c = Context(context);
  if (!c || !text || !text[0]) return QS_Failed;
  // Without a work context the document is converted in the caller's own.
  QConvert *w = work ? Context(work) : c;
  if (!w) return QS_Failed;
  uint16_t reading[201] = {}, notation[201] = {}, count = 0;
  uint8_t clauses[400] = {};
  w->TextConversion(0x1001, text, reading, 201, notation, 201, clauses, 400, &count);
  // Runs on w after the conversion and before EndConversion closes it; the caller sees the status
  // of that end call.
  w->SaveRirekiLocal(c);
  return w->EndConversion(0);
}

QELStatus QELTextReconversionDoc(QELContext context, QELContext work, const char *text) {
  (void)work;
  if (!Context(context) || !text || !text[0]) return QS_Failed;
  return QS_NotImplemented;
}

QELStatus QELGetDictionaryName(QELContext context, QDictId *id, char *buffer, uint16_t capacity) {
  if (!Context(context)) return QS_Failed;
  return QDMGetDictionaryName(id, buffer, capacity);
}

// ---- The command interpreter

namespace {

// Views into the parameter block, set once their ranges are checked. A null pointer with size 0
// stands for an area the caller left out; nothing here owns memory.
struct Areas {
  QELUniChar *text = nullptr;
  uint16_t textCap = 0;
  uint8_t *bytes = nullptr;
  uint16_t byteCap = 0;
  uint8_t *prop = nullptr;
  uint16_t propSize = 0;
};

// offset <= size is tested before the subtraction, which would otherwise wrap around. With size
// 200, an area at 190 may be 10 bytes long but not 11.
bool Inside(uint32_t offset, uint64_t length, uint32_t size) {
  return offset >= sizeof(QELParamBlock) && offset <= size && length <= size - offset;
}

bool Terminated(const QELUniChar *s, uint16_t cap) {
  for (uint16_t i = 0; s && i < cap; ++i)
    if (!s[i]) return true;
  return false;
}

bool TerminatedBytes(const uint8_t *s, uint16_t cap) { return s && std::memchr(s, 0, cap) != nullptr; }

// The first byte of the clause area moved by the mode (1 one shorter, 2 one longer) from
// the byte at index from; the conversion mode then used.
uint16_t LengthMode(uint16_t mode, uint8_t *bytes, uint16_t cap, int from) {
  // Other modes, or an area too short to hold the source byte, leave the bytes untouched and give
  // mode 1.
  if ((mode != 1 && mode != 2) || !bytes || cap < from + 1) return 1;
  // Signed arithmetic lets 0 - 1 become -1, which is then clamped to 0; 255 + 1 stays 255. With
  // from 1, mode 2 and bytes[1] = 3, bytes[0] becomes 4 and the answer is 5.
  const int v = bytes[from] + (mode == 1 ? -1 : 1);
  bytes[0] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  return 5;
}

}  // namespace

QELStatus QELConvert(QELParamBlock *b, uint32_t size) {
  // Refused without storing a result, since memory this small may not hold the result field.
  if (!b || size < sizeof(QELParamBlock)) return QS_BadArgument;
  Areas a;
  if (b->textCapacity) {
    // The capacity counts two-byte units, hence the doubling. The offset must be aligned because
    // the area is then accessed through a UTF-16 pointer.
    if (b->textOffset % alignof(QELUniChar) || !Inside(b->textOffset, uint64_t(b->textCapacity) * 2, size))
      return b->result = QS_BadArgument;
    a.text = reinterpret_cast<QELUniChar *>(reinterpret_cast<uint8_t *>(b) + b->textOffset);
    a.textCap = b->textCapacity;
  }
  if (b->byteCapacity) {
    if (!Inside(b->byteOffset, b->byteCapacity, size)) return b->result = QS_BadArgument;
    a.bytes = reinterpret_cast<uint8_t *>(b) + b->byteOffset;
    a.byteCap = b->byteCapacity;
  }
  if (b->propertySize) {
    if (!Inside(b->propertyOffset, b->propertySize, size)) return b->result = QS_BadArgument;
    a.prop = reinterpret_cast<uint8_t *>(b) + b->propertyOffset;
    a.propSize = b->propertySize;
  }
  QELContext ctx = b->context;
  uint16_t count = 0;
  QELStatus st = QS_Success;
  // Input text copied out of the text area, which the call may write its output into.
  QELUniChar in[1024] = {};
  // Input needs a terminator inside the area and a capacity of at most 1024, however short the
  // text is.
  const bool textIn = a.text && Terminated(a.text, a.textCap) && a.textCap <= 1024;
  // Copies the whole capacity, not just the first string, because commands 114 and 116 look for
  // further strings behind the first terminator.
  if (textIn) std::memcpy(in, a.text, a.textCap * 2);
  const char *path = TerminatedBytes(a.bytes, a.byteCap) ? reinterpret_cast<const char *>(a.bytes) : nullptr;
  const char *propPath = TerminatedBytes(a.prop, a.propSize) ? reinterpret_cast<const char *>(a.prop) : nullptr;
  // Gives the property area when it holds at least n bytes, so the fixed 2-byte and 4-byte
  // commands cannot overrun it.
  auto prop = [&](uint16_t n) -> uint8_t * { return a.prop && a.propSize >= n ? a.prop : nullptr; };

  switch (b->command) {
    case 1:
      b->context = QELCreateContext();
      st = b->context ? QS_Success : QS_NotReady;
      break;
    case 2:
      st = QELDestroyContext(ctx);
      // The handle is dropped whatever the status, so a later command on this block sees a null
      // context.
      b->context = nullptr;
      break;
    case 17: st = QELSetEnvironment(ctx, path); break;
    case 18: st = prop(2) ? QELSetProperty(ctx, b->mode, a.prop, 2) : QS_BadArgument; break;
    case 19: st = prop(4) ? QELSetProperty(ctx, b->mode, a.prop, 4) : QS_BadArgument; break;
    case 20: st = a.prop ? QELSetProperty(ctx, b->mode, a.prop, a.propSize) : QS_BadArgument; break;
    case 21: st = prop(2) ? QELGetProperty(ctx, b->mode, a.prop, 2) : QS_BadArgument; break;
    case 22: st = prop(4) ? QELGetProperty(ctx, b->mode, a.prop, 4) : QS_BadArgument; break;
    case 23: st = a.prop ? QELGetProperty(ctx, b->mode, a.prop, a.propSize) : QS_BadArgument; break;
    case 33: st = QELMountDictionary(ctx, path); break;
    case 34: st = QELUnmountDictionary(ctx, path); break;
    case 50: st = textIn ? QELKeyConversionW(ctx, b->mode, in, a.text, a.textCap) : QS_BadArgument; break;
    case 52:
      st = textIn ? QELRomanConversionW(ctx, b->mode, in, a.text, a.textCap, a.bytes, a.byteCap, &count)
                  : QS_BadArgument;
      break;
    case 66:
    case 68:
    case 70:
    case 72: {
      if (!textIn) {
        st = QS_BadArgument;
        break;
      }
      uint16_t mode = 1;
      // The byte area is input and output at once: LengthMode must set the length byte before the
      // conversion is handed the same area. Command 66 starts from byte 0, 72 from byte 1.
      if (b->command == 66) mode = LengthMode(b->mode, a.bytes, a.byteCap, 0);
      if (b->command == 72) mode = LengthMode(b->mode, a.bytes, a.byteCap, 1);
      if (b->command == 66) {
        st = QELTextConversionW(ctx, mode, in, a.text, a.textCap, a.bytes, a.byteCap, &count);
      } else if (b->command == 68) {
        st = QELTextConversionSelDicW(ctx, b->mode, in, a.text, a.textCap, a.bytes, a.byteCap, &count);
      } else if (b->command == 70) {
        st = QELTextConversionInsW(ctx, mode, in, a.text, a.textCap, a.bytes, a.byteCap, &count);
      } else {
        st = QELTextReconversionExtW(ctx, mode, in, nullptr, 0, a.text, a.textCap, a.bytes, a.byteCap, &count);
      }
      // The field now holds the mode used, so a caller that runs the block again has to set it
      // anew: a 1 left here would be read by 66 or 72 as one shorter.
      if (b->command != 68) b->mode = mode;
      // Later candidate commands on this block start again from the first position of the new
      // result.
      b->clause = b->cand = 1;
      break;
    }
    case 74:
      st = textIn ? QELClauseConversionW(ctx, b->mode, in, nullptr, a.text, a.textCap, a.bytes, a.byteCap, &count)
                  : QS_BadArgument;
      break;
    case 82:
      st = QELGetCandListSortW(ctx, b->clause, b->mode, a.text, a.textCap, a.bytes, a.byteCap, &count);
      break;
    case 84:
      // The path comes from the property area because the byte area is handed over for the list.
      st = QELGetCandListExtW(ctx, b->clause, propPath, a.text, a.textCap, a.bytes, a.byteCap, &count);
      break;
    case 86: st = QELGetYomiW(ctx, b->clause, a.text, a.textCap); break;
    case 88: st = QELGetHyokiW(ctx, b->clause, b->cand, a.text, a.textCap); break;
    case 97: st = QELSelectCand(ctx, b->clause, b->cand); break;
    case 98: st = QELLearnCand(ctx, b->clause, b->cand); break;
    case 99: st = QELEndConversion(ctx, b->mode, nullptr, 0); break;
    case 114:
    case 116: {
      // Reading, notation and part-of-speech name one after the other in the text area.
      const QELUniChar *s[3] = {};
      uint16_t at = 0;
      for (auto &p : s) {
        if (!textIn || at >= a.textCap) break;
        p = in + at;
        while (at < a.textCap && in[at]) ++at;
        // Steps over the terminator. For ab, cd and ef in 9 units, at runs 3, 6, 9 and is
        // accepted; in 8 units the last string has no terminator, at still ends at 9 and the block
        // is refused.
        ++at;
      }
      if (!s[2] || at > a.textCap) {
        st = QS_BadArgument;
        break;
      }
      st = b->command == 114 ? QELRegisterWordW(ctx, b->mode, s[0], s[1], s[2])
                             : QELUnregisterWordW(ctx, b->mode, s[0], s[1], s[2]);
      break;
    }
    default: st = QS_NotSupported; break;
  }
  b->result = static_cast<int16_t>(st);
  return st;
}
