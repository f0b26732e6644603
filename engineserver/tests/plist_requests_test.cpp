// Property-list requests 1000, 1001 and 1004 through a running server over a scripted
// engine: text limits, the temporary context, the hiragana readings, the dictionary form,
// the status bits of the dictionary set.
#include "QELDictionaryManager.h"
#include "QELRPCServer.h"
#include "QELServer.h"
#include "support/running_server.h"
#include "support/server_support.h"

#include "QELRPC.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvCFUtil.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace plistrequests {

namespace fs = std::filesystem;

// Sends property-list requests from a client to a running server and compares both the replies and
// the engine calls behind them. The test fills gScript with candidates and statuses, the scripted
// engine functions answer from it and log their arguments in it, and the test then reads the log.
// The fixture starts a server for each test with default preferences and a data folder of its own.
// A request that gets no reply shows as nullopt, which the tests keep apart from a reply that
// carries an error status.
struct Script {
  std::vector<fake::Cand> cands;       // the candidate list of clause 1
  QELStatus reconversionStatus = 0;
  uint16_t clauses = 1;
  QELStatus listStatus = 0;
  QELStatus endFormStatus = 0;
  bool failCreate = false;
  std::vector<std::string> calls;
  std::vector<std::string> mounted;    // paths mounted by QELMountDictionary
};

Script gScript;

// Reads up to the terminating zero; a null pointer gives an empty string.
std::string Utf8(const QELUniChar *s) {
  std::u16string u;
  while (s != nullptr && *s != 0) u.push_back(static_cast<char16_t>(*s++));
  return ZvPlistUTF8(u);
}

// Fails before reaching the fake, so the fake's context count does not change for a context that
// was never made.
QELContext create() {
  if (gScript.failCreate) return nullptr;
  return fake::engine().createContext();
}
QELStatus mount(QELContext, const char *path) {
  gScript.mounted.emplace_back(path);
  return 0;
}
// Logs mode, text length in UTF-8 bytes, the three capacities, and the first two clause bytes as
// the caller left them, since that buffer carries input too. 川 in mode 1 gives "reconvert 1 3 201
// 201 400 0,0".
QELStatus reconvert(QELContext, uint16_t mode, const QELUniChar *text, QELUniChar *reading, uint16_t readingCapacity,
                    QELUniChar *, uint16_t notationCapacity, uint8_t *clauses, uint16_t clausesCapacity,
                    uint16_t *count) {
  gScript.calls.push_back("reconvert " + std::to_string(mode) + " " + std::to_string(Utf8(text).size()) + " " +
                          std::to_string(readingCapacity) + " " + std::to_string(notationCapacity) + " " +
                          std::to_string(clausesCapacity) + " " + std::to_string(clauses[0]) + "," +
                          std::to_string(clauses[1]));
  reading[0] = 0;
  *count = gScript.clauses;
  return gScript.reconversionStatus;
}
// Packs the texts one after another, each ended by a zero, and writes a length and kind byte for
// each. かわ and 川 become か わ 0 川 0 with the pairs 2,0xF2 and 1,0x01. Capacities are logged but not
// enforced, so scripted lists must stay small.
QELStatus candList(QELContext, uint16_t clause, QELUniChar *strings, uint16_t capacity, uint8_t *pairs,
                   uint16_t pairsCapacity, uint16_t *count) {
  gScript.calls.push_back("list " + std::to_string(clause) + " " + std::to_string(capacity) + " " +
                          std::to_string(pairsCapacity));
  size_t at = 0;
  uint16_t n = 0;
  for (const fake::Cand &c : gScript.cands) {
    std::copy(c.text.begin(), c.text.end(), strings + at);
    at += c.text.size();
    strings[at++] = 0;
    pairs[n * 2] = static_cast<uint8_t>(c.text.size());
    pairs[n * 2 + 1] = c.kind;
    ++n;
  }
  *count = n;
  return gScript.listStatus;
}
// Fills both texts even when the scripted status is a failure, so a test can see that the server
// leaves them out of its reply.
QELStatus endForm(QELContext, uint16_t clause, uint16_t cand, QELUniChar *reading, uint16_t, QELUniChar *notation,
                  uint16_t) {
  gScript.calls.push_back("endForm " + std::to_string(clause) + " " + std::to_string(cand));
  std::u16string r = u"はしる", n = u"走る";
  std::copy(r.begin(), r.end(), reading);
  reading[r.size()] = 0;
  std::copy(n.begin(), n.end(), notation);
  notation[n.size()] = 0;
  return gScript.endFormStatus;
}

