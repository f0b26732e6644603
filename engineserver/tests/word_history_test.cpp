// Word and history requests (30-35) through the client functions and a running server over
// a scripted engine: the user dictionary they reach, the history scopes, the learning of a
// pair, the removal of automatic words, and the records too short for their scope.
#include "QELRPCServer.h"
#include "QELServer.h"
#include "support/running_server.h"
#include "support/server_support.h"

#include "QELRPC.h"
#include "wire_bytes.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>

namespace wordhistory {

using wire::getU16;
using wire::getU32;
using wire::putU16;

// A word of the scripted user dictionary: type 4 is an automatic word.
struct Word {
  std::u16string reading, notation, hinshi;
  uint16_t type = 1;
  bool operator==(const Word &o) const {
    return reading == o.reading && notation == o.notation && hinshi == o.hinshi && type == o.type;
  }
};

// The words of one key, as the walk hands them out.
struct FoundList {
  std::vector<Word> words;
};

struct Script {
  std::map<QELContext, std::vector<Word>> dictionaries;  // per engine handle
  std::vector<std::string> calls;                        // engine calls, in order
  QELStatus conversionStatus = 0;
  QELStatus historyDeleteStatus = 212;
  QELStatus localCountStatus = 0;
  std::u16string failUnregister;  // unregistering this notation fails
  int liveLists = 0;              // found lists not released
  std::vector<uint8_t> firstClauseBytes;
};

Script gScript;

std::u16string Text(const QELUniChar *s) {
  std::u16string out;
  while (s != nullptr && *s != 0) out.push_back(static_cast<char16_t>(*s++));
  return out;
}
void Put(QELUniChar *out, uint32_t capacity, const std::u16string &s) {
  size_t n = std::min<size_t>(s.size(), capacity - 1);
  std::copy(s.begin(), s.begin() + static_cast<long>(n), out);
  out[n] = 0;
}

QELStatus registerWord2(QELContext h, uint16_t flags, const QELUniChar *r, const QELUniChar *n,
                        const QELUniChar *p, const QELUniChar *comment) {
  gScript.calls.push_back("register " + ZvPlistUTF8(Text(comment)));
  auto &words = gScript.dictionaries[h];
  Word w{Text(r), Text(n), Text(p), static_cast<uint16_t>(flags == 4 ? 4 : 1)};
  for (const Word &o : words)
    if (o.reading == w.reading && o.notation == w.notation && o.hinshi == w.hinshi) return 222;
  words.push_back(w);
  return 0;
}
QELStatus unregisterWord(QELContext h, uint16_t flags, const QELUniChar *r, const QELUniChar *n,
                         const QELUniChar *p) {
  gScript.calls.push_back("unregister " + std::to_string(flags) + " " + ZvPlistUTF8(Text(r) + u"/" + Text(n) +
                                                                                    u"/" + Text(p)));
  if (!gScript.failUnregister.empty() && Text(n) == gScript.failUnregister) return 212;
  auto &words = gScript.dictionaries[h];
  for (auto it = words.begin(); it != words.end(); ++it) {
    if (it->reading == Text(r) && it->notation == Text(n) && it->hinshi == Text(p)) {
      words.erase(it);
      return 0;
    }
  }
  return 212;
}
QELStatus clearLocal(QELContext) {
  gScript.calls.push_back("clearLocal");
  return 0;
}
QELStatus clearAll() {
  gScript.calls.push_back("clearAll");
  return 0;
}
QELStatus count(uint16_t *used, uint16_t *capacity) {
  *used = 10;
  *capacity = 100;
  return 0;
}
QELStatus countLocal(QELContext, uint16_t *used, uint16_t *capacity) {
  *used = 3;
  *capacity = 1500;
  return gScript.localCountStatus;
}
QELStatus deleteAll(const QELUniChar *r, const QELUniChar *n, void *) {
  gScript.calls.push_back("deleteRireki " + ZvPlistUTF8(Text(r) + u"/" + Text(n)));
  return gScript.historyDeleteStatus;
}
QELStatus deleteBoth(QELContext, const QELUniChar *r, const QELUniChar *n) {
  gScript.calls.push_back("deleteRireki2 " + ZvPlistUTF8(Text(r) + u"/" + Text(n)));
  return gScript.historyDeleteStatus;
}
// The first key at or after (Find) or after (Next) the given one that has a word of the mask.
QRecList *walk(QELContext h, uint16_t mask, QELUniChar *key, bool after) {
  std::u16string from = Text(key);
  std::set<std::u16string> keys;
  for (const Word &w : gScript.dictionaries[h])
    if ((w.type & mask) != 0) keys.insert(w.reading);
  auto it = after ? keys.upper_bound(from) : keys.lower_bound(from);
  if (it == keys.end()) return nullptr;
  auto *list = new FoundList;
  for (const Word &w : gScript.dictionaries[h])
    if (w.reading == *it) list->words.push_back(w);
  Put(key, 65, *it);
  ++gScript.liveLists;
  return reinterpret_cast<QRecList *>(list);
}
QRecList *findWord(QELContext h, uint16_t mask, QELUniChar *key) {
  gScript.calls.push_back("findWord " + std::to_string(mask));
  return walk(h, mask, key, false);
}
QRecList *nextWord(QELContext h, uint16_t mask, QELUniChar *key) { return walk(h, mask, key, true); }
const FoundList &listOf(QRecList *l) { return *reinterpret_cast<FoundList *>(l); }
uint16_t wordCount(QRecList *l) { return static_cast<uint16_t>(listOf(l).words.size()); }
uint16_t wordType(QRecList *l, uint32_t n) { return listOf(l).words.at(n - 1).type; }
QELStatus wordData(QRecList *l, uint32_t n, QELUniChar *r, uint32_t rl, QELUniChar *no, uint32_t nl, QELUniChar *p,
                   uint32_t pl, QELUniChar *, uint32_t) {
  const Word &w = listOf(l).words.at(n - 1);
  Put(r, rl, w.reading);
  Put(no, nl, w.notation);
  Put(p, pl, w.hinshi);
  return 0;
}
QELStatus release(QRecList *l) {
  --gScript.liveLists;
  delete reinterpret_cast<FoundList *>(l);
  return 0;
}
// Part-of-speech codes of the script: 名詞 228, 数詞 258, 成句 273, 動詞 300; others unknown.
uint16_t hinCode(const QELUniChar *name, uint16_t *) {
  std::u16string n = Text(name);
  if (n == u"名詞") return 228;
  if (n == u"数詞") return 258;
  if (n == u"成句") return 273;
  if (n == u"動詞") return 300;
  return 0;
}
QELStatus convert(QELContext, uint16_t mode, const QELUniChar *reading, QELUniChar *, uint16_t capacity,
                  uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count) {
  gScript.calls.push_back("convert " + std::to_string(mode) + " " + ZvPlistUTF8(Text(reading)) + " " +
                          std::to_string(capacity) + " " + std::to_string(clausesCapacity));
  gScript.firstClauseBytes = {clauses[0], clauses[1]};
  *count = 1;
  return gScript.conversionStatus;
}
QELStatus setHyoki(QELContext, uint16_t kind, uint16_t clause, const QELUniChar *notation) {
  gScript.calls.push_back("setHyoki " + std::to_string(kind) + " " + std::to_string(clause) + " " +
                          ZvPlistUTF8(Text(notation)));
  return 0;
}
QELStatus endConversion(QELContext, uint16_t flags, const uint16_t *cands, uint16_t count) {
  gScript.calls.push_back("end " + std::to_string(flags) + (cands == nullptr ? " -" : " list") + " " +
                          std::to_string(count));
  return 0;
}

const qel2server::QELEngineCalls &Engine() {
  static const qel2server::QELEngineCalls calls = [] {
    qel2server::QELEngineCalls c = fake::engine();
    c.registerWord2 = registerWord2;
    c.unregisterWord = unregisterWord;
    c.clearRirekiLocal = clearLocal;
    c.clearRireki = clearAll;
    c.countRireki = count;
    c.countRirekiLocal = countLocal;
    c.deleteRireki = deleteAll;
    c.deleteRireki2 = deleteBoth;
    c.findWord = findWord;
    c.nextWord = nextWord;
    c.getWordCount = wordCount;
    c.getWordType = wordType;
    c.getWordData = wordData;
    c.releaseFoundRecord = release;
    c.hinStrToCode = hinCode;
    c.textConversion = convert;
    c.setHyoki = setHyoki;
    c.endConversion = endConversion;
    return c;
  }();
  return calls;
}

const uint16_t *U(const std::u16string &s) { return reinterpret_cast<const uint16_t *>(s.c_str()); }

class WordHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestRoot();
    fake::reset();
    gScript = Script{};
    static int n = 0;
    _history = TestRoot() + "/jkrc-" + std::to_string(++n);
    qel2server::QELServerPaths paths;
    paths.history = _history;
    _server = std::make_unique<qel2server::QELServer>(Engine(), paths);
    _server->applicationDidFinishLaunching();
    _ref = OnClient([] { return QELRPCCreateContext(); });
    ASSERT_NE(_ref, 0u);
    _handle = _server->contextForRef(_ref)->context();
    gScript.calls.clear();
  }
  void TearDown() override {
    _server->applicationWillTerminate();
    _server.reset();
  }
  std::vector<Word> &Dictionary() { return gScript.dictionaries[_handle]; }
  bool HistoryFileExists() const {
    struct stat st;
    return stat(_history.c_str(), &st) == 0;
  }
  // A record sent straight to the server's handler.
  std::optional<std::vector<uint8_t>> Send(const std::vector<uint8_t> &record) {
    return _server->rpcServer()->handleMessage(kQELRPCMsgIdParam, record.data(), record.size());
  }

  std::string _history;
  std::unique_ptr<qel2server::QELServer> _server;
  QELRPCContextRef _ref = 0;
  QELContext _handle = nullptr;
};

