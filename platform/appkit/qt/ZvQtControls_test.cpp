// The Qt half of the window layer's controls and fonts, headless: the standard controls of
// custom-drawn windows get Qt controls that follow their state and report the user's
// actions; Japanese text takes one Japanese face in a non-Japanese locale; a custom-drawn
// view's tooltip shows over its window.
#include <gtest/gtest.h>

#include "ZvControls.h"
#include "ZvQtBackend.h"
#include "ZvQtControls.h"

#include <QtGui/QGlyphRun>
#include <QtGui/QInputMethodQueryEvent>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QTreeWidget>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <unistd.h>

void PrintTo(const QString &s, std::ostream *os) { *os << s.toStdString(); }

namespace {

// Fonts as a desktop may have them: a Latin face, the Noto CJK faces and a Han-only-minded
// mincho (IPAmj), which the fallback of a non-Japanese locale picks for kanji.
QApplication &App() {
  static int argc = 1;
  static char name[] = "zvqt-control-tests";
  static char *argv[] = {name, nullptr};
  static std::string folder = [] {
    std::string d = ::testing::TempDir() + "zvqt-controls-XXXXXX";
    return mkdtemp(d.data()) ? d : std::string();
  }();
  std::ofstream(folder + "/fonts.conf")
      << "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\"><fontconfig>"
         "<dir>/usr/share/fonts/truetype/dejavu</dir><dir>/usr/share/fonts/opentype/noto</dir>"
         "<dir>/usr/share/fonts/truetype/ipamj</dir><cachedir>"
      << folder << "/cache</cachedir></fontconfig>\n";
  setenv("FONTCONFIG_FILE", (folder + "/fonts.conf").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("LANG", "C.UTF-8", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}

std::set<QString> FamiliesDrawing(const QString &text) {
  QTextLayout layout(text, QGuiApplication::font());
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  std::set<QString> families;
  for (const QGlyphRun &run : layout.glyphRuns()) families.insert(run.rawFont().familyName());
  return families;
}

TEST(ZvQtJapaneseFace, KanaAndKanjiComeFromOneJapaneseFaceInAnyLocale) {
  App();
  if (access("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", R_OK) != 0) GTEST_SKIP() << "no Noto CJK";
  // Chosen when the application object was made; a later call answers the same face.
  EXPECT_TRUE(QGuiApplication::font().families().contains(QStringLiteral("Noto Sans CJK JP")));
  EXPECT_EQ(ZvQtUseJapaneseFace(), QStringLiteral("Noto Sans CJK JP"));
  EXPECT_EQ(FamiliesDrawing(QStringLiteral("サンプル語")), std::set<QString>{QStringLiteral("Noto Sans CJK JP")});
  EXPECT_EQ(FamiliesDrawing(QStringLiteral("テスト語")), std::set<QString>{QStringLiteral("Noto Sans CJK JP")});
}

// Qt's own words, in a non-Japanese locale: those of Qt's Japanese translation.
TEST(ZvQtJapaneseTexts, FilePanelsAndStandardButtonsSpeakJapaneseInAnyLocale) {
  App();
  EXPECT_TRUE(ZvQtUseJapaneseTexts()) << "qtbase_ja.qm (qt6-translations-l10n) is not installed";
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
  QFileDialog panel;
  panel.setOption(QFileDialog::DontUseNativeDialog);
  auto *types = panel.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types->currentText(), QStringLiteral("すべてのファイル(*)"));
  auto *name = panel.findChild<QLabel *>(QStringLiteral("fileNameLabel"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), QStringLiteral("ファイル名(&N):"));
}

// A window with one control, shown through the Qt backend; the control's Qt widget.
template <class W>
struct Shown {
  explicit Shown(std::shared_ptr<ZvControl> control) : control(std::move(control)) {
    App();
    window = std::make_unique<ZvWindow>(ZvRect(0, 0, 300, 200), kZvWindowStyleTitled);
    auto content = std::make_shared<ZvView>(ZvRect(0, 0, 300, 200));
    this->control->setFrame(ZvRect(10, 10, 200, 120));
    content->addSubview(this->control);
    window->setContentView(content);
    window->orderFront();
    pump();
  }
  ~Shown() { window->close(); }
  void pump() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  W *widget() {
    QWidget *top = backend.widgetFor(window.get());
    return top ? top->findChild<W *>() : nullptr;
  }
  ZvQtBackend backend;
  std::shared_ptr<ZvControl> control;
  std::unique_ptr<ZvWindow> window;
};

// A custom-drawn view's tooltip shows over its window, also one that is never active (a
// candidate window's caution image); a point over no view with one shows none.
TEST(ZvQtWindows, AViewsToolTipShowsOverItsWindow) {
  App();
  ZvQtBackend backend;
  auto window = std::make_unique<ZvWindow>(ZvRect(0, 0, 200, 100), kZvWindowStyleTitled);
  auto content = std::make_shared<ZvView>(ZvRect(0, 0, 200, 100));
  auto image = std::make_shared<ZvView>(ZvRect(150, 4, 16, 16));
  image->setToolTip("辞書は他のアプリケーションが使用中です");
  content->addSubview(image);
  window->setContentView(content);
  window->orderFront();
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  QWidget *top = backend.widgetFor(window.get());
  ASSERT_TRUE(top);
  EXPECT_TRUE(top->testAttribute(Qt::WA_AlwaysShowToolTips));
  // Qt's points run down from the top; the window layer's up from the bottom.
  auto tipAt = [&](int x, int y) {
    const QPoint at(x, 100 - y);
    QHelpEvent help(QEvent::ToolTip, at, top->mapToGlobal(at));
    QApplication::sendEvent(top, &help);
    return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
  };
  EXPECT_EQ(tipAt(50, 50), "");
  EXPECT_EQ(tipAt(158, 12), "辞書は他のアプリケーションが使用中です");
  QToolTip::hideText();
  window->close();
}

// A field for plain letters tells the input method so and takes no input method at all.
TEST(ZvQtPlainLetters, FieldDeclaresItsPurposeAndTakesNoInputMethod) {
  App();
  ZvQtTextField plain, secret, free;
  ZvQtSetPlainLetters(&plain);
  ZvQtSetPlainLetters(&secret, true);
  auto enabled = [](QWidget *w) {
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImHints);
    QCoreApplication::sendEvent(w, &query);
    return std::make_pair(query.value(Qt::ImEnabled).toBool(), query.value(Qt::ImHints).toInt());
  };
  EXPECT_TRUE(enabled(&free).first);
  EXPECT_FALSE(enabled(&plain).first);
  EXPECT_TRUE(plain.inputMethodHints() & Qt::ImhLatinOnly);
  EXPECT_TRUE(plain.inputMethodHints() & Qt::ImhNoPredictiveText);
  EXPECT_FALSE(plain.inputMethodHints() & Qt::ImhSensitiveData);
  EXPECT_TRUE(secret.inputMethodHints() & Qt::ImhSensitiveData);
  EXPECT_FALSE(enabled(&secret).first);
}

TEST(ZvQtControlPeers, TextFieldShowsItsStateAndTakesTyping) {
  auto field = std::make_shared<ZvTextInput>();
  field->setStringValue("もく");
  field->setPlaceholderString("読み");
  int edits = 0, enters = 0;
  field->textDidChange = [&] { ++edits; };
  field->action = [&] { ++enters; };
  Shown<QLineEdit> shown(field);
  QLineEdit *edit = shown.widget();
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->text(), QStringLiteral("もく"));
  EXPECT_EQ(edit->placeholderText(), QStringLiteral("読み"));
  // The program changes it: the widget follows, and reports nothing back.
  field->setStringValue("き");
  field->setEnabled(false);
  shown.pump();
  EXPECT_EQ(edit->text(), QStringLiteral("き"));
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_EQ(edits, 0);
  // The user types and presses Return.
  field->setEnabled(true);
  shown.pump();
  Q_EMIT edit->textEdited(QStringLiteral("きへん"));
  Q_EMIT edit->returnPressed();
  EXPECT_EQ(field->stringValue(), "きへん");
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(enters, 1);
}