const qel2server::QELEngineCalls &Engine() {
  // Built once and shared by all tests; this works because the functions look into gScript at each
  // call, not when the table is made.
  static const qel2server::QELEngineCalls calls = [] {
    qel2server::QELEngineCalls c = fake::engine();
    c.createContext = create;
    c.mountDictionary = mount;
    c.textReconversion = reconvert;
    c.getCandList = candList;
    c.getEndForm = endForm;
    return c;
  }();
  return calls;
}

// nullopt leaves the STRING key out, while an empty string sends the key with an empty value. The
// limit test needs both.
ZvPlistValue RequestOf(ZvPlistValue selector, std::optional<std::string> string) {
  ZvPlistValue r = ZvPlistValue::dictionary();
  r.set("SELECTOR", std::move(selector));
  if (string) r.set("STRING", ZvPlistValue::string(*string));
  return r;
}

// Answers -1 for a missing key or a value that is not an integer, so an absent STATUS cannot pass
// for status 0.
int64_t Int(const ZvPlistValue &d, const char *key) {
  int64_t v = -1;
  const ZvPlistValue *x = d.get(key);
  if (x == nullptr || !x->integerValue(&v)) return -1;
  return v;
}

std::string Repeat(const char *unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

class PlistRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestRoot();
    fake::reset();
    gScript = Script{};
    static int n = 0;
    // The counter gives each test in the process a new folder, so files of one test do not show up
    // in another.
    _data = TestRoot() + "/plist-std" + std::to_string(++n);
    fs::create_directories(_data);
    std::ofstream(_data + "/main.dic") << "x";
    // Set before the server starts, and removed in TearDown only once the server is gone.
    setenv("ZORIVANE2_DATA_DIR", _data.c_str(), 1);
    std::ofstream(VoFileDefaults::builtInEmojiDictionary()) << "x";
    std::string prefs = VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain);
    // Without the file, and with the cached values reset, the server starts from default
    // preferences.
    unlink(prefs.c_str());
    VoPreferences::resetForTesting();
    _server = std::make_unique<qel2server::QELServer>(Engine(), qel2server::QELServerPaths{});
    _server->applicationDidFinishLaunching();
    // Forgets the mounts made at launch, so the list holds only those made while a test runs.
    gScript.mounted.clear();
  }
  void TearDown() override {
    _server->applicationWillTerminate();
    _server.reset();
    unsetenv("ZORIVANE2_DATA_DIR");
  }
  static std::optional<ZvPlistValue> Ask(const ZvPlistValue &request) {
    return OnClient([&] { return ClientPlistRequest(request); });
  }
  // Keeps two outcomes apart: nullopt when the client function returns null, and an empty vector
  // when it returns an empty array. The strings belong to the array, so they are converted while
  // it is still held.
  static std::optional<std::vector<std::string>> Yomi(const std::string &text) {
    return OnClient([&]() -> std::optional<std::vector<std::string>> {
      ZvCFRef<CFStringRef> s(ZvCFStringCreateWithUTF8(text));
      ZvCFRef<CFArrayRef> a(QELRPCGetYomiForString(s.get()));
      if (!a) return std::nullopt;
      std::vector<std::string> out;
      for (CFIndex i = 0; i < CFArrayGetCount(a.get()); ++i)
        out.push_back(ZvCFStringGetUTF8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(a.get(), i))));
      return out;
    });
  }
  // No context is left behind, in the server or in the engine.
  void ExpectNoContext() {
    // The two checks differ: a context dropped from the server's list without being destroyed in
    // the engine would show only in the engine's count.
    EXPECT_TRUE(_server->contexts().empty());
    EXPECT_EQ(fake::state().contexts, 0);
  }

  std::string _data;
  std::unique_ptr<qel2server::QELServer> _server;
};

