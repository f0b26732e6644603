// Editing a document's records through the record editor: which dictionary calls a change
// makes, the several-record changes (duplicates, refused registrations, kinds of words),
// expert documents' edited state and saving, copying and the command guards.
#include "document_home.h"

#include <atomic>
#include <thread>

namespace lxdoc {
namespace {

// The engine user dictionary with every change call logged, and registrations refused on
// demand.
class SpyDictionary : public LXDictionary {
 public:
  // The base class gets the inner dictionary's path, so the spy reports the same file as the one
  // it wraps. The call log is borrowed and must outlive the spy; refuse is taken by value, so
  // reassigning the fixture's member later does not affect a spy already made.
  SpyDictionary(std::shared_ptr<LXDictionary> inner, std::vector<std::string> *calls,
                std::function<int32_t(const LXRecord &)> refuse)
      : LXDictionary(inner->path()), m_inner(std::move(inner)), m_calls(calls), m_refuse(std::move(refuse)) {}
  int32_t open() override { return m_inner->open(); }
  void close() override { m_inner->close(); }
  bool isReadable() const override { return true; }
  bool isMutable() const override { return true; }
  std::unique_ptr<LXEnumerator> recordEnumerator() override { return m_inner->recordEnumerator(); }
  // The call is logged before refuse is asked, so a refused registration still shows up in the
  // log. A nonzero status from refuse is returned as it is and the inner dictionary is never
  // reached, which leaves the file unchanged; zero lets the registration through.
  int32_t registerRecord(const LXRecord *r) override {
    m_calls->push_back("register " + LXUTF8(r->hyoki()) + " " + LXUTF8(r->hinshi()));
    if (m_refuse) {
      if (int32_t st = m_refuse(*r)) return st;
    }
    return m_inner->registerRecord(r);
  }
  int32_t unregisterRecord(const LXRecord *r) override {
    m_calls->push_back("unregister " + LXUTF8(r->hyoki()) + " " + LXUTF8(r->hinshi()));
    return m_inner->unregisterRecord(r);
  }
  // Unlike the other two change calls, this one logs the notation without the part of speech, so
  // expected strings have just one word after "update".
  int32_t updateRecord(const LXRecord *r) override {
    m_calls->push_back("update " + LXUTF8(r->hyoki()));
    return m_inner->updateRecord(r);
  }
  std::optional<LXRecord> findRecord(const LXRecord &r) override { return m_inner->findRecord(r); }

