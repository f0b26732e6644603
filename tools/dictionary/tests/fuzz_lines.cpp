// Fuzz target: the import line grammar and the kind markers over any text (byte 0 picks
// the kind, the rest is UTF-16LE).
#include "LXDictionary.h"
#include "fuzz_seeds.h"

namespace {
// Turns arbitrary bytes into a text and runs it through the marker tests, the record enumerator
// with export and display of each record, and a single scanLine with the kind chosen by the first
// byte. The seeds are built in the same layout.
zvfuzz::Bytes utf16(uint8_t kind, const std::u16string &s) {
  zvfuzz::Bytes out{kind};
  for (char16_t c : s) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}
}  // namespace

zvfuzz::Seeds ZvFuzzSeeds() {
  LXRecord r(1, u"かき", u"柿,\"牡蠣\"", u"名詞");
  r.setComment(u"秋");
  return {{"tab", utf16(5, *r.descriptionForType(kLXExportUnicodeText))},
          {"comma", utf16(5, u"\"かく\",\"書く\",\"カ行五段\"\n")},
          {"wxg", utf16(6, u";; WXGTXT\n;x\nかき\t柿\t【抑制語：動詞】\n")},
          {"msime", utf16(7, u"!Microsoft IME Dictionary Tool\r\nかき\t柿\t抑制単語\r\n")}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const int64_t kinds[] = {kLXTextRTF, kLXTextPlain, kLXTextWXG, kLXTextMSIME, kLXTextUndetermined};
  const int64_t kind = kinds[data[0] % 5];
  std::u16string text;
  // A last odd byte is ignored: of four bytes, one picks the kind, two make a character and one is
  // left over.
  for (size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  (void)LXTextDictionary::isWXGText(text);
  (void)LXTextDictionary::isMSIMEText(text);
  auto source = LXTextDictionary::withString(text);
  auto e = source->recordEnumerator();
  while (auto record = e->nextObject()) {
    // Parsing only takes characters away, so a field longer than the whole text is an error, and
    // the trap makes the fuzzer report it.
    if (record->yomi().size() > text.size() || record->hyoki().size() > text.size()) __builtin_trap();
    (void)record->descriptionForType(kLXExportUnicodeText);
    (void)record->displayHinshi();
  }
  (void)LXTextDicEnumerator::scanLine(text, kind);
  return 0;
}
