// Key-assignment table: reading the "kymc" file, the search table, the look-ups, the
// one-line window's built-ins and the reload.
#include "ModelTestSupport.h"
#include "VoKeyAssign.h"
#include "VoKeys.h"
#include "VoPref.h"
#include "keyassign_writer.h"

#include <cstring>

using namespace modeltest;

namespace {

// Reads through stream buffer iterators, which take each byte as it is, whitespace included. A
// file that cannot be opened yields an empty vector, the same as an empty file, so callers compare
// the result with the full expected content.
std::vector<uint8_t> readBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives the tests a short way from text to a loaded table: parse turns lines of text into a
// record, write stores its bytes in the temporary home, and the returned path goes to the code
// under test.
class KeyAssignTest : public TempHome {
 protected:
  // Calls that leave out the name write to the same t.nkset, so a second one in a test replaces
  // the first file.
  std::string write(const ZvKeyAssignFile &file, const char *name = "t.nkset") {
    std::string p = path(name);
    writeBytes(p, ZvKeyAssignWrite(file));
    return p;
  }
  // A parse error is reported with its message but does not stop the test, because EXPECT lets the
  // function go on and return what it has.
  static ZvKeyAssignFile parse(const std::string &text) {
    ZvKeyAssignFile file;
    std::string error;
    EXPECT_TRUE(ZvKeyAssignParse(text, &file, &error)) << error;
    return file;
  }
};

// Checks the bytes against a hand-written list, so that a mistake shared by writer and reader
// cannot pass unnoticed.
TEST_F(KeyAssignTest, WriterProducesTheBigEndianLayout) {
  ZvKeyAssignFile file = parse("version 0x00170001\nshift+option+f8 hv 0x1E0A 7\n");
  std::vector<uint8_t> b = ZvKeyAssignWrite(file);
  // The size does not depend on the number of records: a 12-byte header and 512 slots of 8 bytes
  // make 12 + 4096 = 4108.
  ASSERT_EQ(b.size(), 4108u);
  // Magic, version and count take four bytes each, high byte first. The record follows: key 0x64,
  // modifiers 0x03 (Shift 0x01 plus Option 0x02), direction 2 for hv, the 7 from the text, and the
  // command 0x1E0A in four bytes.
  const std::vector<uint8_t> head = {'k', 'y', 'm', 'c', 0x00, 0x17, 0x00, 0x01, 0, 0, 0, 1,
                                     0x64, 0x03, 0x02, 0x07, 0x00, 0x00, 0x1E, 0x0A};
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 20), head);
  std::string error;
  ZvKeyAssignFile bad;
  EXPECT_FALSE(ZvKeyAssignParse("space sideways 0x2401\n", &bad, &error));
  EXPECT_EQ(error, "line 1: direction must be h, v or hv");
}

