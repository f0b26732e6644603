// The Core Text and Core Foundation stand-ins: reference counting, the value types, string
// encodings, fonts by name, table directories (with collections) and FreeType's answers.
#include "ZvCFUtil.h"
#include "ZvCoreText.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

// Writes a number with its most significant byte first, as sfnt files store theirs: 0x00010000
// becomes the bytes 0, 1, 0, 0.
std::vector<uint8_t> be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

void append(std::vector<uint8_t> &to, const std::vector<uint8_t> &b) { to.insert(to.end(), b.begin(), b.end()); }

// One table of a font directory. The offset counts from the start of the file, not from the body
// that sfnt() appends, so tests add the header and record sizes themselves.
struct Record {
  uint32_t tag, offset, length;
};

// An sfnt directory with the given records, followed by `body`.
std::vector<uint8_t> sfnt(const std::vector<Record> &records, const std::vector<uint8_t> &body, uint16_t count) {
  // The header takes 12 bytes and each record 16, so with n records the body starts at 12 + 16 *
  // n. The count is passed apart from the records so that a test can announce more than it writes.
  std::vector<uint8_t> b = be32(0x00010000);
  append(b, {static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), 0, 0, 0, 0, 0, 0});
  for (const Record &r : records) {
    append(b, be32(r.tag));
    // The checksum field, left zero; it has to be there, since readers find offset and length by
    // their place in the 16-byte record.
    append(b, be32(0));
    append(b, be32(r.offset));
    append(b, be32(r.length));
  }
  append(b, body);
  return b;
}

// The data reference is local and ends with this call, so a font made here has to keep the bytes
// alive by itself.
ZvCFRef<CTFontRef> fontOf(const std::vector<uint8_t> &bytes, CFIndex face = 0) {
  ZvCFRef<CFDataRef> data(CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size())));
  return ZvCFRef<CTFontRef>(ZvCTFontCreateWithData(data.get(), face, 0));
}

TEST(ZvCoreFoundation, ReferenceCountsAndContainers) {
  CFStringRef s = ZvCFStringCreateWithUTF8("葛");
  EXPECT_EQ(CFGetRetainCount(s), 1);
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(array, s);
  // One reference from the creation and one that the array took when the string was appended.
  EXPECT_EQ(CFGetRetainCount(s), 2);
  // A second string with equal text, used below to show that searches in arrays and dictionaries
  // compare contents.
  CFStringRef same = ZvCFStringCreateWithUTF8("葛");
  EXPECT_TRUE(CFEqual(s, same));
  EXPECT_EQ(CFArrayGetFirstIndexOfValue(array, CFRangeMake(0, 1), same), 0);
  // Index 1 is one past the last element; the expected answer is null.
  EXPECT_EQ(CFArrayGetValueAtIndex(array, 1), nullptr);
  CFArrayRef copy = CFArrayCreateCopy(nullptr, array);
  CFArrayAppendValue(const_cast<CFMutableArrayRef>(copy), s);  // immutable: ignored
  EXPECT_EQ(CFArrayGetCount(copy), 1);
  CFRelease(array);
  CFRelease(copy);
  // The array and its copy each held a reference of their own, so the count returns to the
  // creator's 1 only after both are released.
  EXPECT_EQ(CFGetRetainCount(s), 1);

  CFMutableDictionaryRef dict =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  int64_t v = 7;
  CFNumberRef seven = CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
  CFDictionarySetValue(dict, CFSTR("glyph"), seven);
  CFDictionarySetValue(dict, s, seven);
  // The value was stored under s and is found with another string of equal text. The value itself
  // comes back as the same object.
  EXPECT_EQ(CFDictionaryGetValue(dict, same), seven);
  EXPECT_EQ(CFDictionaryGetCount(dict), 2);
  CFRelease(dict);
  // The dictionary held the number twice, once under each key, and must give back both references
  // when it goes.
  EXPECT_EQ(CFGetRetainCount(seven), 1);
  CFRelease(seven);
  CFRelease(same);
  CFRelease(s);

  EXPECT_EQ(CFSTR("string"), CFSTR("string"));  // constants are shared and live on
  // Releasing a constant must not destroy it: the next line still reads its length.
  CFRelease(CFSTR("string"));
  EXPECT_EQ(CFStringGetLength(CFSTR("string")), 6);
}