TEST_F(WordHistoryTest, RegisterAndUnregisterReachTheContextsUserDictionary) {
  EXPECT_EQ(OnClient([&] { return QELRPCRegisterWord(_ref, 0, U(u"かわ"), U(u"川"), U(u"名詞"), U(u"メモ")); }), 0);
  EXPECT_EQ(Dictionary(), (std::vector<Word>{{u"かわ", u"川", u"名詞", 1}}));
  EXPECT_EQ(gScript.calls.back(), "register メモ");
  EXPECT_EQ(OnClient([&] { return QELRPCRegisterWord(_ref, 0, U(u"かわ"), U(u"川"), U(u"名詞"), nullptr); }), 222);
  EXPECT_EQ(OnClient([&] { return QELRPCUnregisterWord(_ref, 0, U(u"かわ"), U(u"川"), U(u"名詞")); }), 0);
  EXPECT_TRUE(Dictionary().empty());
  EXPECT_EQ(OnClient([&] { return QELRPCUnregisterWord(_ref, 0, U(u"かわ"), U(u"川"), U(u"名詞")); }), 212);

  // An unknown context: 31, nothing reaches the engine.
  gScript.calls.clear();
  EXPECT_EQ(OnClient([&] { return QELRPCRegisterWord(_ref + 9, 0, U(u"やま"), U(u"山"), U(u"名詞"), nullptr); }), 31);
  EXPECT_EQ(OnClient([&] { return QELRPCUnregisterWord(_ref + 9, 0, U(u"やま"), U(u"山"), U(u"名詞")); }), 31);
  EXPECT_TRUE(gScript.calls.empty());

  // Wrong lengths (the client always sends the right one): 42.
  for (auto [selector, length] : {std::pair<uint16_t, size_t>{30, 421}, {30, 423}, {31, 291}, {31, 293},
                                  {32, 417}, {35, 419}}) {
    auto reply = Send(Request(selector, length, _ref));
    ASSERT_TRUE(reply && reply->size() == 8) << selector;
    EXPECT_EQ(getU32(reply->data(), 4), 42u) << selector << " " << length;
  }
  // A reading without its NUL inside the field: 42.
  auto q = Request(kQELRPCSelectorRegisterWord, 422, _ref);
  PutText(q, 14, std::u16string(65, u'あ'));
  EXPECT_EQ(getU32(Send(q)->data(), 4), 42u);
  EXPECT_TRUE(gScript.calls.empty());
}