// The writer: bytes as written out by hand, read back by the reader, written over an older
// file through a temporary file that does not stay; a table of more than 512 records is
// refused and leaves the file as it was.
TEST_F(KeyAssignTest, WriterWritesTheFileTheReaderReads) {
  auto tbl = std::make_unique<IMKeyCmdTbl>();
  // The unused slots must be zero, because the expected bytes are zero from the 29th on: 12 for
  // the header and two records of 8 are the only ones filled in.
  std::memset(tbl.get(), 0, sizeof *tbl);
  tbl->header.version = 0x00170001;
  tbl->nRec = 2;
  tbl->rec[0] = {0x31, 0x01, 2, 7, 0x1805};  // Shift+Space, both directions
  tbl->rec[1] = {0x04, 0x04, 1, 0, 0x1E03};  // Control+H, vertical text only
  std::vector<uint8_t> want(4108, 0);
  const uint8_t head[] = {'k',  'y',  'm',  'c',  0x00, 0x17, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,
                          0x31, 0x01, 0x02, 0x07, 0x00, 0x00, 0x18, 0x05,
                          0x04, 0x04, 0x01, 0x00, 0x00, 0x00, 0x1E, 0x03};
  std::copy(std::begin(head), std::end(head), want.begin());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(VoKeyAssign::dataOfKeyCmdTbl(*tbl, &bytes));
  EXPECT_EQ(bytes, want);

  const std::string file = path("keys.nkset");
  // Starts from a file that is shorter and has other bytes, so the comparison below fails if
  // anything of the old content survives.
  writeBytes(file, std::vector<uint8_t>(100, 0xEE));  // an older file of another kind
  ASSERT_TRUE(VoKeyAssign::writeKeyCmdTbl(*tbl, file));
  EXPECT_EQ(readBytes(file), want);
  std::vector<std::string> names;
  // Lists the whole temporary home: a temporary file left behind by the write would show up as a
  // second name.
  for (const auto &e : std::filesystem::directory_iterator(home)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"keys.nkset"});
  std::unique_ptr<VoKeyAssign> read = VoKeyAssign::initWithContentsOfFile(file);
  ASSERT_TRUE(read);
  VoKeyCommand k{};
  // Modifier bits in the file are not those of a key event. Control is 0x04 in both, but Shift is
  // 0x01 in the file and 0x02 in a key event, so the record stored with 0x01 is looked up with
  // 0x02 below.
  EXPECT_TRUE(read->findForKey(0x04, 0x04, kVoFocusRaw, &k));  // key-event Control bit
  EXPECT_EQ(k.hCmd, 0u);
  EXPECT_EQ(k.vCmd, 0x1E03u);
  EXPECT_TRUE(read->findForKey(0x31, 0x02, kVoFocusConverted, &k));  // key-event Shift bit
  EXPECT_EQ(k.hCmd, 0x1805u);
  read->invalidate();

  // 512 records fill the file; 513 are refused.
  tbl->nRec = 512;
  EXPECT_TRUE(VoKeyAssign::dataOfKeyCmdTbl(*tbl, &bytes));
  EXPECT_EQ(bytes.size(), 4108u);
  tbl->nRec = 513;
  EXPECT_FALSE(VoKeyAssign::dataOfKeyCmdTbl(*tbl, &bytes));
  EXPECT_FALSE(VoKeyAssign::writeKeyCmdTbl(*tbl, file));
  // Comparing the content again shows that the refused write left the earlier two-record file in
  // place.
  EXPECT_EQ(readBytes(file), want);
  // A folder that does not exist: nothing written, failure reported.
  tbl->nRec = 2;
  // The count is back to 2 beforehand, so the missing folder is the only reason left for the write
  // to fail.
  EXPECT_FALSE(VoKeyAssign::writeKeyCmdTbl(*tbl, path("missing/keys.nkset")));
}

// Each case spoils or changes one property of a file that otherwise loads, so the result and the
// log line can be tied to that property.
TEST_F(KeyAssignTest, ReadingChecksSizeMagicVersionAndCount) {
  ZvKeyAssignFile good = parse("space hv 0x2401\n");
  std::vector<uint8_t> bytes = ZvKeyAssignWrite(good);
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    bool loads;
    // A null pointer here means the load must log nothing at all, not merely that the message is
    // left unchecked.
    const char *log;  // "%s" stands for the path
  };
  auto withVersion = [&](uint32_t v) {
    ZvKeyAssignFile f = good;
    f.version = v;
    return ZvKeyAssignWrite(f);
  };
  // Changes the count in the header only; the text still holds a single record. The file keeps its
  // normal size, so the 513 case gets past the size check and is refused for its count.
  auto withCount = [&](uint32_t n) {
    ZvKeyAssignFile f = good;
    f.recordCount = n;
    return ZvKeyAssignWrite(f);
  };
  std::vector<uint8_t> shortFile(bytes.begin(), bytes.end() - 1), longFile = bytes, badMagic = bytes;
  longFile.push_back(0);
  // The good file starts with a small k. The capital has the code 4B, which is why the expected
  // message prints 4B796D63.
  badMagic[0] = 'K';
  // The version rows show that a higher minor number is accepted with a note for 0x0017 but
  // refused for 0x0012, and that 0x0018 is refused with a message of its own. An empty file also
  // has its own message, apart from the one for a wrong size.
  const std::vector<Case> cases = {
      {"4107 bytes", shortFile, false, "Not keyCmdRec data : %s"},
      {"4109 bytes", longFile, false, "Not keyCmdRec data : %s"},
      {"empty", {}, false, "invalid data : %s"},
      {"magic", badMagic, false, "keyCmdRec magic number(4B796D63) is invalid : %s"},
      {"0x00170000", withVersion(0x00170000), true, nullptr},
      {"0x00170001", withVersion(0x00170001), true, nullptr},
      {"0x00170002", withVersion(0x00170002), true, "Newer minor version : 170002"},
      {"0x00120000", withVersion(0x00120000), true, nullptr},
      {"0x00160000", withVersion(0x00160000), true, nullptr},
      {"0x00120001", withVersion(0x00120001), false, "keyCmdRec version(120001) is invalid : %s"},
      {"0x00180000", withVersion(0x00180000), false, "keyassign is invalid version = 180000"},
      {"512 records", withCount(512), true, nullptr},
      {"513 records", withCount(513), false, "keyCmdRec record count(513) is invalid : %s"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, a line logged by an earlier case could satisfy the check or break a case that
    // expects silence.
    logLines().clear();
    std::string p = path("k.nkset");
    writeBytes(p, c.bytes);
    IMKeyCmdTbl tbl{};
    EXPECT_EQ(VoKeyAssign::loadKeyCmdTbl(&tbl, p), c.loads);
    if (c.log) {
      char line[512];
      // Fills the path into the expected message. Formats without %s simply ignore the extra
      // argument.
      std::snprintf(line, sizeof line, c.log, p.c_str());
      EXPECT_TRUE(logged(line)) << line;
    } else {
      // front() is evaluated only when the check fails, which means there is at least one line, so
      // it is not called on an empty list.
      EXPECT_TRUE(logLines().empty()) << logLines().front();
    }
  }
  IMKeyCmdTbl tbl{};
  EXPECT_FALSE(VoKeyAssign::loadKeyCmdTbl(&tbl, path("missing.nkset")));
  EXPECT_TRUE(logged("could not open : " + path("missing.nkset")));
  EXPECT_FALSE(VoKeyAssign::initWithContentsOfFile(path("missing.nkset")));
  EXPECT_FALSE(VoKeyAssign::initWithContentsOfFile(""));
}

