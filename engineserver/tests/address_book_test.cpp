// Address-book access over vCard fixtures: what each kind of key searches, the owner card,
// full names in the user's order, request 1002 entries, request 1003 pairs, the character
// set, and the answers before the preparation has finished; requests 1002 and 1003 through
// the client functions and a running server.
#include "QELAddressBook.h"
#include "QELRPCServer.h"
#include "QELServer.h"
#include "support/running_server.h"
#include "support/server_support.h"

#include "QELRPC.h"
#include "ZvCFUtil.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>

namespace addressbook {

using qel2server::QELABAddressBook;
using qel2server::QELAddressBook;

// Every card of the fixture, in file order. The comments say what each one shows.
const char *const kCardsA = R"(BEGIN:VCARD
VERSION:3.0
UID:me
N:自分;太郎;;;
X-ZORIVANE2-ME:1
END:VCARD
BEGIN:VCARD
VERSION:3.0
UID:hanako
N:山田;花子;;;
X-PHONETIC-LAST-NAME:やまだ
X-PHONETIC-FIRST-NAME:はなこ
ORG:山田商事;営業部
TITLE:部長
TEL;type=CELL:090-1
TEL;type=MAIN:03-1
TEL;type=CELL;type=VOICE:090-2
TEL;type=IPHONE;type=CELL:080-9
TEL;type=HOME:03-2
TEL;type=HOME;type=FAX:03-3
TEL;type=WORK:03-4
TEL;type=WORK;type=FAX:03-5
item1.URL:http://hp.example
item1.X-ABLabel:_$!<HomePage>!$_
URL;type=HOME:http://home.example
URL;type=WORK:http://work.example
EMAIL;type=INTERNET;type=HOME:hanako@home.example
EMAIL;type=INTERNET;type=WORK:hanako@work.example
item2.EMAIL;type=INTERNET:hanako@me.example
item2.X-ABLabel:MobileMe
ADR;type=HOME:;;T;C;S;100-0001;JP
ADR;type=HOME:;;;C2;S2;100-0002;JP
ADR;type=WORK:;;;Cw;Sw;200-0002;
END:VCARD
)";

// Many of these cards are near misses for some key. yamano-mail has やまの in its mail address alone,
// yamada-phonetic has 山田 in its phonetic name and mail but not its written name, and the last card
// has no UID, so Ids() gives "" for it. Changing a card can change the expected lists of several
// tests.
const char *const kCardsB = R"(BEGIN:VCARD
UID:yamato
N:Brown;Anne
X-PHONETIC-FIRST-NAME:ヤマト
END:VCARD
BEGIN:VCARD
UID:yamabiko
ORG:やまびこ商会
END:VCARD
BEGIN:VCARD
UID:yamano-mail
N:Green;Bob
EMAIL;type=HOME:やまの@example.jp
END:VCARD
BEGIN:VCARD
UID:tanaka
N:Smith;John
X-PHONETIC-LAST-NAME:スミス
X-PHONETIC-FIRST-NAME:ジョン
EMAIL;type=WORK:Tanaka@example.com
END:VCARD
BEGIN:VCARD
UID:tango
N:White;Carl
URL:tango.example.org
END:VCARD
BEGIN:VCARD
UID:tanya
N:Black;Tanya
END:VCARD
BEGIN:VCARD
UID:tanabe-phonetic
N:Gray;Dan
X-PHONETIC-LAST-NAME:tanabe
END:VCARD
BEGIN:VCARD
UID:tansu
ORG:TANSU Ltd
END:VCARD
BEGIN:VCARD
UID:yamada-phonetic
N:Stone;Eve
X-PHONETIC-LAST-NAME:山田
EMAIL;type=HOME:山田@example.jp
END:VCARD
BEGIN:VCARD
UID:mixed
N:やまa;
X-PHONETIC-LAST-NAME:やまa
EMAIL;type=HOME:やまa@example.jp
END:VCARD
BEGIN:VCARD
UID:mixed-name
N:山田;John
END:VCARD
BEGIN:VCARD
UID:nobody
EMAIL;type=HOME:nobody@example.jp
END:VCARD
BEGIN:VCARD
N:やまなし;
END:VCARD
)";