TEST_F(PlistRequestTest, YomiForStringAnswersEachHiraganaReadingOnce) {
  // Of the six entries, 川 (0x01) and カワ (0x03) are not hiragana, the second かわ is a repeat and the
  // empty text is dropped. かわ and せん remain, in list order.
  gScript.cands = {{u"かわ", 0xF2}, {u"川", 0x01}, {u"かわ", 0xF2}, {u"", 0xF2}, {u"カワ", 0x03}, {u"せん", 0xF2}};
  EXPECT_EQ(Yomi("川"), (std::vector<std::string>{"かわ", "せん"}));
  EXPECT_EQ(gScript.calls, (std::vector<std::string>{"reconvert 1 3 201 201 400 0,0", "list 1 25756 510"}));
  ExpectNoContext();
  // No hiragana reading among the candidates: no reply.
  gScript.cands = {{u"川", 0x01}};
  EXPECT_FALSE(Yomi("川"));
  ExpectNoContext();
}

TEST_F(PlistRequestTest, TextsOfOneToTwoHundredUnitsAreServed) {
  gScript.cands = {{u"あ", 0xF2}};
  // Each 亜 is one UTF-16 unit but three UTF-8 bytes, so 600 bytes pass here and the limit cannot
  // be one on bytes.
  EXPECT_TRUE(Yomi(Repeat("亜", 200)));
  EXPECT_FALSE(Yomi(Repeat("亜", 201)));
  // Units, not characters: 100 characters outside the BMP are 200 units.
  EXPECT_TRUE(Yomi(Repeat("\xF0\xA0\x80\x8B", 100)));
  // 100 pairs make 200 units, and the one letter more makes 201.
  EXPECT_FALSE(Yomi(Repeat("\xF0\xA0\x80\x8B", 100) + "a"));
  EXPECT_FALSE(Ask(RequestOf(ZvPlistValue::integer(1000), "")));
  EXPECT_FALSE(Ask(RequestOf(ZvPlistValue::integer(1000), std::nullopt)));
  EXPECT_FALSE(Ask(RequestOf(ZvPlistValue::integer(1001), Repeat("亜", 201))));
  // The refused texts add nothing to the log, so they were turned away before any reconversion.
  EXPECT_EQ(gScript.calls.size(), 4u);  // two served texts, each reconverted and listed
  ExpectNoContext();
}