// A look-up goes by key, modifiers and focus, while the file names no focus: the command decides
// in which focus modes a record counts. The direction decides whether the horizontal command, the
// vertical one or both are filled in.
TEST_F(KeyAssignTest, SearchTableByKeyModifiersAndFocus) {
  // The order of the lines matters. Space first gets 0x2401 for both directions, then the next
  // space line replaces only the vertical one, so the look-up gives 0x2401 and 0x2402.
  auto table = VoKeyAssign::initWithContentsOfFile(write(parse(
      "return hv 0x2C01\n"       // raw, converted, clause boundary
      "return v 0x1005\n"        // candidates, vertical only
      "f9 hv 0x1E05\n"           // valid in 1, 2, 4, 5 and, through the mask, 3
      "space hv 0x2401\n"
      "space v 0x2402\n"         // same cells, vertical only: hCmd stays
      "shift+space h 0x1805\n"
      "control+option+a h 0x1F01\n"
      "command+space h 0x1F06\n"  // never reachable by key
      "space 3 0x1F07\n")));       // dir 3: not entered
  ASSERT_TRUE(table);
  struct Case {
    uint16_t key;
    uint8_t modifiers;  // key-event bits
    VoFocusMode focus;
    // A key counts as found when just one direction has a command: Return among the candidates is
    // found with h 0 and v 0x1005. Callers therefore cannot take found to mean that both are set.
    bool found;
    uint32_t h, v;
  } cases[] = {
      {0x24, 0, kVoFocusRaw, true, 0x2C01, 0x2C01},
      {0x24, 0, kVoFocusClauseBoundary, true, 0x2C01, 0x2C01},
      {0x24, 0, kVoFocusCandidates, true, 0, 0x1005},
      {0x24, 0, kVoFocusIdle, false, 0, 0},
      {0x65, 0, kVoFocusClauseBoundary, true, 0x1E05, 0x1E05},
      {0x65, 0, kVoFocusIdleSelection, true, 0x1E05, 0x1E05},
      {0x65, 0, kVoFocusIdle, false, 0, 0},
      {0x31, 0, kVoFocusRaw, true, 0x2401, 0x2402},
      {0x31, kVoModShift, kVoFocusConverted, true, 0x1805, 0},
      {0x31, kVoModShift | kVoModCommand, kVoFocusConverted, true, 0x1805, 0},  // command takes no part
      {0x31, kVoModCapsLock, kVoFocusRaw, true, 0x2401, 0x2402},
      {0x00, kVoModControl | kVoModOption, kVoFocusIdle, true, 0x1F01, 0},
      {0x00, kVoModOption, kVoFocusIdle, false, 0, 0},
      {0x31, 0, kVoFocusIdle, false, 0, 0},
      {128, 0, kVoFocusRaw, false, 0, 0},
      {0x24, 0, 9, false, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " mods " << int(c.modifiers) << " focus " << int(c.focus));
    // Starts from 7 so that a failed look-up is seen to clear both commands to 0. This holds for
    // key 128 and focus 9 too, which lie outside the table.
    VoKeyCommand kc{7, 7};
    EXPECT_EQ(table->findForKey(c.key, c.modifiers, c.focus, &kc), c.found);
    EXPECT_EQ(kc.hCmd, c.h);
    EXPECT_EQ(kc.vCmd, c.v);
  }
}

