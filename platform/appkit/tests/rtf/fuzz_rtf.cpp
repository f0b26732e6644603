// Fuzz target: the RTF reader, from our writer's output and word-processor RTF.
#include "ZvRTF.h"
#include "fuzz_seeds.h"

zvfuzz::Seeds ZvFuzzSeeds() {
  ZvRTFText text;
  ZvRTFAttributes a;
  a.fontName = "HiraKakuProN-W3";
  a.color = ZvRTFColor{1, 2, 3};
  text.append(u"// ZORIVANE\nかな\t仮名\t名詞\n", a);
  a.glyph = ZvRTFGlyph{14000, 3};
  text.appendRun(u"辻", a);
  return {{"ours", zvfuzz::Text(ZvRTFWrite(text))},
          {"word", zvfuzz::Text("{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f1\\fnil\\fcharset128 \\'82\\'6c;}}"
                                "{\\colortbl ;\\red0\\green0\\blue255;}{\\*\\generator x}\\uc1\\f1\\cf1 "
                                "\\'82\\'a9{\\uc2\\u26085\\'93\\'fa}\\par}")}};
}

// Refused input is fine. Accepted text must survive writing and reading again with the same
// string, or the trap reports a crash; attributes are not compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto text = ZvRTFRead(std::string_view(reinterpret_cast<const char *>(data), size));
  if (text) {
    auto again = ZvRTFRead(ZvRTFWrite(*text));
    if (!again || again->string() != text->string()) __builtin_trap();
  }
  return 0;
}