// Each call makes a new numbered folder, so a card that one test adds does not show up in another.
// The streams are temporaries, closed at the end of their own statements, so the cards are fully
// written before the path is returned.
std::string WriteFolder() {
  static int n = 0;
  std::string folder = TestRoot() + "/ab" + std::to_string(++n);
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/a.vcf") << kCardsA;
  std::ofstream(folder + "/b.vcf") << kCardsB;
  std::ofstream(folder + "/notes.txt") << "BEGIN:VCARD\nUID:ignored\nN:山本;\nEND:VCARD\n";
  return folder;
}

// The loader captures the folder by value because it can run after this function's argument is
// gone.
std::unique_ptr<QELAddressBook> ReadyBook(const std::string &folder) {
  auto book = std::make_unique<QELAddressBook>([folder] { return std::make_shared<QELABAddressBook>(folder); });
  // Polls for about 30 seconds (6000 waits of 5 ms). The loop ends at status 2, ready, and also at
  // 3, unavailable, or when time runs out, so a caller that needs a ready book has to check the
  // status itself.
  for (int i = 0; i < 6000 && book->status() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return book;
}

// Keeps order and repeats, since the tests compare both: the owner card, for one, is expected
// twice.
std::vector<std::string> Ids(const std::vector<const qel2server::QELABPerson *> &persons) {
  std::vector<std::string> out;
  for (const auto *p : persons) out.push_back(p->uniqueId());
  return out;
}

std::string Str(const ZvPlistValue &d, const char *key) {
  const ZvPlistValue *v = d.get(key);
  return v != nullptr && v->stringValue() != nullptr ? *v->stringValue() : "<none>";
}

using Pairs = std::vector<std::pair<std::string, std::string>>;
// A vector of pairs rather than a map, because one property can occur several times and the order
// is part of what is tested.
Pairs PairsOf(const ZvPlistValue::Array &array) {
  Pairs out;
  for (const ZvPlistValue &p : array) out.emplace_back(Str(p, "Property"), Str(p, "Value"));
  return out;
}

// Tests the book directly, without a server, on a folder and a book made anew for each test.
class AddressBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestRoot();
    _folder = WriteFolder();
    _book = ReadyBook(_folder);
    // A fatal failure here makes the test framework skip the test body, so no test searches a book
    // that is not ready.
    ASSERT_EQ(_book->status(), 2);
  }
  std::vector<std::string> Search(const std::u16string &key) { return Ids(_book->searchPersonsForKey(&key)); }

  std::string _folder;
  std::unique_ptr<QELAddressBook> _book;
};

