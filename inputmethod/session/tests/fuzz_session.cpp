// Fuzz target: a session driven by a script of keys, commands, clicks, mode changes and
// preference changes, against the fake client and a fake engine server whose answers
// (clause splits, statuses) come from the input too.
//
// Input: one action per byte, its low three bits choosing the kind and the rest an
// argument; some kinds take the next byte as well.
#include "FakeQELRPC.h"
#include "IMK/IMKFakeClient.h"
#include "VoSessionController.h"
#include "VoStringConvert.h"
#include "ZvLog.h"
#include "fuzz_seeds.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {
// Drops its three arguments, so log lines written while inputs run go nowhere.
void quiet(int, const char *, const char *) {}
// Set only by the last step of ZvFuzzSetUp. While it is false, inputs return before touching the
// session or the preferences.
bool gReady = false;

// Parallel to kLetterKeys and indexed by the low four bits of an action's argument. k and i stand
// here twice (0 and 10, 6 and 11), so both indexes type the same letter. The seeds depend on this
// order.
const char kLetters[] = "kyouhaitenkimrsw";
const uint16_t kLetterKeys[16] = {0x28, 0x10, 0x1F, 0x20, 0x04, 0x00, 0x22, 0x11,
                                  0x0E, 0x2D, 0x28, 0x22, 0x2E, 0x0F, 0x01, 0x0D};
// A chr of 0 means the key event carries no characters at all, as with the arrow keys.
struct Special {
  uint16_t key;
  char16_t chr;
  uint32_t flags;
};
// Sixteen entries for an argument of 0 to 31, so two argument values reach each one. The seeds
// name entries by index (0 space, 1 return, 2 backspace, 3 left, 10 shift-left), so a reordering
// changes what they do.
const Special kSpecials[] = {{0x31, u' ', 0},        {0x24, u'\r', 0},        {0x33, 0x7F, 0},
                             {0x7B, 0, 0},           {0x7C, 0, 0},            {0x7E, 0, 0},
                             {0x7D, 0, 0},           {0x35, 0x1B, 0},         {0x68, 0, 0},
                             {0x66, 0, 0},           {0x7B, 0, kIMKShiftMask}, {0x7C, 0, kIMKShiftMask},
                             {0x12, u'1', 0},        {0x2B, u',', 0},         {0x31, u' ', kIMKShiftMask},
                             {0x75, 0, 0}};
const VoCommandCode kCommands[] = {
    0x101, 0x102, 0x103, 0x104, 0x201, 0x202, 0x301, 0x302, 0x401, 0x402, 0x403, 0x406, 0x407, 0x408,
    0x409, 0x40A, 0x40B, 0x40C, 0x40D, 0x40E, 0x801, 0x802, 0x803, 0x804, 0x805, 0x806, 0x807, 0x808,
    0x809, 0x80A, 0xC01, 0xC02, 0x1801, 0x1802, 0x1803, 0x1804, 0x1C01, 0x1C02, 0x1E03, 0x1E04, 0x1E05,
    0x1E06, 0x1E07, 0x1E08, 0x1E09, 0x1E0A, 0x1E0B, 0x1E0C, 0x1E10, 0x1F01, 0x1F07, 0x1F08, 0x1F09,
    0x1F1D, 0x2001, 0x2002, 0x2003, 0x2004, 0x2401, 0x2C01, 0x2C02, 0x2C03, 0x2C04, 0x3C01, 0x4001};
}  // namespace

// The environment is filled before the keys and the preferences are first asked for. mkdtemp
// writes the real name into pattern, and setenv copies it, so a local array is enough.
void ZvFuzzSetUp() {
  ZvLogSetSink(&quiet);
  char pattern[] = "/tmp/zvfuzz-session-XXXXXX";
  if (!mkdtemp(pattern)) return;
  setenv("ZORIVANE2_HOME", pattern, 1);
  setenv("ZORIVANE2_DATA_DIR", ZV_BINARY_PATH("/share/zorivane2"), 1);
  VoKeysInit();
  gReady = VoGetPref() != nullptr;
}

// Seeds are written in the action bytes that LLVMFuzzerTestOneInput reads, so a change to the
// kinds or their arguments must be carried over here.
zvfuzz::Seeds ZvFuzzSeeds() {
  // Letters are kind 0 with the letter's index in the high bits.
  auto letters = [](const std::string &s) {
    zvfuzz::Bytes b;
    for (char c : s) {
      // Finds the first match, so k is 0 rather than 10: "ky" becomes the bytes 0 and 8. Each
      // character must be in kLetters, otherwise p is null.
      const char *p = std::strchr(kLetters, c);
      b.push_back(static_cast<uint8_t>((p - kLetters) << 3));
    }
    return b;
  };
  zvfuzz::Bytes convertCommit = letters("kyouhaiitenki");
  convertCommit.push_back(0 << 3 | 1);  // space
  convertCommit.push_back(1 << 3 | 1);  // return
  // After the letters come space, left, shift-left and backspace, then commands. The last two
  // bytes are one action: a double click outside the marked text, with 2 as its point index.
  zvfuzz::Bytes editing = letters("kanasiki");
  for (uint8_t b : {uint8_t(0 << 3 | 1), uint8_t(3 << 3 | 1), uint8_t(10 << 3 | 1), uint8_t(2 << 3 | 1),
                    uint8_t(58 << 3 | 2), uint8_t(60 << 3 | 2), uint8_t(3 << 3 | 3), uint8_t(2)})
    editing.push_back(b);
  // Some bytes here are arguments: the 1 after the first 5 and the 0x23 after the second are
  // clause sizes, and 13 << 3 | 2 gives the click's position. The final 1 is a real space key.
  zvfuzz::Bytes failing = letters("aiueo");
  for (uint8_t b : {uint8_t(0 << 3 | 4), uint8_t(5), uint8_t(0 << 3 | 1), uint8_t(1 << 3 | 4), uint8_t(3),
                    uint8_t(13 << 3 | 2), uint8_t(5), uint8_t(0x23), uint8_t(0 << 3 | 1)})
    failing.push_back(b);
  return {{"convert-commit", convertCommit}, {"editing", editing}, {"failing-engine", failing}};
}