 private:
  std::shared_ptr<LXDictionary> m_inner;
  // Not owned: it points at the fixture's list, so calls from every spy the factory makes land in
  // one sequence and their order can be compared.
  std::vector<std::string> *m_calls;
  std::function<int32_t(const LXRecord &)> m_refuse;
};

// The document keeps a pointer to view, and the spies write to calls, so both live in the fixture,
// which outlasts the documents local to a test body. A test sets refuse before OpenWords, because
// each spy copies it when it is created.
class DocumentEdit : public DocumentHome {
 protected:
  // A read document over a user dictionary with the words, every edit going through a spy.
  std::shared_ptr<LXDocument> OpenWords(const std::vector<LXRecord> &words) {
    // The starting words are registered through the engine dictionary directly, so they are
    // neither logged nor subject to refuse.
    path = MakeUserDictionary(root + "/dics/user.nudic", words);
    // Installed before the document is opened, so that a dictionary requested from the factory at
    // any later point is a spy. The lambda captures the fixture, and TearDown takes the factory
    // out again before the fixture is destroyed.
    LXDocument::setUserDictionaryFactoryForTesting([this](const std::string &p) -> std::shared_ptr<LXDictionary> {
      auto inner = LXUserDictionary::create(p);
      if (!inner) return nullptr;
      return std::make_shared<SpyDictionary>(inner, &calls, refuse);
    });
    auto doc = Open(path, &view);
    ReadAll(*doc);
    // Drops anything logged while opening and reading, so a test can compare the whole list with
    // the calls of its own edit.
    calls.clear();
    return doc;
  }
  // The rows holding these notations, ascending.
  std::vector<size_t> Rows(LXDocument &doc, std::vector<std::u16string> hyoki) {
    std::vector<size_t> rows;
    for (size_t i = 0; i < doc.numberOfRows(); ++i)
      for (const auto &h : hyoki)
        if (doc.recordAtRow(i)->hyoki() == h) rows.push_back(i);
    return rows;
  }
  // Opens the file afresh, past both the spy and the document's records in memory, so a hit proves
  // the change was written. The record returned is the stored one, with its comment and type, not
  // the one passed in.
  std::optional<LXRecord> InFile(const LXRecord &r) {
    auto d = LXUserDictionary::create(path);
    auto found = d->findRecord(r);
    d->close();
    return found;
  }
  // Looks only at table rows, so a record hidden by the filter counts as not shown; Held covers
  // those.
  bool Shown(LXDocument &doc, const LXRecord &r) {
    for (size_t i = 0; i < doc.numberOfRows(); ++i)
      if (doc.recordAtRow(i)->isEqualToRecord(r)) return true;
    return false;
  }
  // Searches the document's full set of records, whether or not the filter lets them into the
  // table.
  bool Held(LXDocument &doc, const LXRecord &r) {
    for (const LXRecord &x : doc.recordsSnapshot())
      if (x.isEqualToRecord(r)) return true;
    return false;
  }
  // Selects 人名 in the part-of-speech browser.
  static void ChooseJinmei(LXRecordEditor &editor) {
    size_t c = 0, i = 0;
    // The lookup fills in both positions, category and entry, and they are applied in that order.
    // A failed ASSERT here returns from this helper only, not from the test that called it.
    ASSERT_TRUE(editor.manager().hinshiForName(kJinmei, &c, &i));
    editor.selectCategory(c);
    editor.selectHinshi(i);
    ASSERT_EQ(editor.record().hinshi(), kJinmei);
  }

