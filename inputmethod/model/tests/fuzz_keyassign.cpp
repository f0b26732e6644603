// Fuzz target: the key-assignment file reader, the search table and the look-ups.
#include "VoKeyAssign.h"
#include "ZvLog.h"
#include "fuzz_seeds.h"
#include "keyassign_writer.h"

#include <cstdio>

namespace {
// Feeds arbitrary bytes to the key-table parser and, when it accepts them, builds the search table
// and looks up commands by key and keys by command. gTable is made once in the set-up and shared,
// so each accepted input builds its table on the same object.
VoKeyAssign *gTable = nullptr;
void quiet(int, const char *, const char *) {}
}  // namespace

void ZvFuzzSetUp() {
  ZvLogSetSink(&quiet);
  gTable = new VoKeyAssign("/nonexistent/fuzz.nkset");
}

zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds;
  const char *texts[] = {
      "space hv 0x2401\nspace hv 0x1807\nreturn h 0x2C01\nshift+f8 v 0x1E0A\n",
      "version 0x00170002\ncontrol+option+command+a 2 0x1F01 3\nf9 hv 0x1E05\n",
      "version 0x00120000\n",
  };
  int n = 0;
  for (const char *t : texts) {
    ZvKeyAssignFile file;
    std::string error;
    // Only texts that parse become seeds, written out in the file format the parser reads.
    if (ZvKeyAssignParse(t, &file, &error))
      seeds.push_back({"writer-" + std::to_string(n++), ZvKeyAssignWrite(file)});
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  IMKeyCmdTbl tbl{};
  if (!VoKeyAssign::parseKeyCmdTbl(&tbl, data, size, "fuzz")) return 0;
  gTable->buildSearchTbl(tbl);
  VoKeyCommand kc{};
  for (uint16_t key : {0, 0x31, 0x7F, 0x80})
    for (uint8_t mods : {0, 0x02, 0x0E, 0x1F})
      for (VoFocusMode focus : {0, 3, 5, 8, 9}) {
        gTable->findForKey(key, mods, focus, &kc);
        gTable->findForKeyHorizCand(key, mods, focus, &kc);
      }
  uint16_t key = 0;
  uint8_t mods = 0;
  // An accepted table may hold no records, so rec[0] is read only after the count is checked.
  if (tbl.nRec > 0) gTable->findForCommand(tbl.rec[0].cmd, tbl.rec[0].dir, 0, &key, &mods);
  return 0;
}