TEST_F(AddressBookTest, EachKindOfKeySearchesItsProperties) {
  struct Case {
    std::u16string key;
    std::vector<std::string> ids;
  };
  // The two kana rows differ because phonetic names are tried in both scripts, while names and
  // organisation are compared with the key as typed. So ヤマ still finds hanako through やまだ, but not
  // yamabiko, whose only match is the organisation やまびこ商会. In the Latin rows tanaka matches by
  // mail, tango by home page, tanya by first name and tansu by organisation; tanabe-phonetic must
  // stay out.
  const Case cases[] = {
      // Kana: phonetic names as やま and ヤマ, names, organisation; not the mail.
      {u"やま", {"hanako", "yamato", "yamabiko", "mixed", ""}},
      {u"ヤマ", {"hanako", "yamato", "mixed"}},
      // Latin: mail, home pages, names, organisation, without regard to case; not the
      // phonetic names.
      {u"tan", {"tanaka", "tango", "tanya", "tansu"}},
      {u"TAN", {"tanaka", "tango", "tanya", "tansu"}},
      // Kanji: names and organisation only.
      {u"山田", {"hanako", "mixed-name"}},
      // Kana and Latin mixed: neither all kana nor all ASCII, so names and organisation.
      {u"やまa", {"mixed"}},
      {u"やまの", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(Search(c.key), c.ids) << ZvPlistUTF8(c.key);
}

// Checks the conditions built for a key without running a search. A kana key gives seven (two
// phonetic names in two scripts, plus three as typed), an ASCII key nine, and any other key just
// the last three.
TEST_F(AddressBookTest, SearchElementsOfTheKeyKinds) {
  auto describe = [](const std::u16string &key) {
    std::vector<std::string> out;
    for (const auto &e : QELAddressBook::searchElementsForKey(key)) out.push_back(e.description());
    return out;
  };
  // A key mixing both kana scripts is still all kana: the phonetic conditions get it converted
  // wholly to hiragana and wholly to katakana, the written names get it unchanged.
  EXPECT_EQ(describe(u"やマ"),
            (std::vector<std::string>{"LastPhonetic beginsWith[c] \"やま\"", "LastPhonetic beginsWith[c] \"ヤマ\"",
                                      "FirstPhonetic beginsWith[c] \"やま\"", "FirstPhonetic beginsWith[c] \"ヤマ\"",
                                      "Last beginsWith[c] \"やマ\"", "First beginsWith[c] \"やマ\"",
                                      "Organization beginsWith[c] \"やマ\""}));
  // The @ is ASCII too, so the key counts as Latin. Mail and home page each get one condition per
  // label, Home, Work and Other, which makes six before the three unlabelled ones.
  EXPECT_EQ(describe(u"t@n"),
            (std::vector<std::string>{
                "Email[_$!<Home>!$_] beginsWith[c] \"t@n\"", "Email[_$!<Work>!$_] beginsWith[c] \"t@n\"",
                "Email[_$!<Other>!$_] beginsWith[c] \"t@n\"", "HomePage[_$!<Home>!$_] beginsWith[c] \"t@n\"",
                "HomePage[_$!<Work>!$_] beginsWith[c] \"t@n\"", "HomePage[_$!<Other>!$_] beginsWith[c] \"t@n\"",
                "Last beginsWith[c] \"t@n\"", "First beginsWith[c] \"t@n\"", "Organization beginsWith[c] \"t@n\""}));
  // A space is not in the ASCII range that counts; ヵ keeps its small hiragana form.
  EXPECT_EQ(describe(u"a b").size(), 3u);
  // The hiragana form comes first among the phonetic conditions, so front() is enough to see the
  // conversion.
  EXPECT_EQ(describe(u"ヵ").front(), "LastPhonetic beginsWith[c] \"ゕ\"");
}

// The repeat is intended: the owner card is put in front without being removed from the ordinary
// results, where its last name 自分 matches as well.
TEST_F(AddressBookTest, OwnerCardComesFirstForJibun) {
  // The owner card first, and again where the search finds it.
  EXPECT_EQ(Search(u"自分"), (std::vector<std::string>{"me", "me"}));
  auto key = std::u16string(u"自分");
  // search() builds its entries from the same matches, so the owner's repeat is kept here too.
  ZvPlistValue::Array entries = _book->search(&key);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(Str(entries[0], "UID"), "me");
  EXPECT_EQ(Str(entries[0], "VoABFullNameProperty"), "自分太郎");
}

// Shows what search() drops compared with searchPersonsForKey(). The card without a UID is among
// the persons found for やま, yet やまな, which also matches it, gives no entry.
TEST_F(AddressBookTest, SearchEntriesCarryNameOrCompany) {
  struct Case {
    std::u16string key;
    std::vector<std::vector<std::string>> entries;  // UID, full name, company
  };
  // John 山田 has one Latin part, which is enough to get first name, space, last name. John Smith is
  // found for Tanaka through his work mail address; the matching text need not appear in the
  // entry.
  const Case cases[] = {
      // CJK names last name first without a space, even under first-name-first ordering.
      {u"山田", {{"hanako", "山田花子", "山田商事"}, {"mixed-name", "John 山田", "<none>"}}},
      // Latin names: first name, a space, last name.
      {u"Tanaka", {{"tanaka", "John Smith", "<none>"}}},
      // Only a company: no full name.
      {u"やまび", {{"yamabiko", "<none>", "やまびこ商会"}}},
      // Neither a name nor a company, or no unique id: left out.
      {u"nobody", {}},
      {u"やまな", {}},
  };
  // The expectation inside does not stop the loop, so a failing key is printed and the remaining
  // rows still run.
  for (const Case &c : cases) {
    std::vector<std::vector<std::string>> got;
    for (const ZvPlistValue &e : _book->search(&c.key))
      got.push_back({Str(e, "UID"), Str(e, "VoABFullNameProperty"), Str(e, "VoABWorkCompanyProperty")});
    EXPECT_EQ(got, c.entries) << ZvPlistUTF8(c.key);
  }
}

// The order follows the list of properties, not the card: the main number 03-1 comes before the
// mobile 090-1, though the card has them the other way round. Values of one property keep the
// card's order.
TEST_F(AddressBookTest, PropertiesOfAPersonInKeyOrder) {
  std::string uid = "hanako";
  std::optional<ZvPlistValue::Array> pairs = _book->propertiesForUniqueId(&uid);
  ASSERT_TRUE(pairs);
  // A number is listed under its most specific kind only: 080-9 is typed both IPHONE and CELL but
  // is not a mobile number here, and the fax 03-3 is not a home phone. The first home address
  // joins region, city and street into SCT. The second home address and the work address have no
  // street, and give a postal code but no address.
  EXPECT_EQ(PairsOf(*pairs), (Pairs{
                                 {"VoABFullNameProperty", "山田花子"},
                                 {"VoABFullNamePhoneticProperty", "やまだはなこ"},
                                 {"VoABMainPhoneNumberProperty", "03-1"},
                                 {"VoABMobilePhoneNumberProperty", "090-1"},
                                 {"VoABMobilePhoneNumberProperty", "090-2"},
                                 {"VoABIPhoneNumberProperty", "080-9"},
                                 {"VoABHomePageProperty", "http://hp.example"},
                                 {"VoABHomeMaileAddressProperty", "hanako@home.example"},
                                 {"VoABHomeZipProperty", "100-0001"},
                                 {"VoABHomeZipProperty", "100-0002"},
                                 {"VoABHomeAddressProperty", "SCT"},
                                 {"VoABHomePhoneNumberProperty", "03-2"},
                                 {"VoABHomeFaxPhoneNumberProperty", "03-3"},
                                 {"VoABHomeWebPageProperty", "http://home.example"},
                                 {"VoABWorkCompanyProperty", "山田商事"},
                                 {"VoABWorkDepartmentProperty", "営業部"},
                                 {"VoABWorkJobTitleProperty", "部長"},
                                 {"VoABWorkMailAddressProperty", "hanako@work.example"},
                                 {"VoABWorkZipProperty", "200-0002"},
                                 {"VoABWorkPhoneNumberProperty", "03-4"},
                                 {"VoABWorkFaxPhoneNumberProperty", "03-5"},
                                 {"VoABWorkWebPageProperty", "http://work.example"},
                                 {"VoAMobileMeMailAddressProperty", "hanako@me.example"},
                             }));
  // Latin written names order the phonetic name too.
  uid = "tanaka";
  pairs = _book->propertiesForUniqueId(&uid);
  ASSERT_TRUE(pairs);
  // Index 1 is the phonetic name, as the full name comes first. The phonetic parts are kana, yet
  // they are joined first name, space, last name because the written name John Smith is Latin.
  EXPECT_EQ(PairsOf(*pairs)[1], (std::pair<std::string, std::string>{"VoABFullNamePhoneticProperty", "ジョン スミス"}));
  // Unknown or missing ids: none.
  uid = "unknown";
  // An unknown id gives no array at all, not an empty one, and a null pointer is accepted and
  // treated alike.
  EXPECT_FALSE(_book->propertiesForUniqueId(&uid));
  EXPECT_FALSE(_book->propertiesForUniqueId(nullptr));
}

TEST_F(AddressBookTest, OtherKeysAreReadAsPropertiesWithoutLabel) {
  auto key = std::u16string(u"山田");
  // at(0) throws if the search finds nobody, which fails the test instead of reading past the end.
  // The vector is gone after this statement; the person it pointed to must not be.
  const qel2server::QELABPerson *p = _book->searchPersonsForKey(&key).at(0);
  // Without a label the key takes in all eight TEL lines of the card, faxes included.
  EXPECT_EQ(PairsOf(_book->dataArrayForProperty(*p, "Phone")).size(), 8u);
  // The pair carries the requested key itself, not one of the VoAB names.
  EXPECT_EQ(PairsOf(_book->dataArrayForProperty(*p, "JobTitle")), (Pairs{{"JobTitle", "部長"}}));
  EXPECT_TRUE(_book->dataArrayForProperty(*p, "Birthday").empty());
  EXPECT_TRUE(_book->dataArrayForProperty(*p, "Address").empty());  // dictionaries are not strings
}

TEST_F(AddressBookTest, CardChangesAreSeenAtTheNextRequest) {
  // Nothing tells the book about the new file, and there is no wait before the search, so the
  // search itself has to notice the change.
  std::ofstream(_folder + "/c.vcf") << "BEGIN:VCARD\nUID:new\nN:山中;\nEND:VCARD\n";
  EXPECT_EQ(Search(u"山中"), (std::vector<std::string>{"new"}));
}

// Tests the last character inside a range next to the first one outside it, for example 0x4DB5 and
// 0x4DB6, so that a limit moved by one is caught. char32_t is needed for the values above 0xFFFF.
TEST(AddressBookCharacterSet, RangeEnds) {
  struct Case {
    char32_t c;
    bool in;
  };
  const Case cases[] = {
      {0x2E80, true},  {0x2EF3, true},  {0x2EF4, false}, {0x3094, true},  {0x3095, false}, {0x3098, false},
      {0x3099, true},  {0x30FF, true},  {0x4DB5, true},  {0x4DB6, false}, {0x9FCC, true},  {0x9FCD, false},
      {0xFF61, true},  {0xFFDC, true},  {0xFFDD, false}, {0x1B001, true}, {0x1B002, false}, {0x1F200, true},
      {0x1F201, false}, {0x20000, true}, {0x2A6D7, false}, {0x2FA1D, true}, {0x2FA1E, false}, {u'A', false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(QELAddressBook::cjkCharacterSetContains(c.c), c.in) << std::hex << static_cast<uint32_t>(c.c);
}

// A server over the scripted engine answering requests 1002 and 1003 from the test's book.
class AddressRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestRoot();
    fake::reset();
    _server = std::make_unique<qel2server::QELServer>(fake::engine(), qel2server::QELServerPaths{});
    _server->applicationDidFinishLaunching();
  }
  void TearDown() override {
    // Tests lend the server a plain pointer to a book of their own. It is taken back here, as it
    // would otherwise stay set for the tests that follow.
    QELAddressBook::setSharedAddressBookForTesting(nullptr);
    _server->applicationWillTerminate();
    _server.reset();
  }
  // Sends a request as a bare property list instead of through the QELRPCCopy functions. An empty
  // optional means that no reply came.
  static std::optional<ZvPlistValue> Ask(int selector, const std::string &string) {
    ZvPlistValue request = ZvPlistValue::dictionary();
    request.set("SELECTOR", ZvPlistValue::integer(selector));
    request.set("STRING", ZvPlistValue::string(string));
    return OnClient([&] { return ClientPlistRequest(request); });
  }
  std::unique_ptr<qel2server::QELServer> _server;
};

// The same folder and key as in the direct tests, so the counts and names must survive the way
// through the server unchanged.
TEST_F(AddressRequestTest, ClientFunctionsReadPersonsAndProperties) {
  std::unique_ptr<QELAddressBook> book = ReadyBook(WriteFolder());
  QELAddressBook::setSharedAddressBookForTesting(book.get());
  auto persons = OnClient([] {
    ZvCFRef<CFStringRef> key(ZvCFStringCreateWithUTF8("山田"));
    return ZvCFRef<CFArrayRef>(QELRPCCopyAddressBookPersons(key.get()));
  });
  ASSERT_TRUE(persons);
  // Has to stop the test on failure, since the next line reads index 0.
  ASSERT_EQ(CFArrayGetCount(persons.get()), 2);
  // The Get functions of Core Foundation lend their results, so this dictionary is not released
  // here and is valid only while persons holds the array.
  auto first = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(persons.get(), 0));
  ZvCFRef<CFStringRef> uidKey(ZvCFStringCreateWithUTF8("UID"));
  ZvCFRef<CFStringRef> nameKey(ZvCFStringCreateWithUTF8("VoABFullNameProperty"));
  EXPECT_EQ(ZvCFStringGetUTF8(static_cast<CFStringRef>(CFDictionaryGetValue(first, uidKey.get()))), "hanako");
  EXPECT_EQ(ZvCFStringGetUTF8(static_cast<CFStringRef>(CFDictionaryGetValue(first, nameKey.get()))), "山田花子");

  auto data = OnClient([] {
    ZvCFRef<CFStringRef> uid(ZvCFStringCreateWithUTF8("hanako"));
    return ZvCFRef<CFArrayRef>(QELRPCCopyAddressData(uid.get()));
  });
  ASSERT_TRUE(data);
  // The same 23 pairs that PropertiesOfAPersonInKeyOrder lists one by one.
  EXPECT_EQ(CFArrayGetCount(data.get()), 23);
  // Nothing found, an unknown person: no reply.
  EXPECT_FALSE(Ask(1002, "zzz"));
  EXPECT_FALSE(Ask(1003, "unknown"));
  EXPECT_FALSE(Ask(1002, ""));
}

// Holds the loader at a gate, which keeps the book at status 1 for as long as the test needs,
// without relying on timing.
TEST_F(AddressRequestTest, NothingIsAnsweredBeforeThePreparationHasFinished) {
  std::string folder = WriteFolder();
  std::promise<void> gate;
  // Shared because the loader keeps its own copy of the future, and a plain std::future cannot be
  // copied.
  std::shared_future<void> opened = gate.get_future().share();
  QELAddressBook book([folder, opened] {
    opened.wait();
    return std::make_shared<QELABAddressBook>(folder);
  });
  QELAddressBook::setSharedAddressBookForTesting(&book);
  // Status 1 is reached a little after construction, so it is awaited, for about 30 seconds at
  // most.
  for (int i = 0; i < 15000 && book.status() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(book.status(), 1);
  // The static call reports the status of the shared book, so it has to come after the book is
  // set.
  EXPECT_EQ(QELAddressBook::accessStaus(), 1);
  {
    LogCapture log;
    auto key = std::u16string(u"山田");
    std::string uid = "hanako";
    EXPECT_TRUE(book.search(&key).empty());
    EXPECT_TRUE(log.contains("AddressBook: not prepared yet"));
    // hanako is in the folder, so an empty result here comes from the status and not from a
    // missing card.
    EXPECT_FALSE(book.propertiesForUniqueId(&uid));
    EXPECT_FALSE(Ask(1002, "山田"));
    EXPECT_FALSE(Ask(1003, "hanako"));
  }
  // Lets the loader go on. The server and the shared book stay as they are, so the answers below
  // show that no restart is needed once the book is ready.
  gate.set_value();
  for (int i = 0; i < 15000 && book.status() != 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(book.status(), 2);
  std::optional<ZvPlistValue> answer = Ask(1002, "山田");
  ASSERT_TRUE(answer);
  const ZvPlistValue *array = answer->get("AB_PROPERTY_ARRAY");
  // Checks both the key and its type before the size is read through the pointer.
  ASSERT_TRUE(array && array->arrayValue());
  EXPECT_EQ(array->arrayValue()->size(), 2u);
  EXPECT_TRUE(Ask(1003, "hanako"));
}

// A loader that returns null ends in status 3, which is final in the sense that the preparation is
// over: searches find nothing, but the "not prepared yet" line belongs to status 1 and must not
// appear.
TEST_F(AddressRequestTest, UnavailableAddressBookAnswersEmptyWithoutLog) {
  QELAddressBook book([] { return std::shared_ptr<QELABAddressBook>(); });
  for (int i = 0; i < 15000 && book.status() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The loop above also ends at status 2, so this line is what tells unavailable from ready.
  ASSERT_EQ(book.status(), 3);
  QELAddressBook::setSharedAddressBookForTesting(&book);
  LogCapture log;
  auto key = std::u16string(u"山田");
  EXPECT_TRUE(book.searchPersonsForKey(&key).empty());
  EXPECT_FALSE(log.contains("AddressBook: not prepared yet"));
  // To the client this looks the same as a search that found nobody: no reply.
  EXPECT_FALSE(Ask(1002, "山田"));
}

}  // namespace addressbook