  std::string path;
  RecordingView view;
  std::vector<std::string> calls;
  std::function<int32_t(const LXRecord &)> refuse;
};

TEST_F(DocumentEdit, ACommentOnlyChangeUpdatesTheRecord) {
  auto doc = OpenWords({Word(1, u"\u3042", u"\u4E9C", kMeishi)});
  view.selection = {0};
  doc->editRecord();
  LXRecordEditor *editor = doc->recordEditor();
  ASSERT_TRUE(editor && editor->isShown());
  // One selected record gives mode 1; the tests with two selected records expect mode 2.
  EXPECT_EQ(editor->mode(), 1);
  editor->setCommentText(u"memo");
  ASSERT_TRUE(editor->okEnabled());
  editor->ok();
  // The comment is not part of what identifies a word, so one update is enough and nothing is
  // registered or unregistered. The bytes are the UTF-8 form of U+4E9C.
  EXPECT_EQ(calls, std::vector<std::string>{"update \xE4\xBA\x9C"});
  // The lookup record carries no comment, yet it finds the stored word, whose comment can then be
  // read.
  auto stored = InFile(Word(1, u"\u3042", u"\u4E9C", kMeishi));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->comment(), std::optional<std::u16string>(u"memo"));
  ASSERT_EQ(doc->numberOfRows(), 1u);
  EXPECT_EQ(doc->recordAtRow(0)->comment(), std::optional<std::u16string>(u"memo"));
  EXPECT_FALSE(doc->isDocumentEdited());  // a user dictionary is written at once
  EXPECT_TRUE(view.alerts.empty());
}

TEST_F(DocumentEdit, AKeyChangeRegistersTheNewWordAndUnregistersTheOld) {
  auto doc = OpenWords({Word(1, u"\u3042", u"\u4E9C", kMeishi), Word(1, u"\u3044", u"\u4F0A", kMeishi)});
  view.selection = Rows(*doc, {u"\u4E9C"});
  doc->editRecord();
  doc->recordEditor()->setHyokiText(u"\u963F");
  doc->recordEditor()->ok();
  // The order matters: the new word goes in before the old one is taken out, so at no point
  // between the two calls is the file without either.
  EXPECT_EQ(calls, (std::vector<std::string>{"register \xE9\x98\xBF \xE5\x90\x8D\xE8\xA9\x9E",
                                             "unregister \xE4\xBA\x9C \xE5\x90\x8D\xE8\xA9\x9E"}));
  EXPECT_TRUE(InFile(Word(1, u"\u3042", u"\u963F", kMeishi)));
  EXPECT_FALSE(InFile(Word(1, u"\u3042", u"\u4E9C", kMeishi)));
  EXPECT_EQ(doc->numberOfRows(), 2u);
  EXPECT_TRUE(Shown(*doc, Word(1, u"\u3042", u"\u963F", kMeishi)));
  EXPECT_FALSE(Shown(*doc, Word(1, u"\u3042", u"\u4E9C", kMeishi)));
  EXPECT_EQ(doc->recordsSnapshot().size(), 2u);
  EXPECT_FALSE(doc->isDocumentEdited());  // written at once: nothing to save

  // A changed record that the filter no longer accepts leaves the table, not the file.
  doc->setFilterPredicate([](const LXRecord &r) { return r.hyoki() != u"\u4F0A\u4F0A"; });
  view.selection = Rows(*doc, {u"\u4F0A"});
  doc->editRecord();
  doc->recordEditor()->setHyokiText(u"\u4F0A\u4F0A");
  doc->recordEditor()->ok();
  EXPECT_TRUE(InFile(Word(1, u"\u3044", u"\u4F0A\u4F0A", kMeishi)));
  EXPECT_EQ(doc->numberOfRows(), 1u);
  EXPECT_TRUE(Held(*doc, Word(1, u"\u3044", u"\u4F0A\u4F0A", kMeishi)));
}

// A word registered while a search hides it is shown once the search is cleared.
TEST_F(DocumentEdit, AWordAddedUnderASearchIsShownWhenItIsCleared) {
  auto doc = OpenWords({Word(1, u"\u3042", u"\u4E9C", kMeishi), Word(1, u"\u3044", u"\u4F0A", kMeishi)});
  // The search accepts one of the two words. The word added below fails it too, so the count stays
  // at 1, then becomes 3 on clearing: two original words plus the new one.
  doc->setFilterPredicate([](const LXRecord &r) { return r.hyoki() == u"\u4E9C"; }, LXFilterChange::StartsSearch);
  ASSERT_EQ(doc->numberOfRows(), 1u);
  doc->newRecordAction();
  LXRecordEditor *editor = doc->recordEditor();
  ASSERT_TRUE(editor);
  // No part of speech is chosen, and the check below finds the word under 名詞, so that is what a
  // new record starts with.
  editor->setYomiText(u"\u3046");
  editor->setHyokiText(u"\u5B87");
  editor->ok();
  ASSERT_TRUE(InFile(Word(1, u"\u3046", u"\u5B87", kMeishi)));
  EXPECT_EQ(doc->numberOfRows(), 1u);
  doc->setFilterPredicate(nullptr, LXFilterChange::ClearsSearch);
  EXPECT_EQ(doc->numberOfRows(), 3u);
  EXPECT_TRUE(Shown(*doc, Word(1, u"\u3046", u"\u5B87", kMeishi)));
}

TEST_F(DocumentEdit, SeveralRecordsWhoseNewFormIsADuplicateLoseTheOldRow) {
  // a and c share reading and notation and differ only in part of speech, so changing a to 人名
  // produces exactly c, while b turns into a word that does not exist yet.
  LXRecord a = Word(1, u"\u3042", u"\u4E9C", kMeishi), b = Word(1, u"\u3044", u"\u4F0A", kMeishi),
           c = Word(1, u"\u3042", u"\u4E9C", kJinmei);
  auto doc = OpenWords({a, b, c});
  ASSERT_EQ(doc->numberOfRows(), 3u);
  view.selection.clear();
  // Picks the two 名詞 rows by content, leaving c unselected so that it is the existing word a
  // collides with.
  for (size_t i = 0; i < 3; ++i)
    if (doc->recordAtRow(i)->hinshi() == kMeishi) view.selection.push_back(i);
  doc->editRecord();
  LXRecordEditor *editor = doc->recordEditor();
  ASSERT_EQ(editor->mode(), 2);
  ChooseJinmei(*editor);
  editor->ok();
  EXPECT_FALSE(InFile(a));
  EXPECT_TRUE(InFile(c));
  EXPECT_TRUE(InFile(Word(1, u"\u3044", u"\u4F0A", kJinmei)));
  EXPECT_EQ(doc->numberOfRows(), 2u);  // c and the changed b; a's row is gone
  EXPECT_FALSE(Shown(*doc, a));
  EXPECT_TRUE(Shown(*doc, Word(1, u"\u3044", u"\u4F0A", kJinmei)));
  EXPECT_TRUE(view.selection.empty());
  EXPECT_TRUE(view.alerts.empty());  // several-record changes report nothing
}

TEST_F(DocumentEdit, ARefusedNewFormInASeveralRecordChangeKeepsTheWord) {
  LXRecord a = Word(1, u"\u3042", u"\u4E9C", kMeishi), b = Word(1, u"\u3044", u"\u4F0A", kMeishi);
  // Set before OpenWords so that the spy picks it up. Only the changed forms are 人名, so each
  // registration made by the edit fails with 23.
  refuse = [](const LXRecord &r) { return r.hinshi() == kJinmei ? 23 : 0; };
  auto doc = OpenWords({a, b});
  view.selection = {0, 1};
  doc->editRecord();
  ChooseJinmei(*doc->recordEditor());
  doc->recordEditor()->ok();
  // Each old word must survive in all three places, the file, the table and the document's
  // records: a refused new form must not lead to the old one being unregistered or dropped.
  for (const LXRecord &r : {a, b}) {
    EXPECT_TRUE(InFile(r)) << LXUTF8(r.hyoki());
    EXPECT_TRUE(Shown(*doc, r));
    EXPECT_TRUE(Held(*doc, r));
  }
  EXPECT_EQ(doc->recordsSnapshot().size(), 2u);
  EXPECT_TRUE(view.alerts.empty());
}

TEST_F(DocumentEdit, SeveralRecordChangesKeepEachWordsKind) {
  LXRecord user = Word(1, u"\u3042", u"\u4E9C", kMeishi), suppressed = Word(2, u"\u3044", u"\u4F0A", kMeishi);
  auto doc = OpenWords({user, suppressed});
  view.selection = {0, 1};
  doc->editRecord();
  ChooseJinmei(*doc->recordEditor());
  std::vector<LXRecord> changed = doc->recordEditor()->records();
  ASSERT_EQ(changed.size(), 2u);
  doc->recordEditor()->ok();
  // The type is checked on the stored record itself: the suppressed word must come back as 2, not
  // turned into an ordinary word of type 1.
  auto s = InFile(Word(2, u"\u3044", u"\u4F0A", kJinmei));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->type(), 2);
  auto u = InFile(Word(1, u"\u3042", u"\u4E9C", kJinmei));
  ASSERT_TRUE(u);
  EXPECT_EQ(u->type(), 1);