TEST_F(PlistRequestTest, EngineFailuresTravelAsStatus) {
  gScript.cands = {{u"かわ", 0xF2}};
  // Two clauses: {"STATUS": 1}, and no context left behind.
  gScript.clauses = 2;
  // The engine itself reports 0 here; the status 1 is the server's own answer to a clause count
  // other than one.
  std::optional<ZvPlistValue> answer = Ask(RequestOf(ZvPlistValue::integer(1000), "川岸"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(Int(*answer, "STATUS"), 1);
  EXPECT_EQ(answer->get("YOMI_ARRAY"), nullptr);
  ExpectNoContext();
  // The client function answers an empty list for a status.
  EXPECT_EQ(Yomi("川岸"), std::vector<std::string>{});

  // Back to one clause, so that the 45 below can only come from the reconversion.
  gScript.clauses = 1;
  gScript.reconversionStatus = 45;
  answer = Ask(RequestOf(ZvPlistValue::integer(1000), "川"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(Int(*answer, "STATUS"), 45);
  // The reconversion must succeed again, or the list call and its 106 would not be reached.
  gScript.reconversionStatus = 0;
  gScript.listStatus = 106;
  answer = Ask(RequestOf(ZvPlistValue::integer(1000), "川"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(Int(*answer, "STATUS"), 106);
  ExpectNoContext();

  // A context that cannot be made: no reply, and nothing kept.
  gScript.failCreate = true;
  EXPECT_FALSE(Ask(RequestOf(ZvPlistValue::integer(1000), "川")));
  EXPECT_FALSE(Ask(RequestOf(ZvPlistValue::integer(1001), "川")));
  EXPECT_TRUE(_server->contexts().empty());
}

TEST_F(PlistRequestTest, NlpEmojiIsMountedWhileEmojiIsInTheSet) {
  gScript.cands = {{u"かわ", 0xF2}};
  std::string nlpEmoji = VoFileDefaults::builtInNlpEmojiDictionary();
  EXPECT_TRUE(Yomi("川"));
  EXPECT_EQ(std::count(gScript.mounted.begin(), gScript.mounted.end(), nlpEmoji), 0);
  std::string key = "dictionary_Emoji";
  // Names the one changed key to the manager directly; no preference is written and no
  // notification is posted.
  _server->dictionaryManager()->preferencesDidChange(&key);
  // Confirms that the change added a dictionary at the end of the set before the test relies on
  // it.
  ASSERT_EQ(_server->dictionaryManager()->dictionaries().back()->mountType(), 258u);
  gScript.mounted.clear();
  EXPECT_TRUE(Yomi("川"));
  // The list was cleared just before, so the last entry belongs to this request. It also shows
  // that this dictionary is mounted after any others.
  EXPECT_EQ(gScript.mounted.back(), nlpEmoji);
  ExpectNoContext();
}

TEST_F(PlistRequestTest, EndFormOfTheWholeTextAsOneClause) {
  std::optional<ZvPlistValue> answer = Ask(RequestOf(ZvPlistValue::integer(1001), "走った"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(Int(*answer, "STATUS"), 0);
  EXPECT_EQ(*answer->get("YOMI_STRING")->stringValue(), "はしる");
  EXPECT_EQ(*answer->get("STRING")->stringValue(), "走る");
  // 走った is 9 bytes and 3 units. The clause bytes 3,0 go in with the call and mark the whole text
  // as one clause, and the end form is then asked of clause 1, candidate 1.
  EXPECT_EQ(gScript.calls, (std::vector<std::string>{"reconvert 5 9 201 201 400 3,0", "endForm 1 1"}));

  gScript.endFormStatus = 42;
  answer = Ask(RequestOf(ZvPlistValue::integer(1001), "走った"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(Int(*answer, "STATUS"), 42);
  EXPECT_EQ(answer->get("STRING"), nullptr);
  // endFormStatus is still 42, so the answer 104 shows that a failed reconversion decides the
  // status.
  gScript.reconversionStatus = 104;
  answer = Ask(RequestOf(ZvPlistValue::integer(1001), "走った"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(Int(*answer, "STATUS"), 104);
  ExpectNoContext();
}

TEST_F(PlistRequestTest, DictionaryStatusBits) {
  std::string main = _data + "/main.dic";
  std::string user = VoFileDefaults::userDictionaries() + "/user.nudic";
  // The main dictionary relinquished to a writer in another process: bit 2 besides bit 1.
  auto entries = _server->dictionaryManager()->beginCoordinatedAccess(main, true);
  // The path belongs to one dictionary of the set, so one entry is handed out; it is needed again
  // to end the access.
  ASSERT_EQ(entries.size(), 1u);
  struct Case {
    ZvPlistValue selector;
    std::optional<std::string> path;
    int64_t status;
  };
  // The status is a sum of bits: 1 for a path in the set, 2 when it is relinquished. The main
  // dictionary gives 1 + 2 = 3, the user dictionary 1, a path outside the set 0. Without a path
  // the bits of the whole set are combined, so one relinquished dictionary is enough for 3.
  const Case cases[] = {
      {ZvPlistValue::integer(1004), main, 3},
      {ZvPlistValue::integer(1004), user, 1},
      {ZvPlistValue::integer(1004), _data + "/other.dic", 0},
      {ZvPlistValue::integer(1004), std::nullopt, 3},  // the whole set
      {ZvPlistValue::string("1004"), main, 3},          // the selector as a string
      {ZvPlistValue::string("1004"), std::nullopt, 3},
  };
  for (const Case &c : cases) {
    std::optional<ZvPlistValue> answer = Ask(RequestOf(c.selector, c.path));
    ASSERT_TRUE(answer) << c.path.value_or("-");
    EXPECT_EQ(Int(*answer, "STATUS"), c.status) << c.path.value_or("-");
  }
  // Takes the same entries and the same flag as the begin call. Afterwards bit 2 is gone and the
  // whole set answers 1.
  _server->dictionaryManager()->endCoordinatedAccess(entries, true);
  std::optional<ZvPlistValue> answer = Ask(RequestOf(ZvPlistValue::integer(1004), std::nullopt));
  ASSERT_TRUE(answer);
  EXPECT_EQ(Int(*answer, "STATUS"), 1);
}

}  // namespace plistrequests
