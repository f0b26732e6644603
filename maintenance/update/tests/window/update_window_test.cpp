// The update window with one entry, drawn and compared with its reference picture.
#include "ZupUpdateWindow.h"
#include "ZvBundle.h"
#include "ZvCanvas.h"
#include "canvas_reference.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QTextBrowser>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

// Everything that could change the pixels is fixed before the window is drawn: platform, fonts,
// style, size and entry. The entry goes straight into the window's controller, so no check or
// download takes place.
TEST(UpdateWindow, OneEntryDrawsItsRow) {
  // Must come before the QApplication is constructed, which picks its platform plugin then.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("FONTCONFIG_FILE", ZV_SOURCE_PATH("/resources/fonts/test-fonts.conf"), 1);
  char tmpl[] = "/tmp/zupw-XXXXXX";
  std::string home = mkdtemp(tmpl);
  setenv("ZORIVANE2_HOME", home.c_str(), 1);
  // QApplication keeps references to argc and argv, which must stay valid as long as it lives.
  static int argc = 1;
  static char name[] = "update_window_tests";
  static char *argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  ZvBundle::setMainBundle(ZvBundle::bundleWithPath(ZV_UPDATE_BUNDLE));
  ZupUpdateWindow window;
  ZvPlistValue entry = ZvPlistValue::dictionary();
  entry.set("identifier", ZvPlistValue::string("jp.pellavorni.Zorivane2.dict"));
  entry.set("name", ZvPlistValue::string("Zorivane2 Dictionary"));
  entry.set("displayVersion", ZvPlistValue::string("2.1"));
  entry.set("size", ZvPlistValue::integer(25000));
  entry.set("requireReboot", ZvPlistValue::boolean(true));
  entry.set("installDefault", ZvPlistValue::boolean(true));
  entry.set("description", ZvPlistValue::string("<b>New words</b> for 2027."));
  window.controller().setEntriesForTesting({ZupEntry::initWithDictionary(&entry)}, {}, {});
  window.setMessage("kSTR_FoundValidUpdater");
  window.setFixedSize(560, 420);
  window.show();
  // Lets the pending layout and paint events run before the window is grabbed.
  QApplication::processEvents();
  QImage image = window.grab().toImage();
  std::string out = std::string(ZV_BINARY_DIR) + "/test-output/update_window_one_entry.png";
  std::filesystem::create_directories(std::filesystem::path(out).parent_path());
  ASSERT_TRUE(image.save(QString::fromStdString(out)));
  EXPECT_EQ(image.width(), 560);
  // The comparison works on a ZvCanvas, so the Qt picture goes through a PNG file. The file also
  // remains for a look when the comparison fails.
  ZvImage picture = ZvImage::fromFile(out);
  ASSERT_TRUE(picture.isValid());
  ZvCanvas canvas(static_cast<int>(picture.size().width), static_cast<int>(picture.size().height));
  canvas.drawImage(picture, ZvRect(0, 0, picture.size().width, picture.size().height));
  EXPECT_TRUE(ZvCanvasMatchesReference(canvas, "maintenance/update/tests/window/data", "update_window_one_entry"));
  // The release-note view reads no local file, not even an existing picture.
  QTextBrowser *notes = window.findChild<QTextBrowser *>();
  ASSERT_NE(notes, nullptr);
  const QUrl picturePath = QUrl::fromLocalFile(QString::fromStdString(out));
  const QVariant loaded = notes->document()->resource(QTextDocument::ImageResource, picturePath);
  // The picture was saved above and does exist, so an empty byte array means that its content was
  // withheld, not that the file was absent.
  EXPECT_TRUE(loaded.typeId() == QMetaType::QByteArray && loaded.toByteArray().isEmpty()) << loaded.typeName();
  ZvBundle::setMainBundle(nullptr);
  std::filesystem::remove_all(home);
}