TEST_F(WordHistoryTest, LearnRirekiConvertsSetsTheNotationAndEndsWithHistoryLearning) {
  const uint16_t flags = kQELRPCLearnUsageData | kQELRPCLearnWord | kQELRPCLearnRegisterWord;
  EXPECT_EQ(OnClient([&] { return QELRPCLearnRireki(_ref, flags, U(u"きょうと"), U(u"京都")); }), 0);
  // One clause of the whole reading (its length in the first byte), the notation as a
  // character-type notation, the end flags with 0x80 cleared and 0x20 set, no list.
  EXPECT_EQ(gScript.calls, (std::vector<std::string>{"convert 6 きょうと 101 200", "setHyoki 1 1 京都",
                                                     "end " + std::to_string(0x0001 | 0x0002 | 0x0020) + " - 0"}));
  EXPECT_EQ(gScript.firstClauseBytes, (std::vector<uint8_t>{4, 0}));

  gScript.calls.clear();
  EXPECT_EQ(OnClient([&] { return QELRPCLearnRireki(_ref, 0, U(u"きょうと"), U(u"京都")); }), 0);
  EXPECT_EQ(gScript.calls[1], "setHyoki 0 1 京都");

  // A conversion that fails answers its status and ends nothing.
  gScript.calls.clear();
  gScript.conversionStatus = 104;
  EXPECT_EQ(OnClient([&] { return QELRPCLearnRireki(_ref, kQELRPCLearnHistory, U(u"きょうと"), U(u"京都")); }), 104);
  EXPECT_EQ(gScript.calls, (std::vector<std::string>{"convert 6 きょうと 101 200"}));

  EXPECT_EQ(OnClient([&] { return QELRPCLearnRireki(_ref + 9, kQELRPCLearnHistory, U(u"きょうと"), U(u"京都")); }), 31);
}