TEST(ZvCoreFoundation, NumbersConvertExactlyOrSayNot) {
  double d = 3.5;
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberDoubleType, &d);
  int32_t i = 0;
  // The conversion of 3.5 reports a loss, yet still stores the truncated 3, so a caller has to
  // look at the result and not only at the value.
  EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt32Type, &i));
  EXPECT_EQ(i, 3);
  EXPECT_TRUE(CFNumberIsFloatType(n));
  int64_t big = 70000;
  CFNumberRef m = CFNumberCreate(nullptr, kCFNumberSInt64Type, &big);
  int16_t small = 0;
  // 70000 is above 32767, the largest 16-bit signed value, so this fails while the 32-bit
  // conversion below succeeds.
  EXPECT_FALSE(CFNumberGetValue(m, kCFNumberSInt16Type, &small));
  EXPECT_TRUE(CFNumberGetValue(m, kCFNumberSInt32Type, &i));
  EXPECT_EQ(i, 70000);
  EXPECT_EQ(CFNumberCompare(n, m, nullptr), kCFCompareLessThan);
  CFRelease(n);
  CFRelease(m);
}

TEST(ZvCoreFoundation, StringsFromEncodedBytes) {
  // Rows with an empty text expect a null string: a sequence cut short, an encoded surrogate, a
  // byte above 0x7F in ASCII and an unknown encoding number. A successful empty string therefore
  // cannot be expressed as a row.
  struct Case {
    std::vector<uint8_t> bytes;
    CFStringEncoding encoding;
    std::u16string text;  // empty: not decodable
  } cases[] = {
      {{0xE8, 0x91, 0x9B}, kCFStringEncodingUTF8, u"葛"},
      {{0xE8, 0x91}, kCFStringEncodingUTF8, u""},
      {{0xED, 0xA0, 0x80}, kCFStringEncodingUTF8, u""},  // an encoded surrogate
      {{0x82, 0xA0}, kCFStringEncodingMacJapanese, u"あ"},
      {{0x5C}, kCFStringEncodingMacJapanese, u"¥"},
      {{0x81, 0x40}, kCFStringEncodingDOSJapanese, u"\u3000"},
      {{0xA5}, kCFStringEncodingMacRoman, u"•"},
      {{0x30, 0x42}, kCFStringEncodingUTF16BE, u"あ"},
      {{0x80}, kCFStringEncodingASCII, u""},
      {{0x41}, 0xFFFF, u""},
  };
  for (const Case &c : cases) {
    CFStringRef s = CFStringCreateWithBytes(nullptr, c.bytes.data(), static_cast<CFIndex>(c.bytes.size()), c.encoding, false);
    if (c.text.empty()) {
      EXPECT_EQ(s, nullptr) << c.encoding;
    } else {
      // Stops the test here on null, because the next lines read and release the string.
      ASSERT_NE(s, nullptr) << c.encoding;
      EXPECT_EQ(ZvCFStringGetUTF16(s), c.text);
      CFRelease(s);
    }
  }
  EXPECT_EQ(GetTextEncodingBase(CreateTextEncoding(1, 3, 0)), 1u);
  EXPECT_EQ(GetTextEncodingVariant(CreateTextEncoding(1, 3, 0)), 3u);
}

TEST(ZvCoreText, TableDirectoryDropsRecordsOutsideTheFile) {
  std::vector<uint8_t> body{1, 2, 3, 4, 5, 6, 7, 8};
  // The body starts at 12 + 48 = 60 and the file ends at 68. The first table covers 60 to 64, the
  // second would reach 164 and is dropped, and the third ends exactly at 68 and is kept.
  uint32_t at = 12 + 16 * 3;
  auto bytes = sfnt({{0x61616161, at, 4}, {0x62626262, at + 4, 100}, {0x63636363, at + 4, 4}}, body, 3);
  auto font = fontOf(bytes);
  ASSERT_TRUE(font);
  ZvCFRef<CFDataRef> a(CTFontCopyTable(font.get(), 0x61616161, 0));
  ASSERT_TRUE(a);
  EXPECT_EQ(CFDataGetLength(a.get()), 4);
  EXPECT_EQ(CFDataGetBytePtr(a.get())[3], 4);
  EXPECT_EQ(CTFontCopyTable(font.get(), 0x62626262, 0), nullptr);  // runs past the file
  ZvCFRef<CFDataRef> c(CTFontCopyTable(font.get(), 0x63636363, 0));
  EXPECT_EQ(CFDataGetBytePtr(c.get())[0], 5);
  ZvCFRef<CFArrayRef> tags(CTFontCopyAvailableTables(font.get(), 0));
  EXPECT_EQ(CFArrayGetCount(tags.get()), 2);
  EXPECT_EQ(CTFontGetGlyphCount(font.get()), 0);  // no FreeType face, no 'maxp'
  UniChar ch = 'A';
  // Starts at a value other than 0, so the check below shows that the failed look-up still wrote
  // the missing glyph.
  CGGlyph g = 9;
  EXPECT_FALSE(CTFontGetGlyphsForCharacters(font.get(), &ch, &g, 1));
  EXPECT_EQ(g, 0);

  // more records announced than the file holds; a table outliving its font
  auto cut = fontOf(sfnt({{0x61616161, 12 + 16, 4}}, body, 500));
  // The file has 36 bytes: the header, one record and eight bytes of body, too few for another
  // record. The one real record must still be usable although 500 are announced.
  ASSERT_TRUE(cut);
  CFDataRef kept = CTFontCopyTable(cut.get(), 0x61616161, 0);
  ASSERT_TRUE(kept);
  // Drops the font before the table's bytes are read, so the table has to hold on to them itself.
  cut = ZvCFRef<CTFontRef>();
  EXPECT_EQ(CFDataGetBytePtr(kept)[0], 1);
  CFRelease(kept);

  // Four bytes hold the version but not the rest of the 12-byte header.
  EXPECT_FALSE(fontOf({0, 1, 0, 0}));
  EXPECT_FALSE(fontOf(bytes, 1));  // a single font has only face 0
  std::vector<uint8_t> other = bytes;
  other[0] = 'x';
  EXPECT_FALSE(fontOf(other));
}