  // Automatic words become the user's own of the same kind; expert words keep theirs.
  LXRecordEditor editor;
  std::vector<LXRecord> given = {Word(4, u"\u3042", u"\u4E9C", kMeishi), Word(8, u"\u3044", u"\u4F0A", kMeishi),
                                 Word(0x200, u"\u3046", u"\u5B87", kMeishi)};
  editor.editRecords(&given, doc.get(), nullptr);
  ChooseJinmei(editor);
  std::vector<uint16_t> types;
  for (const LXRecord &r : editor.records()) {
    types.push_back(r.type());
    EXPECT_EQ(r.hinshi(), kJinmei);
  }
  EXPECT_EQ(types, (std::vector<uint16_t>{1, 2, 0x200}));
}

TEST_F(DocumentEdit, ExpertDocumentsAreEditedInMemoryAndSavedThroughTheCreator) {
  std::string expert = MakeExpertDictionary(root + "/dics/expert.dic", 2, 2);
  auto doc = LXDocument::create();
  std::optional<LXDocumentError> error;
  ASSERT_TRUE(doc->readFromURL(expert, "ExpertDic", &error));
  doc->setView(&view);
  ReadAll(*doc);
  doc->newRecordAction();
  LXRecordEditor *editor = doc->recordEditor();
  // In an expert document a new record starts as type 0x200, the same type MakeExpertDictionary
  // gives its words.
  EXPECT_EQ(editor->record().type(), 0x200);
  EXPECT_TRUE(editor->yokuseiHidden());
  editor->setYomiText(u"\u3048");
  editor->setHyokiText(u"\u6C5F");
  editor->ok();
  // The opposite of a user dictionary: the new word makes the document edited until it is saved.
  // The counts are the two words made above plus this one.
  EXPECT_TRUE(doc->isDocumentEdited());
  EXPECT_EQ(doc->numberOfRows(), 3u);
  EXPECT_EQ(doc->recordsSnapshot().size(), 3u);

  // Saving: "UserDic" does nothing and never calls back; "ExpertDic" hands the records to
  // the creator and a success clears the edited state.
  int callbacks = 0;
  std::vector<std::string> created;
  LXDocument::hooks().expertCreator = [&](std::shared_ptr<LXDocument> source, int kind, const std::string &p,
                                          std::function<void(int32_t, int32_t)> didEnd) {
    created.push_back(std::to_string(kind) + " " + p + " " + std::to_string(source->readableDictionary()->array()->size()));
    didEnd(0, 0);
    return true;
  };
  doc->saveToURL(expert, "UserDic", [&](bool) { ++callbacks; });
  EXPECT_EQ(callbacks, 0);
  EXPECT_TRUE(created.empty());
  bool saved = false;
  doc->saveToURL(expert, "ExpertDic", [&](bool ok) {
    ++callbacks;
    saved = ok;
  });
  EXPECT_EQ(created, std::vector<std::string>{"3 " + expert + " 3"});
  EXPECT_EQ(callbacks, 1);
  EXPECT_TRUE(saved);
  EXPECT_FALSE(doc->isDocumentEdited());

  // Maintenance is for user dictionaries only.
  int beeps = view.beeps;
  doc->maintenance();
  EXPECT_EQ(view.beeps, beeps + 1);
  EXPECT_FALSE(doc->validateUserInterfaceItem("maintenance:"));
}