TEST_F(WordHistoryTest, ClearRirekiScopes) {
  auto writeHistory = [&] { std::ofstream(_history) << "history"; };
  writeHistory();
  // Scope 2: the context's history only; the file stays.
  EXPECT_EQ(OnClient([&] { return QELRPCClearRireki(_ref, 2); }), 0);
  EXPECT_EQ(gScript.calls, (std::vector<std::string>{"clearLocal"}));
  EXPECT_TRUE(HistoryFileExists());
  // Scope 1: both, and the history file is removed.
  gScript.calls.clear();
  EXPECT_EQ(OnClient([&] { return QELRPCClearRireki(_ref, 1); }), 0);
  EXPECT_EQ(gScript.calls, (std::vector<std::string>{"clearLocal", "clearAll"}));
  EXPECT_FALSE(HistoryFileExists());
  // Scope 0: the engine-wide history and its file.
  writeHistory();
  gScript.calls.clear();
  EXPECT_EQ(OnClient([&] { return QELRPCClearRireki(_ref, 0); }), 0);
  EXPECT_EQ(gScript.calls, (std::vector<std::string>{"clearAll"}));
  EXPECT_FALSE(HistoryFileExists());
  // An unknown scope: 44, nothing cleared.
  writeHistory();
  gScript.calls.clear();
  EXPECT_EQ(OnClient([&] { return QELRPCClearRireki(_ref, 3); }), 44);
  EXPECT_TRUE(gScript.calls.empty());
  EXPECT_TRUE(HistoryFileExists());
  // Without a live context the scope is not read: the engine-wide history.
  EXPECT_EQ(OnClient([&] { return QELRPCClearRireki(_ref + 9, 3); }), 0);
  EXPECT_EQ(gScript.calls, (std::vector<std::string>{"clearAll"}));
  EXPECT_FALSE(HistoryFileExists());
}

TEST_F(WordHistoryTest, CountRirekiAddsTheScopesCounts) {
  struct Case {
    uint64_t ref;
    uint16_t scope;
    uint16_t used, capacity;
  };
  // Engine-wide 10 of 100, local 3 of 1500.
  const Case cases[] = {
      {0, 0, 10, 100},     {0, 1, 13, 1600},     {0, 2, 3, 1500}, {0, 3, 0, 0},
      {9, 2, 10, 100},  // no live context: engine-wide whatever the scope
      {9, 7, 10, 100},
  };
  for (const Case &c : cases) {
    uint16_t used = 0xEEEE, capacity = 0xEEEE;
    EXPECT_EQ(OnClient([&] { return QELRPCCountRireki(_ref + c.ref, c.scope, &used, &capacity); }), 0);
    EXPECT_EQ(used, c.used) << c.ref << "/" << c.scope;
    EXPECT_EQ(capacity, c.capacity) << c.ref << "/" << c.scope;
  }
  // A count that fails adds nothing.
  gScript.localCountStatus = 1;
  uint16_t used = 0, capacity = 0;
  EXPECT_EQ(OnClient([&] { return QELRPCCountRireki(_ref, 1, &used, &capacity); }), 0);
  EXPECT_EQ(used, 10);
  EXPECT_EQ(capacity, 100);
}

TEST_F(WordHistoryTest, ScopeRecordsShorterThanTheirScope) {
  std::ofstream(_history) << "history";
  // 33: 42 and nothing cleared, with or without a context reference in the record.
  for (size_t length : {4, 12, 13}) {
    auto reply = Send(Request(kQELRPCSelectorClearRireki, length, _ref));
    ASSERT_TRUE(reply && reply->size() == 8) << length;
    EXPECT_EQ(getU32(reply->data(), 4), 42u);
  }
  EXPECT_TRUE(gScript.calls.empty());
  EXPECT_TRUE(HistoryFileExists());
  // 34: zero counts (the reply has no status).
  for (size_t length : {4, 12, 13}) {
    auto reply = Send(Request(kQELRPCSelectorCountRireki, length, _ref));
    ASSERT_TRUE(reply && reply->size() == 8) << length;
    EXPECT_EQ(getU16(reply->data(), 2), kQELRPCSelectorCountRireki);
    EXPECT_EQ(getU32(reply->data(), 4), 0u);
  }
  // Longer records are read as usual.
  auto q = Request(kQELRPCSelectorCountRireki, 20, _ref);
  putU16(q.data(), 12, 2);
  auto reply = Send(q);
  ASSERT_TRUE(reply && reply->size() == 8);
  EXPECT_EQ(getU16(reply->data(), 4), 3);
  EXPECT_EQ(getU16(reply->data(), 6), 1500);
}