TEST(ZvQtControlPeers, PopUpListsTheShownItemsAndReportsTheChoice) {
  auto popUp = std::make_shared<ZvPopUpButton>();
  popUp->addItem({0, "Unicode", false, ""});
  popUp->addItem({3, "Adobe-Japan1", true, ""});
  popUp->addItem({4, "グリフ", false, ""});
  popUp->selectItemWithTag(0);
  int actions = 0;
  popUp->setAction([&] { ++actions; });
  Shown<QComboBox> shown(popUp);
  QComboBox *combo = shown.widget();
  ASSERT_TRUE(combo);
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(1), QStringLiteral("グリフ"));
  EXPECT_EQ(combo->currentIndex(), 0);
  // The user picks the second shown item: the third of the button (the hidden one is
  // skipped).
  Q_EMIT combo->activated(1);
  EXPECT_EQ(popUp->selectedTag(), 4);
  EXPECT_EQ(actions, 1);
  // Items changed in place show at the next look.
  popUp->items()[1].hidden = false;
  popUp->selectItemWithTag(3);
  shown.pump();
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->currentText(), QStringLiteral("Adobe-Japan1"));
}

TEST(ZvQtControlPeers, TableShowsRowsKeepsGroupRowsUnselectableAndReportsClicks) {
  auto table = std::make_shared<ZvTableView>(ZvRect(0, 0, 200, 120));
  std::vector<std::string> rows = {"1画", "丶 てん", "丿 の", "2画", "二 に"};
  ZvTableView::DataSource source;
  source.numberOfRows = [&] { return static_cast<int64_t>(rows.size()); };
  source.objectValue = [&](const std::string &, int64_t row) { return rows[static_cast<size_t>(row)]; };
  source.isGroupRow = [&](int64_t row) { return row == 0 || row == 3; };
  table->setDataSource(source);
  table->setDelegate(ZvTableView::Delegate{nullptr, [](int64_t row) { return row != 0 && row != 3; }});
  int actions = 0;
  int64_t doubled = -1;
  table->action = [&] { ++actions; };
  table->doubleAction = [&](int64_t row) { doubled = row; };
  table->selectFirstRow();
  Shown<QTreeWidget> shown(table);
  QTreeWidget *tree = shown.widget();
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->topLevelItemCount(), 5);
  EXPECT_EQ(tree->topLevelItem(4)->text(0), QStringLiteral("二 に"));
  EXPECT_FALSE(tree->topLevelItem(3)->flags() & Qt::ItemIsSelectable);
  EXPECT_TRUE(tree->topLevelItem(1)->isSelected());
  EXPECT_EQ(actions, 0);  // the program's selection is not the user's
  // The user selects row 4, then double-clicks it.
  tree->clearSelection();
  tree->topLevelItem(4)->setSelected(true);
  EXPECT_EQ(table->selectedRow(), 4);
  EXPECT_EQ(actions, 1);
  Q_EMIT tree->itemDoubleClicked(tree->topLevelItem(4), 0);
  EXPECT_EQ(doubled, 4);
  // New rows after a reload.
  rows.push_back("乙 おつ");
  table->reloadData();
  shown.pump();
  EXPECT_EQ(tree->topLevelItemCount(), 6);
}

}  // namespace