TEST(ZvCoreText, CollectionFaces) {
  // 'ttcf', version, two fonts; both directories point into the same file
  std::vector<uint8_t> d0 = sfnt({{0x61616161, 0, 2}}, {}, 1), d1 = sfnt({{0x62626262, 2, 2}}, {}, 1);
  // The collection header is 8 bytes, a 4-byte count and two 4-byte offsets, 20 in all. Each
  // directory is 12 + 16 = 28 bytes, so the first starts at 20 and the second at 48.
  std::vector<uint8_t> ttc{'t', 't', 'c', 'f', 0, 1, 0, 0};
  append(ttc, be32(2));
  append(ttc, be32(20));
  append(ttc, be32(20 + static_cast<uint32_t>(d0.size())));
  append(ttc, d0);
  append(ttc, d1);
  EXPECT_TRUE(fontOf(ttc, 0));
  auto second = fontOf(ttc, 1);
  ASSERT_TRUE(second);
  ZvCFRef<CFDataRef> b(CTFontCopyTable(second.get(), 0x62626262, 0));
  ASSERT_TRUE(b);
  // Table offsets in a collection count from the start of the file. Counted from the second
  // directory, offset 2 would give a 0 from its version number instead.
  EXPECT_EQ(CFDataGetBytePtr(b.get())[0], 'c');  // bytes 2-3 of the file
  EXPECT_EQ(CTFontCopyTable(second.get(), 0x61616161, 0), nullptr);
  EXPECT_FALSE(fontOf(ttc, 2));
}