TEST_F(WordHistoryTest, DeleteRirekiWithFlagsZeroNeverTouchesTheUserDictionary) {
  Dictionary() = {{u"かわ", u"川", u"名詞", 4}};
  EXPECT_EQ(OnClient([&] { return QELRPCDeleteRireki(_ref, U(u"かわ"), U(u"川"), 0); }), 212);
  EXPECT_EQ(gScript.calls, (std::vector<std::string>{"deleteRireki2 かわ/川"}));
  EXPECT_EQ(Dictionary().size(), 1u);
  // Without a live context: the engine-wide deletion alone, even with the word flags.
  gScript.calls.clear();
  gScript.historyDeleteStatus = 0;
  EXPECT_EQ(OnClient([&] { return QELRPCDeleteRireki(_ref + 9, U(u"かわ"), U(u"川"), 4); }), 0);
  EXPECT_EQ(gScript.calls, (std::vector<std::string>{"deleteRireki かわ/川"}));
  EXPECT_EQ(Dictionary().size(), 1u);
}

TEST_F(WordHistoryTest, DeleteRirekiRemovesOnlyMatchingAutomaticNouns) {
  const std::vector<Word> kept = {
      {u"かわ", u"河", u"名詞", 4},      // another notation
      {u"かわ", u"川", u"動詞", 4},      // a part of speech outside the nouns
      {u"かわ", u"川", u"固有", 1},      // a word the user registered
      {u"かわぐち", u"川口", u"名詞", 4},  // another notation under a longer key
      {u"かん", u"川", u"名詞", 4},      // a key after them that does not begin with the reading
  };
  const std::vector<Word> removed = {
      {u"かわ", u"川", u"名詞", 4},
      {u"かわ", u"川", u"成句", 4},      // 273
      {u"かわ", u"川", u"数詞", 4},      // 258
      {u"かわ", u"川", u"謎", 4},        // unknown: taken as 228
      {u"かわら", u"川", u"名詞", 4},    // a longer key that begins with the reading
  };
  Dictionary() = kept;
  Dictionary().insert(Dictionary().end(), removed.begin(), removed.end());
  LogCapture log;
  // The history deletion fails (212), but a removed word makes the status 0.
  EXPECT_EQ(OnClient([&] { return QELRPCDeleteRireki(_ref, U(u"かわ"), U(u"川"), 0x0004); }), 0);
  EXPECT_EQ(Dictionary(), kept);
  EXPECT_TRUE(log.contains("hinshi is invalid : 300"));
  EXPECT_EQ(gScript.calls.front(), "deleteRireki2 かわ/川");
  EXPECT_EQ(gScript.calls[1], "findWord 4");
  EXPECT_EQ(gScript.calls[2], "unregister 4 かわ/川/名詞");
  EXPECT_EQ(gScript.liveLists, 0);

  // Nothing left to remove: the history's status stands; a failed removal is logged.
  EXPECT_EQ(OnClient([&] { return QELRPCDeleteRireki(_ref, U(u"かわ"), U(u"川"), 0x0001); }), 212);
  Dictionary().push_back({u"かわ", u"革", u"名詞", 4});
  gScript.failUnregister = u"革";
  EXPECT_EQ(OnClient([&] { return QELRPCDeleteRireki(_ref, U(u"かわ"), U(u"革"), 0x0004); }), 212);
  EXPECT_TRUE(log.contains("failed to delete word"));
  EXPECT_EQ(gScript.liveLists, 0);

  // An empty reading removes nothing.
  gScript.failUnregister.clear();
  gScript.calls.clear();
  EXPECT_EQ(OnClient([&] { return QELRPCDeleteRireki(_ref, U(u""), U(u"革"), 0x0004); }), 212);
  EXPECT_EQ(gScript.calls, (std::vector<std::string>{"deleteRireki2 /革"}));
}

}  // namespace wordhistory