// The engine, the shared input mode, the host and the client start afresh for each input, and the
// preferences are put back at the end, so an input's result does not hang on those before it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!gReady) return 0;
  _VoPrefRec *pref = VoGetPref();
  // Kind 6 writes straight into the shared record, so the whole of it is kept for restoring.
  const _VoPrefRec saved = *pref;
  FakeQELRPC &engine = FakeQELRPC::shared();
  engine.reset();
  const FakeQELRPCScope fakeEngine;
  VoResetSharedInputMode();
  IMKFakeHost host;
  IMKFakeClient client;
  {
    // The inner block ends the session's life before the preferences are restored and before the
    // client and host it points to are destroyed.
    VoSessionController session(&host, nullptr, &client);
    session.activateServer(&client);
    size_t steps = 0;
    // The limit counts actions, not bytes: kinds with an argument byte advance i once more
    // themselves.
    for (size_t i = 0; i < size && steps < 400; ++i, ++steps) {
      // 0x19, for example, is kind 1 with argument 3, the left arrow.
      const uint8_t b = data[i], arg = b >> 3;
      // Zero when the action is the last byte. The extra ++i then merely ends the loop.
      const uint8_t next = i + 1 < size ? data[i + 1] : 0;
      // The short step lets two keys pass as a double stroke, the long one keeps them apart.
      host.now += (arg & 1) ? 0.1 : 3.0;
      switch (b & 7) {
        case 0:
        case 1: {
          IMKEvent e;
          e.timestamp = host.now;
          if ((b & 7) == 0) {
            e.keyCode = kLetterKeys[arg & 15];
            e.characters = std::u16string(1, static_cast<char16_t>(kLetters[arg & 15]));
          } else {
            const Special &s = kSpecials[arg % (sizeof kSpecials / sizeof kSpecials[0])];
            e.keyCode = s.key;
            e.modifierFlags = s.flags;
            if (s.chr) e.characters = std::u16string(1, s.chr);
          }
          session.handleEvent(&e, &client);
          break;
        }
        case 2:
          // Goes in by code, without a key event or a key binding.
          session.processCmd(kCommands[arg % (sizeof kCommands / sizeof kCommands[0])], &client);
          break;
        case 3: {
          IMKEvent e;
          e.type = kIMKLeftMouseDown;
          e.clickCount = (arg & 1) + 1;
          e.timestamp = host.now;
          client.pointIndex = next % 40;
          client.pointInMarked = (arg & 2) == 0;
          session.handleEvent(&e, &client);
          ++i;
          break;
        }
        case 4: {
          static const char *const kNames[] = {"TextConversion", "TextConversionIns", "RemoveClause",
                                               "TextConversionSelDic"};
          // Argument 6, for example, picks RemoveClause (6 & 3 = 2) with a count of 2 (1 + 1).
          // Counts run from 1 to 8.
          engine.failNext(kNames[arg & 3], 1 + (arg >> 2));
          break;
        }
        case 5: {
          // The focus clause's reading split as the input says (sizes may not fit).
          VoClause *c = session.composition().clauses().focusClause();
          // With no focus clause the next byte is not consumed and is read as an action of its
          // own.
          if (!c) break;
          std::u16string r;
          c->yomiText(&r, 1);
          FakeQELRPC::Split split;
          // One to four pieces. Sizes are three bits taken every two bits, so neighbours share a
          // bit: 0x23 gives 3, then 0. Piece k has k + 1 characters of text.
          for (uint8_t k = 0; k <= (arg & 3); ++k)
            split.push_back({static_cast<uint8_t>((next >> (2 * k)) & 7), std::u16string(k + 1, u'字')});
          engine.script(r, split);
          ++i;
          break;
        }
        case 6: {
          uint8_t v = next;
          // The remainders and masks keep each field within a small range. Where one byte feeds
          // two fields it is cut twice: 9 in case 3 gives 0 and 2.
          switch (arg & 7) {
            case 0: pref->sousaCursorPosition = v & 1; break;
            case 1: pref->sousaResize = v & 1; break;
            case 2: pref->sousaDelete = v % 7; break;
            case 3: pref->sousaCaretTanten = v % 3; pref->sousaClauseTanten = (v >> 2) % 3; break;
            case 4: pref->romajiNinCvt = v % 3; break;
            case 5: pref->inputCapslock = v % 9; pref->inputCapslockMode = (v >> 4) & 1; break;
            case 6: pref->inputNumeral = v & 1; pref->inputSpaceKey = (v >> 1) & 1; break;
            default: pref->learnRireki = v & 3; break;
          }
          ++i;
          break;
        }
        default: {
          if (arg & 16) {
            // The host's state and the event's flags must agree, so both follow the same toggle.
            host.capsLock = !host.capsLock;
            IMKEvent e;
            e.type = kIMKFlagsChanged;
            e.modifierFlags = host.capsLock ? uint32_t{kIMKCapsLockMask} : 0u;
            e.timestamp = host.now;
            session.handleEvent(&e, &client);
          } else {
            session.setValueForTag(VoInputModeToTSMInputMode(arg & 7), 0x696D696D, &client);
          }
          break;
        }
      }
    }
    // Runs with whatever the script left open, a composition included.
    session.deactivateServer(&client);
  }
  *pref = saved;
  return 0;
}
