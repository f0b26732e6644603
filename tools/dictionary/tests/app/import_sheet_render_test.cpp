// The import sheet after a run with failures, against its reference picture.
#include <gtest/gtest.h>

#include "LXEngine.h"
#include "LXImportSheetView.h"
#include "QELDicMgr.h"
#include "ZvRunLoop.h"
#include "canvas_reference.h"
#include "lx_testutil.h"
#include "render_test_env.h"
#include "lx_import_document.h"

namespace lx_import_sheet_render_test {

// Runs a real import of five lines and draws the finished importer's sheet on a canvas in memory,
// which is compared with a stored picture. The import has to be finished before the drawing, so
// that the counts and texts on the sheet are final.
TEST(ImportSheetRender, AfterARunWithFailures) {
  ZvRunLoop::main();
  LXEngineStartup();
  lxtest::TempDir dir;
  const std::string target = dir.path("u.nudic");
  QDictionary *dic = QDMCreateDictionary(target.c_str(), 2);
  ASSERT_NE(dic, nullptr);
  QDMCloseDictionary(dic);
  lxtest::writeFile(dir.path("in.txt"),
                    "さくら\t桜\t名詞\nかえで\t楓\tXQ\nもみじ\t紅葉\t名詞\nさくら\t桜\t名詞\nうめ\t梅\t名詞\n");
  LXTestImportDocument doc(target);
  auto importer = LXImporter::create(&doc);
  ASSERT_TRUE(importer->startImportFromPath(dir.path("in.txt"), kLXEncodingUTF8));
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return importer->isFinished(); }, std::chrono::seconds(60)));
  // The failures are the line with the unknown part of speech XQ and the second さくら line, which
  // repeats a word already registered.
  ASSERT_EQ(importer->errorCount(), 2u);
  ZvCanvas canvas(LXImportSheetView::kWidth, LXImportSheetView::kHeight);
  LXImportSheetView::draw(canvas, *importer);
  EXPECT_TRUE(ZvCanvasMatchesReference(canvas, "tools/dictionary/tests/app/reference", "import_sheet_failures"));
  importer->close();
}

}  // namespace lx_import_sheet_render_test