// A font file replaced (as an installer does: a new file renamed over it) is read again;
// fonts made before keep the bytes they had.
TEST(ZvCoreText, AFileReplacedOnDiskIsReadAgain) {
  // A writable array, because mkdtemp puts the chosen name in place of the X characters.
  char folder[] = "/tmp/zv-coretext-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/font.ttf";
  auto write = [&](const std::vector<uint8_t> &bytes) {
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // rename below moves a complete file into place.
    std::ofstream(path + ".new", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::filesystem::rename(path + ".new", path);
  };
  // Answers -1 when the table is missing, a value no byte can have, so a lost table shows as a
  // failed comparison.
  auto firstByte = [](CTFontRef font) {
    ZvCFRef<CFDataRef> t(CTFontCopyTable(font, 0x61616161, 0));
    return t ? CFDataGetBytePtr(t.get())[0] : -1;
  };
  write(sfnt({{0x61616161, 28, 4}}, {1, 2, 3, 4}, 1));
  ZvCFRef<CTFontRef> before(ZvCTFontCreateWithFile(path.c_str(), 0, 12));
  ZvCFRef<CTFontRef> same(ZvCTFontCreateWithFile(path.c_str(), 0, 14));
  ASSERT_TRUE(before && same);
  EXPECT_EQ(firstByte(same.get()), 1);
  // The new file is one byte longer than the old one, 33 against 32, so the two differ in size
  // even if their time stamps should coincide.
  write(sfnt({{0x61616161, 28, 5}}, {7, 8, 9, 10, 11}, 1));
  ZvCFRef<CTFontRef> after(ZvCTFontCreateWithFile(path.c_str(), 0, 12));
  ASSERT_TRUE(after);
  EXPECT_EQ(firstByte(after.get()), 7);
  EXPECT_EQ(firstByte(before.get()), 1);
  EXPECT_EQ(ZvCTFontCreateWithFile((path + ".none").c_str(), 0, 12), nullptr);
  std::filesystem::remove_all(folder);
}

// Fonts by name made, used and released on many threads at once while the names are
// forgotten now and then (the sanitizer builds watch this).
TEST(ZvCoreText, FontsByNameOnManyThreads) {
  ZvCFRef<CTFontRef> probe(CTFontCreateWithName(CFSTR("DejaVu Sans"), 12, nullptr));
  if (!probe) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  // The workers only count failures; the total is checked once they have all been joined.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Only the first thread forgets the names, at rounds 0, 50, 100 and 150, while the others
        // may be in the middle of a look-up.
        if (t == 0 && i % 50 == 0) ZvCTFontForgetNames();
        // The sizes cycle through 10, 11 and 12, so the threads keep asking for the same few
        // fonts.
        ZvCFRef<CTFontRef> f(CTFontCreateWithName(CFSTR("DejaVu Sans"), 10 + i % 3, nullptr));
        const UniChar a = 'A';
        CGGlyph g = 0;
        if (!f || !CTFontGetGlyphsForCharacters(f.get(), &a, &g, 1)) ++failures;
        if (CTFontCreateWithName(CFSTR("No Such Font Anywhere"), 12, nullptr)) ++failures;
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(ZvCoreText, InstalledFontsByName) {
  ZvCFRef<CTFontRef> noto(CTFontCreateWithName(CFSTR("NotoSansCJKjp-Regular"), 0, nullptr));
  if (!noto) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  CFIndex face = -1;
  ZvCFRef<CFStringRef> path(ZvCTFontCopyFilePath(noto.get(), &face));
  EXPECT_NE(ZvCFStringGetUTF8(path.get()).find("NotoSansCJK"), std::string::npos);
  // The font was asked for with size 0, which stands for 12 points. That is why the later request
  // for size 12 is expected to give the very same object.
  EXPECT_EQ(CTFontGetSize(noto.get()), 12.0);
  EXPECT_EQ(CTFontGetGlyphCount(noto.get()), 65535);
  ZvCFRef<CFStringRef> ps(CTFontCopyPostScriptName(noto.get()));
  EXPECT_EQ(ZvCFStringGetUTF8(ps.get()), "NotoSansCJKjp-Regular");

  ZvCFRef<CTFontRef> korean(CTFontCreateWithName(CFSTR("NotoSansCJKkr-Regular"), 12, nullptr));
  ASSERT_TRUE(korean);
  CFIndex koreanFace = -1;
  ZvCFRef<CFStringRef> koreanPath(ZvCTFontCopyFilePath(korean.get(), &koreanFace));
  EXPECT_NE(koreanFace, face);  // another face of the same collection
  EXPECT_FALSE(CFEqual(noto.get(), korean.get()));
  ZvCFRef<CTFontRef> again(CTFontCreateWithName(CFSTR("NotoSansCJKjp-Regular"), 12, nullptr));
  EXPECT_TRUE(CFEqual(noto.get(), again.get()));
  EXPECT_EQ(again.get(), noto.get());  // one font per name and size, found once
  ZvCFRef<CTFontRef> larger(CTFontCreateWithName(CFSTR("NotoSansCJKjp-Regular"), 20, nullptr));
  EXPECT_NE(larger.get(), noto.get());
  EXPECT_EQ(CTFontGetSize(larger.get()), 20.0);
  ZvCTFontForgetNames();
  ZvCFRef<CTFontRef> afresh(CTFontCreateWithName(CFSTR("NotoSansCJKjp-Regular"), 12, nullptr));
  // After the names are forgotten only equality is required, not the same object as before.
  EXPECT_TRUE(CFEqual(afresh.get(), noto.get()));
  ZvCFRef<CTFontRef> bigger(CTFontCreateCopyWithAttributes(noto.get(), 24, nullptr, nullptr));
  EXPECT_EQ(CTFontGetSize(bigger.get()), 24.0);
  // Equality takes in the size: the same face at 24 points differs from the one at 12.
  EXPECT_FALSE(CFEqual(noto.get(), bigger.get()));

  // The family name with spaces must work as well as the PostScript name used above.
  ZvCFRef<CTFontRef> family(CTFontCreateWithName(CFSTR("Noto Sans CJK JP"), 12, nullptr));
  EXPECT_TRUE(family);
  EXPECT_EQ(CTFontCreateWithName(CFSTR("No Such Font Anywhere"), 12, nullptr), nullptr);

  // U+3042 and U+20B9F (a surrogate pair): the pair's glyph sits at its high unit
  const UniChar text[] = {0x3042, 0xD842, 0xDF9F};
  // Filled with 9 so that the 0 expected at the low surrogate must have been written by the call.
  // The pair gives 0x10000 + (0x42 << 10) + 0x39F = 0x20B9F.
  CGGlyph glyphs[3] = {9, 9, 9};
  CTFontGetGlyphsForCharacters(noto.get(), text, glyphs, 3);
  EXPECT_NE(glyphs[0], 0);
  EXPECT_EQ(glyphs[2], 0);
  ZvCFRef<CFDataRef> cmap(CTFontCopyTable(noto.get(), 0x636D6170, 0));
  EXPECT_TRUE(cmap);
}

}  // namespace