TEST_F(DocumentEdit, CommandsRefuseWhileBusy) {
  auto doc = OpenWords({Word(1, u"\u3042", u"\u4E9C", kMeishi)});
  view.selection = {0};
  int pasted = 0;
  LXDocument::hooks().importFromPasteboard = [&](std::shared_ptr<LXDocument>, ZvPasteboard &) {
    ++pasted;
    return true;
  };
  // Atomic because the test thread sets it while the queued block polls it from the queue. The
  // block holds a reference to it, so it has to finish before the test returns.
  std::atomic<bool> release{false};
  doc->operationQueue().addOperationWithBlock([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  ASSERT_TRUE(doc->isBusy());
  doc->editRecord();
  doc->paste();
  doc->deleteAction();
  // One beep for each of the three refused commands; the paste hook was not reached and delete did
  // not even ask.
  EXPECT_EQ(view.beeps, 3);
  EXPECT_EQ(pasted, 0);
  EXPECT_TRUE(view.alerts.empty());
  for (const char *action : {"newRecord:", "editRecord:", "removeRecord:", "maintenance:", "copy:"})
    EXPECT_FALSE(doc->validateUserInterfaceItem(action)) << action;
  // Lets the queued block end; Idle then runs the main loop until the document is no longer busy,
  // after which the same commands are accepted.
  release = true;
  ASSERT_TRUE(Idle(*doc));
  EXPECT_TRUE(doc->validateUserInterfaceItem("editRecord:"));
  EXPECT_TRUE(doc->validateUserInterfaceItem("maintenance:"));
  doc->paste();
  EXPECT_EQ(pasted, 1);
  // Delete asks first; the remove button starts the remove.
  doc->deleteAction();
  ASSERT_EQ(view.alerts.size(), 1u);
  EXPECT_EQ(view.alerts[0].title, LXLocalizedString("kSTR_RemoveAlertTitle"));
  // Plays the user's click: the view kept the sheet's completion in pending, and 1 is the remove
  // button. The removal finishes later, so the wait below needs both an empty table and an idle
  // document before the file is checked.
  view.pending(1);
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return doc->numberOfRows() == 0 && !doc->isBusy(); }, 10000ms));
  EXPECT_FALSE(InFile(Word(1, u"\u3042", u"\u4E9C", kMeishi)));
}