TEST_F(KeyAssignTest, LaterRecordsOverwriteOnlyTheirDirection) {
  auto table = VoKeyAssign::initWithContentsOfFile(write(parse("space hv 0x2401\nspace v 0x2C01\n")));
  ASSERT_TRUE(table);
  VoKeyCommand kc{};
  ASSERT_TRUE(table->findForKey(0x31, 0, kVoFocusRaw, &kc));
  EXPECT_EQ(kc.hCmd, 0x2401u);
  EXPECT_EQ(kc.vCmd, 0x2C01u);
}

// The arguments after the command are the direction, which must match exactly, and a zero-based
// position among the matches. For direction 0 the positions 0 and 1 give F8 and Control+8; the hv
// record between them is skipped, and position 2 fails.
TEST_F(KeyAssignTest, FindForCommandCountsMatchesInFileOrder) {
  auto table = VoKeyAssign::initWithContentsOfFile(write(parse(
      "f8 h 0x1E0A\nshift+control+option+command+z hv 0x1E0A\ncontrol+8 h 0x1E0A\n")));
  ASSERT_TRUE(table);
  uint16_t key = 0;
  uint8_t mods = 0;
  ASSERT_TRUE(table->findForCommand(0x1E0A, 0, 0, &key, &mods));
  EXPECT_EQ(key, 0x64);
  EXPECT_EQ(mods, 0);
  ASSERT_TRUE(table->findForCommand(0x1E0A, 0, 1, &key, &mods));  // dir 2 does not match 0
  EXPECT_EQ(key, 0x1C);
  EXPECT_EQ(mods, kVoModControl);
  ASSERT_TRUE(table->findForCommand(0x1E0A, 2, 0, &key, &mods));
  EXPECT_EQ(key, 0x06);
  // Command is reported here, although look-ups by key leave it out. The modifiers come back as
  // key-event bits, not as stored in the file.
  EXPECT_EQ(mods, kVoModShift | kVoModControl | kVoModOption | kVoModCommand);
  EXPECT_FALSE(table->findForCommand(0x1E0A, 0, 2, &key, &mods));
  // Direction 1 finds nothing even though the hv record also covers vertical text, since 2 is not
  // 1.
  EXPECT_FALSE(table->findForCommand(0x1E0A, 1, 0, &key, &mods));
}

// The file binds only Space, so the commands found here cannot come from it. They are given only
// in the candidates focus. Control or Option alone selects a letter, both together do not, and
// Caps Lock makes no difference.
TEST_F(KeyAssignTest, OneLineWindowBuiltIns) {
  auto table = VoKeyAssign::initWithContentsOfFile(write(parse("space hv 0x2401\n")));
  ASSERT_TRUE(table);
  struct Case {
    uint16_t key;
    uint8_t modifiers;
    VoFocusMode focus;
    bool found;
    uint32_t h, v;
  } cases[] = {
      {0x74, 0, kVoFocusCandidates, true, 0x1003, 0x1003},
      {0x79, kVoModCapsLock, kVoFocusCandidates, true, 0x1004, 0x1004},
      {0x7B, 0, kVoFocusCandidates, true, 0x1805, 0x1004},
      {0x01, kVoModControl, kVoFocusCandidates, true, 0x1805, 0x1004},
      {0x25, kVoModOption, kVoFocusCandidates, true, 0x1807, 0x1003},
      {0x0E, kVoModControl, kVoFocusCandidates, true, 0x1003, 0x1805},
      {0x28, kVoModOption, kVoFocusCandidates, true, 0x1004, 0x1807},
      {0x7D, kVoModShift, kVoFocusCandidates, false, 0, 0},
      {0x01, kVoModControl | kVoModOption, kVoFocusCandidates, false, 0, 0},
      {0x7B, 0, kVoFocusConverted, false, 0, 0},
  };
  // The two directions are compared separately because they swap roles: the left arrow 0x7B gives
  // 0x1805 in horizontal text but 0x1004 in vertical text.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key);
    VoKeyCommand kc{7, 7};
    EXPECT_EQ(table->findForKeyHorizCand(c.key, c.modifiers, c.focus, &kc), c.found);
    EXPECT_EQ(kc.hCmd, c.h);
    EXPECT_EQ(kc.vCmd, c.v);
  }
}

