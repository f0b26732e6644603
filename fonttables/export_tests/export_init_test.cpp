// VoFontInit counts the Japanese fonts and registers the fonts of the font map's folder for
// the process, in the background.
#include "ExportTestSupport.h"

#include <chrono>
#include <thread>

using namespace vtest;

namespace {

TEST(FontInit, RegistersTheFontsOfTheMapsFolderInTheBackground) {
  if (!fixture("AdobeJapan1-charset1.otf")) GTEST_SKIP() << "fixture fonts are not built";
  PrivateHome home("[register]\nfolder = Language Support\n");
  namespace fs = std::filesystem;
  fs::path folder = fs::path(home.root) / ".config/Zorivane2/Language Support";
  fs::create_directories(folder / "More");
  fs::copy_file(fixturePath("AdobeJapan1-charset1.otf"), folder / "AdobeJapan1.otf");
  fs::copy_file(fixturePath("MorxVertical.ttf"), folder / "More" / "Morx.ttf");
  std::ofstream(folder / "ReadMe.txt") << "not a font\n";
  ASSERT_FALSE(installed("AdobeJapan1Fixture")) << "the fixture must not be installed already";

  LogCapture log;
  auto started = std::chrono::steady_clock::now();
  VoFontInit();
  while (!log.contains("registered ") && std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(log.contains("registered 2 fonts from "));
  EXPECT_TRUE(log.contains("number of japanese fonts = "));
  EXPECT_FALSE(log.contains("number of japanese fonts = 0"));

  Font registered = installed("AdobeJapan1Fixture");
  ASSERT_TRUE(registered);
  CFIndex face = 0;
  EXPECT_EQ(fs::path(filePath(registered.get(), &face)).filename(), "AdobeJapan1.otf");
  EXPECT_TRUE(installed("MorxFixture"));
  // The searches see it: among the fonts of a monospaced font's traits, the only
  // Adobe-Japan1 font holds CID 843.
  Font mono = installed("DejaVuSansMono");
  ASSERT_TRUE(mono);
  Font found(VoCTFontCopyForCharacterIdentifier(mono.get(), 843, kCTCharacterCollectionAdobeJapan1));
  ASSERT_TRUE(found);
  EXPECT_EQ(postScriptName(found.get()), "AdobeJapan1Fixture");
}

}  // namespace
