// The record editor: how a word opens (automatic kinds, several words), when OK is enabled,
// the validation flow (the warning accepted through the alternate button, the field each
// error focuses), and the sheet drawn with the browser's separator row.
#include "document_home.h"

#include "LXRecordEditorPanel.h"
#include "LXSupport.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QColumnView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <cstdlib>

namespace lxdoc {
namespace {

// Drives an LXRecordEditor against a document opened on a fresh user dictionary. A test hands over
// one record, several records or null, changes fields through the setters, and reads back the
// editor's mode, selection, OK state and focused field. The callback reports how the sheet ended:
// 0 for cancel and 1 for an accepted OK. That is why ended starts at -1, which means still open.
// The last test puts the same editor behind a Qt panel and compares its picture with a stored
// reference.
class RecordEditor : public DocumentHome {
 protected:
  void SetUp() override {
    DocumentHome::SetUp();
    doc = Open(MakeUserDictionary(root + "/dics/user.nudic"), &view);
  }
  // The document is given a pointer to view, so view is declared first: members are destroyed in
  // reverse order, and doc lets go of the document while the view still exists.
  RecordingView view;
  std::shared_ptr<LXDocument> doc;
};

TEST_F(RecordEditor, AutomaticWordsOpenAsTheUsersOwn) {
  // Types 4 and 8 are edited as 1 and 2, while 1, 2 and 3 keep their number, and 3 alone gives the
  // mixed check. The conversion touches the edited record only: for a word of type 4, record()
  // reads 1 and originalRecord() still reads 4.
  struct Case {
    uint16_t type;
    LXRecordEditor::CheckState check;
    uint16_t edited;
  } cases[] = {{4, LXRecordEditor::CheckState::Off, 1},
               {8, LXRecordEditor::CheckState::On, 2},
               {1, LXRecordEditor::CheckState::Off, 1},
               {2, LXRecordEditor::CheckState::On, 2},
               {3, LXRecordEditor::CheckState::Mixed, 3}};
  for (const Case &c : cases) {
    LXRecordEditor editor;
    LXRecord word = Word(c.type, u"\u3042", u"\u4E9C", kMeishi);
    long ended = -1;
    editor.editRecord(&word, doc.get(), [&](long code) { ended = code; });
    EXPECT_EQ(editor.mode(), 1);
    EXPECT_EQ(editor.yokuseiState(), c.check) << c.type;
    EXPECT_EQ(editor.record().type(), c.edited) << c.type;
    EXPECT_EQ(editor.originalRecord()->type(), c.type);
    EXPECT_EQ(editor.okTitle(), LXLocalizedString("kBTN_Change"));
    editor.cancel();
    EXPECT_EQ(ended, 0);
  }
  // Without a document window nothing is shown.
  LXRecordEditor editor;
  // A null record with a document opens a sheet for a new word, as the notation test does, so it
  // is the missing document that keeps this one closed.
  editor.editRecord(nullptr, nullptr, nullptr);
  EXPECT_FALSE(editor.isShown());
}

TEST_F(RecordEditor, ACommentChangeEnablesOkAndUndoingItDisablesOk) {
  // Runs once for a word without a comment and once for a word that has one, because OK depends on
  // the difference from the opening state.
  for (std::optional<std::u16string> former : {std::optional<std::u16string>(), std::optional<std::u16string>(u"memo")}) {
    LXRecordEditor editor;
    LXRecord word = Word(1, u"\u3042", u"\u4E9C", kMeishi);
    word.setComment(former);
    editor.editRecord(&word, doc.get(), nullptr);
    EXPECT_FALSE(editor.okEnabled());
    editor.setCommentText(u"other");
    EXPECT_TRUE(editor.okEnabled());
    // For the word without a comment this types empty text, which has to count as equal to the
    // absent comment.
    editor.setCommentText(former.value_or(u""));
    EXPECT_FALSE(editor.okEnabled());
    // Lengths: 65 characters of reading are too many.
    editor.setYomiText(std::u16string(65, u'\u3042'));
    EXPECT_FALSE(editor.okEnabled());
    // The limit includes 64: this reading is accepted, and as it differs from the word's
    // one-character reading, OK turns on.
    editor.setYomiText(std::u16string(64, u'\u3042'));
    EXPECT_TRUE(editor.okEnabled());
  }
}

TEST_F(RecordEditor, SeveralWordsPreselectTheirCommonPartOfSpeechOrMeishi) {
  // The position of kMeishi is looked up in the manager, so the expectations below do not depend
  // on the order of its table.
  size_t meishiCategory = 0, meishiRow = 0;
  LXRecordEditor probe;
  ASSERT_TRUE(probe.manager().hinshiForName(kMeishi, &meishiCategory, &meishiRow));

  // Three different parts of speech have nothing in common, so kMeishi is preselected and OK is
  // enabled before anything is chosen.
  std::vector<LXRecord> mixed = {Word(1, u"\u3042", u"\u4E9C", kMeishi), Word(1, u"\u3044", u"\u4F0A", kJinmei),
                                 Word(1, u"\u3046", u"\u5B87", kDoushi)};
  LXRecordEditor editor;
  editor.editRecords(&mixed, doc.get(), nullptr);
  EXPECT_EQ(editor.mode(), 2);
  EXPECT_FALSE(editor.fieldsEnabled());
  for (const std::u16string &text : {editor.yomiText(), editor.hyokiText(), editor.commentText()})
    EXPECT_EQ(text, LXLocalizedString("kSTR_SelectedMultiRecords"));
  EXPECT_EQ(editor.record().hinshi(), kMeishi);
  EXPECT_EQ(editor.selectedCategory(), std::optional<size_t>(meishiCategory));
  EXPECT_EQ(editor.selectedHinshi(), std::optional<size_t>(meishiRow));
  EXPECT_TRUE(editor.okEnabled());

  // Here the preselected part of speech is the one all three words already have, so OK stays off
  // until another is picked.
  std::vector<LXRecord> same = {Word(1, u"\u3042", u"\u4E9C", kMeishi), Word(1, u"\u3044", u"\u4F0A", kMeishi),
                                Word(1, u"\u3046", u"\u5B87", kMeishi)};
  editor.editRecords(&same, doc.get(), nullptr);
  EXPECT_FALSE(editor.okEnabled());
  size_t c = 0, i = 0;
  ASSERT_TRUE(editor.manager().hinshiForName(kJinmei, &c, &i));
  // The category goes first, because the row number i counts within category c.
  editor.selectCategory(c);
  editor.selectHinshi(i);
  EXPECT_TRUE(editor.okEnabled());

  // A name the manager does not know selects the first row of the first category.
  LXRecord odd = Word(1, u"\u3042", u"\u4E9C", u"\u8B0E");
  editor.editRecord(&odd, doc.get(), nullptr);
  EXPECT_EQ(editor.selectedCategory(), std::optional<size_t>(0));
  EXPECT_EQ(editor.selectedHinshi(), std::optional<size_t>(0));
}

TEST_F(RecordEditor, TheNotationWarningCanBeAcceptedThroughTheAlternateButton) {
  LXRecordEditor editor;
  long ended = -1;
  std::vector<LXAlert> shown;
  // The runner captures answer by reference, so the test can change the reply between two calls of
  // ok(): 1 stands for the default button, 0 for the alternate one.
  long answer = 1;
  editor.setAlertRunner([&](const LXAlert &a) {
    shown.push_back(a);
    return answer;
  });
  // With a null record the editor registers a new word, hence the title Register where an existing
  // word shows Change.
  editor.editRecord(nullptr, doc.get(), [&](long code) { ended = code; });
  EXPECT_EQ(editor.okTitle(), LXLocalizedString("kBTN_Register"));
  editor.setYomiText(u"\u3042\u3044");
  editor.setHyokiText(u"\u3042\u3044");  // the notation is the reading itself
  // Stops the test early if these fields do not give warning 6000, since the rest is about how
  // that code is handled.
  ASSERT_EQ(editor.record().validate(), 6000);
  editor.ok();
  EXPECT_EQ(ended, -1);  // the default button keeps the sheet open
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, LXError(6000).title().value_or(u""));
  // With the warning accepted, the same ok() ends the sheet with 1 and the record keeps a notation
  // equal to its reading.
  answer = 0;
  editor.ok();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(editor.record().hyoki(), u"\u3042\u3044");
}

TEST_F(RecordEditor, EachValidationErrorFocusesItsField) {
  // A row spoils one field and leaves the other three valid, so the focused field can only come
  // from that error: empty reading, empty notation, unknown part of speech, control character in
  // the comment.
  struct Case {
    std::u16string yomi, hyoki, hinshi, comment;
    LXRecordEditor::Field field;
  } cases[] = {
      {u"", u"\u4E9C", kMeishi, u"", LXRecordEditor::Field::Yomi},
      {u"\u3042", u"", kMeishi, u"", LXRecordEditor::Field::Hyoki},
      {u"\u3042", u"\u4E9C", u"\u8B0E", u"", LXRecordEditor::Field::Browser},
      {u"\u3042", u"\u4E9C", kMeishi, u"a\u0001b", LXRecordEditor::Field::Comment},
  };
  for (const Case &c : cases) {
    LXRecordEditor editor;
    long ended = -1;
    int alerts = 0;
    // Counts the alert and answers 1, the reply that leaves the sheet open. The L suffix makes the
    // lambda return long, the type of the answer in the test above.
    editor.setAlertRunner([&](const LXAlert &) { return ++alerts, 1L; });
    LXRecord word = Word(1, c.yomi, c.hyoki, c.hinshi);
    editor.editRecord(&word, doc.get(), [&](long code) { ended = code; });
    editor.setCommentText(c.comment);
    editor.ok();
    EXPECT_EQ(alerts, 1) << LXUTF8(c.yomi + c.hyoki + c.hinshi + c.comment);
    EXPECT_EQ(ended, -1);
    EXPECT_EQ(editor.firstResponder(), c.field) << LXUTF8(c.yomi + c.hyoki + c.hinshi + c.comment);
  }
}

// ---------------------------------------------------------------------------------------
// The sheet on screen

QApplication &App() {
  // QApplication keeps referring to argc and argv for its whole life, so they are static and not
  // locals of the first call.
  static int argc = 1;
  static char name[] = "lxdictionary_tests";
  static char *argv[] = {name, nullptr};
  // Qt allows one application object per process, so an existing one is reused. A new one is never
  // deleted and lasts until the process ends.
  static QApplication *app = QApplication::instance() ? static_cast<QApplication *>(QApplication::instance())
                                                      : new QApplication(argc, argv);
  return *app;
}

// Returns the share of pixels in which red, green or blue differs by more than 24; alpha is
// ignored, and pictures of different size count as wholly different. For 360 by 340 pixels, 122400
// in all, the limit of 0.01 used below means fewer than 1224 differing pixels.
double Difference(const QImage &a, const QImage &b) {
  if (a.size() != b.size()) return 1.0;
  QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
  long differing = 0;
  for (int row = 0; row < x.height(); ++row)
    for (int col = 0; col < x.width(); ++col) {
      QRgb p = x.pixel(col, row), q = y.pixel(col, row);
      if (std::abs(qRed(p) - qRed(q)) > 24 || std::abs(qGreen(p) - qGreen(q)) > 24 || std::abs(qBlue(p) - qBlue(q)) > 24)
        ++differing;
    }
  return static_cast<double>(differing) / (x.width() * x.height());
}

TEST_F(RecordEditor, TheSheetShowsTheBrowsersSeparatorRow) {
  // The application object has to exist before the panel, as Qt cannot create a widget without it.
  App();
  // A part-of-speech table with a separator between two entries.
  std::string table = root + "/hinshi.plist";
  // The stream is a temporary, destroyed at the end of this statement, so the table is written out
  // and closed before the manager reads it.
  std::ofstream(table) << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><array>
<dict><key>category</key><string>noun</string><key>entries</key><array>
<dict><key>name</key><string>)" << LXUTF8(kMeishi) << R"(</string><key>displayName</key><string>noun</string>
<key>description</key><string>common noun</string><key>example</key><string>tree</string></dict>
<dict><key>name</key><string>-</string></dict>
<dict><key>name</key><string>)" << LXUTF8(kJinmei) << R"(</string><key>displayName</key><string>person</string>
<key>description</key><string>name of a person</string><key>example</key><string>Taro</string></dict>
</array></dict>
<dict><key>category</key><string>verb</string><key>entries</key><array>
<dict><key>name</key><string>)" << LXUTF8(kDoushi) << R"(</string><key>displayName</key><string>verb</string></dict>
</array></dict>
</array></plist>)";
  VoHinshiManager manager(table);
  ASSERT_EQ(manager.numberOfCategories(), 2u);
  LXRecordEditor editor(&manager);
  LXRecord word = Word(1, u"abc", u"ABC", kJinmei);
  word.setComment(std::u16string(u"note"));
  editor.editRecord(&word, doc.get(), nullptr);
  // The separator row cannot be chosen.
  editor.selectHinshi(1);
  // The separator takes up a row number: kMeishi is 0, the separator 1, kJinmei 2. The refused
  // choice leaves the selection on the word's own row.
  EXPECT_EQ(editor.selectedHinshi(), std::optional<size_t>(2));
  LXRecordEditorPanel panel(editor);
  // The size is fixed because Difference gives 1.0 as soon as the picture and the reference differ
  // in size.
  panel.setFixedSize(360, 340);
  panel.show();
  QApplication::processEvents();
  EXPECT_EQ(panel.yomiField()->text(), QStringLiteral("abc"));
  EXPECT_FALSE(panel.okButton()->isEnabled());
  QImage shot = panel.grab().toImage();

  std::string out = std::string(ZV_BINARY_DIR) + "/tests/lxdocument-record-editor.png";
  // Saved before the comparison, so that a failing run leaves its picture to look at.
  shot.save(QString::fromStdString(out));
  const QString reference = QString::fromUtf8(ZV_SOURCE_PATH("/tools/dictionary/tests/reference/record-editor.png"));
  // With the variable set, the new picture replaces the reference first and is then compared with
  // itself.
  if (std::getenv("ZV_UPDATE_REFERENCE")) shot.save(reference);
  QImage expected(reference);
  ASSERT_FALSE(expected.isNull()) << "no reference picture";
  EXPECT_LT(Difference(expected, shot), 0.01) << "see " << out;

  // Typing in the comment reaches the editor and enables OK.
  panel.commentField()->setText(QStringLiteral("changed"));
  // In Qt, setText does not emit textEdited, so the signal is sent by hand to act as typing.
  Q_EMIT panel.commentField()->textEdited(QStringLiteral("changed"));
  EXPECT_TRUE(panel.okButton()->isEnabled());
}

}  // namespace
}  // namespace lxdoc