// Ties the shipped file to expected commands, so changing a binding there means changing this
// list. The same key appears with several focus modes: Space is 0x2401 while raw and 0x1807 once
// converted.
TEST_F(KeyAssignTest, StandardFileBindings) {
  auto table = VoKeyAssign::initWithContentsOfFile(VoBundlePathForResource("standard", "nkset"));
  ASSERT_TRUE(table);
  struct Case {
    uint16_t key;
    VoFocusMode focus;
    uint32_t h;
  } cases[] = {
      {0x31, kVoFocusRaw, 0x2401},        {0x31, kVoFocusConverted, 0x1807}, {0x24, kVoFocusRaw, 0x2C01},
      {0x24, kVoFocusCandidates, 0x1005}, {0x33, kVoFocusRaw, 0x40C},        {0x33, kVoFocusConverted, 0x807},
      {0x35, kVoFocusRaw, 0x3C01},        {0x7B, kVoFocusRaw, 0x407},        {0x7C, kVoFocusConverted, 0x802},
      {0x61, kVoFocusRaw, 0x1E03},        {0x62, kVoFocusRaw, 0x1E04},       {0x64, kVoFocusConverted, 0x1E0A},
      {0x65, kVoFocusClauseBoundary, 0x1E05}, {0x6D, kVoFocusRaw, 0x1E07},   {0x68, kVoFocusIdle, 0x1F01},
      {0x66, kVoFocusIdle, 0x1F06},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " focus " << int(c.focus));
    VoKeyCommand kc{};
    EXPECT_TRUE(table->findForKey(c.key, 0, c.focus, &kc));
    EXPECT_EQ(kc.hCmd, c.h);
  }
  uint16_t key = 0;
  uint8_t mods = 0;
  EXPECT_TRUE(table->findForCommand(0x1E0A, 2, 0, &key, &mods));  // the "[F8]" of the hint
  EXPECT_EQ(key, 0x64);
}

TEST_F(KeyAssignTest, ReloadKeepsTheOldTableWhenTheNewFileIsBad) {
  std::string p = write(parse("space hv 0x2401\n"));
  auto table = VoKeyAssign::initWithContentsOfFile(p);
  ASSERT_TRUE(table);
  // Dates the file far in the past, and the next line takes that as the known date. The write that
  // follows then surely has a different date, even where file times are coarse. The order of the
  // two lines matters.
  setMTime(p, 1000000);
  table->updateModificationDate();
  // One byte short of the fixed size, so the loader refuses it.
  writeBytes(p, std::vector<uint8_t>(4107, 0));
  // Waits for the reload to be noticed. The result is not used, because the next line checks the
  // same condition and reports the failure.
  runUntil([&] { return !table->isLoaded(); });
  EXPECT_FALSE(table->isLoaded());
  VoKeyCommand kc{};
  // The table is marked as not loaded, yet the old binding still answers, so typing goes on
  // working while the file is bad.
  EXPECT_TRUE(table->findForKey(0x31, 0, kVoFocusRaw, &kc));
  EXPECT_EQ(kc.hCmd, 0x2401u);
  writeBytes(p, ZvKeyAssignWrite(parse("space hv 0x2C01\n")));
  // Waits for the new command and not just for a found key, because the old table would also find
  // Space, with 0x2401.
  EXPECT_TRUE(runUntil([&] { return table->findForKey(0x31, 0, kVoFocusRaw, &kc) && kc.hCmd == 0x2C01; }));
  EXPECT_TRUE(table->isLoaded());
}

}  // namespace