TEST_F(DocumentEdit, CopyWritesTheRecordsAndLeavesTheTextsToTheProvider) {
  auto doc = OpenWords({Word(1, u"\u3042", u"\u4E9C", kMeishi), Word(1, u"\u3044", u"\u4F0A", kMeishi)});
  std::vector<std::string> asked;
  // Records each type it is asked for, which shows when the text is made and not just that it is.
  LXDocument::hooks().pasteboardProvider = [&](ZvPasteboard &pb, const std::string &type) {
    asked.push_back(type);
    pb.setString("text", type);
  };
  view.selection = {};
  doc->copy();
  EXPECT_EQ(view.beeps, 1);  // nothing selected
  view.selection = {0, 1};
  doc->copy();
  ZvPasteboard &pb = ZvPasteboard::general();
  auto bytes = pb.dataForType(kLXRecordPasteboardType);
  ASSERT_TRUE(bytes);
  auto records = LXRecord::unarchiveRecords(*bytes);
  ASSERT_TRUE(records);
  EXPECT_EQ(records->size(), 2u);
  // Copying and reading back the record data asked the provider for nothing; the text is produced
  // only when stringForType requests it on the next line.
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(pb.stringForType(kZvPasteboardTypeString), std::optional<std::string>("text"));
  EXPECT_EQ(asked, std::vector<std::string>{kZvPasteboardTypeString});

  // Drops: not from the table itself, at most one file.
  ZvDraggingInfo info;
  info.pasteboard = std::make_shared<ZvPasteboard>();
  // The pasteboard is the same empty one in both calls; only the second argument, true for a drag
  // from the table itself, changes the answer.
  EXPECT_EQ(doc->validateDrop(info, true, false), kZvDragOperationNone);
  EXPECT_EQ(doc->validateDrop(info, false, false), kZvDragOperationCopy);
  info.pasteboard->declareTypes({"public.file-url"}, nullptr);
  // File URLs come as one string with a line each. Two lines are refused, while one URL with its
  // closing newline is accepted, so the newline at the end must not count as a second file.
  info.pasteboard->setString("file:///a\nfile:///b\n", "public.file-url");
  EXPECT_EQ(doc->validateDrop(info, false, false), kZvDragOperationNone);
  info.pasteboard->setString("file:///a\n", "public.file-url");
  EXPECT_EQ(doc->validateDrop(info, false, false), kZvDragOperationCopy);
}

}  // namespace
}  // namespace lxdoc
