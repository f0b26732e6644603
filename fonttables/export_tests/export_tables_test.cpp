// The table readers' plain functions through the exported header (CFF header and INDEX
// arithmetic, Top DICT keys, AAT lookups and morph subtables), and the exported calls whose
// work must stay bounded whatever the font: the reverse 'aalt' walk and the prefix search
// of glyphs for characters.
#include "ExportTestSupport.h"

#include <string>

using namespace vtest;

namespace {

std::string keyText(CFStringRef key) { return key ? utf8(key) : std::string("(null)"); }

TEST(ExportedTables, CFFHeaderAndIndexThroughAGenericReader) {
  // Header 1.0, hdrSize 4, offSize 1; Name INDEX of "Abc" and "de"; an empty INDEX.
  Bytes cff;
  cff.u8(1).u8(0).u8(4).u8(1);
  cff.u16(2).u8(1).u8(1).u8(4).u8(6).raw("Abcde");
  cff.u16(0);
  Font font = fontOfTables({{tag("CFF "), cff.v}}, 2);
  ASSERT_TRUE(font);
  VoFontTable *table = VoFontTableCreate(font.get(), tag("CFF "));
  ASSERT_NE(table, nullptr);

  VoFCFFHeader header{};
  EXPECT_TRUE(VoFCFFHeaderCreate(table, &header));
  EXPECT_EQ(header._major, 1);
  EXPECT_EQ(header._hdrSize, 4);
  EXPECT_EQ(header._offSize, 1);

  VoFCFFIndex names{};
  EXPECT_TRUE(VoFCFFIndexCreate(table, header._hdrSize, &names));
  EXPECT_EQ(names._offset, 4u);
  EXPECT_EQ(names._count, 2);
  EXPECT_EQ(names._offSize, 1);
  EXPECT_EQ(names._size, 2u + 1 + 3 + 5);
  EXPECT_EQ(IMMCFFIndexGetValueSize(table, &names, 0), 3u);
  EXPECT_EQ(IMMCFFIndexGetValueSize(table, &names, 1), 2u);
  EXPECT_EQ(IMMCFFIndexGetValueSize(table, &names, 2), 0u);

  VoFCFFIndex empty{};
  EXPECT_TRUE(VoFCFFIndexCreate(table, names._offset + names._size, &empty));
  EXPECT_EQ(empty._count, 0);
  EXPECT_EQ(empty._size, 2u);
  VoFontTableRelease(table);

  // A table of fewer than 4 bytes has no header; a NULL font has no reader.
  Font shortFont = fontOfTables({{tag("CFF "), {1, 0}}}, 2);
  VoFontTable *shortTable = VoFontTableCreate(shortFont.get(), tag("CFF "));
  header = VoFCFFHeader{9, 9, 9, 9};
  EXPECT_FALSE(VoFCFFHeaderCreate(shortTable, &header));
  EXPECT_EQ(header._major, 0);
  VoFontTableRelease(shortTable);
  EXPECT_EQ(VoFontTableCreate(nullptr, tag("CFF ")), nullptr);
}

TEST(ExportedTables, TopDictKeysAreTheOperatorNames) {
  const std::pair<CFStringRef, const char *> keys[] = {
      {kVoFCFFTopDictVersionKey, "version"},         {kVoFCFFTopDictNoticeKey, "Notice"},
      {kVoFCFFTopDictFullNameKey, "FullName"},       {kVoFCFFTopDictFamilyNameKey, "FamilyName"},
      {kVoFCFFTopDictWeightKey, "Weight"},           {kVoFCFFTopDictFontBBoxKey, "FontBBox"},
      {kVoFCFFTopDictUniqueIDKey, "UniqueID"},       {kVoFCFFTopDictXUIDKey, "XUID"},
      {kVoFCFFTopDictCharsetKey, "charset"},         {kVoFCFFTopDictEncodingKey, "Encoding"},
      {kVoFCFFTopDictCharStringsKey, "CharStrings"}, {kVoFCFFTopDictPrivateKey, "Private"},
      {kVoFCFFTopDictCopyrightKey, "Copyright"},     {kVoFCFFTopDictIsFixedPitchKey, "isFixedPitch"},
      {kVoFCFFTopDictItalicAngleKey, "ItalicAngle"}, {kVoFCFFTopDictUnderlinePositionKey, "UnderlinePosition"},
      {kVoFCFFTopDictUnderlineThicknessKey, "UnderlineThickness"},
      {kVoFCFFTopDictPaintTypeKey, "PaintType"},     {kVoFCFFTopDictCharstringTypeKey, "CharstringType"},
      {kVoFCFFTopDictFontMatrixKey, "FontMatrix"},   {kVoFCFFTopDictStrokeWidthKey, "StrokeWidth"},
      {kVoFCFFTopDictSyntheticBaseKey, "SyntheticBase"}, {kVoFCFFTopDictPostScriptKey, "PostScript"},
      {kVoFCFFTopDictBaseFontNameKey, "BaseFontName"}, {kVoFCFFTopDictBaseFontBlendKey, "BaseFontBlend"},
      {kVoFCFFTopDictROSKey, "ROS"},                 {kVoFCFFTopDictCIDFontVersionKey, "CIDFontVersion"},
      {kVoFCFFTopDictCIDFontRevisionKey, "CIDFontRevision"}, {kVoFCFFTopDictCIDFontTypeKey, "CIDFontType"},
      {kVoFCFFTopDictCIDCountKey, "CIDCount"},       {kVoFCFFTopDictUIDBaseKey, "UIDBase"},
      {kVoFCFFTopDictFDArrayKey, "FDArray"},         {kVoFCFFTopDictFDSelectKey, "FDSelect"},
      {kVoFCFFTopDictFontNameKey, "FontName"},
  };
  EXPECT_EQ(std::size(keys), 34u);
  for (const auto &[key, name] : keys) EXPECT_EQ(keyText(key), name);
}

TEST(ExportedTables, AATLookupsAndMorphFunctions) {
  // Format 2: segments (lastGlyph 10, firstGlyph 5, value 100) and (20, 15, 200).
  Bytes f2;
  f2.u16(2).u16(6).u16(2).u16(12).u16(1).u16(0).u16(10).u16(5).u16(100).u16(20).u16(15).u16(200);
  // Format 8: firstGlyph 5, glyphCount 3.
  Bytes f8;
  f8.u16(8).u16(5).u16(3).u16(50).u16(51).u16(52);
  auto host = [](uint16_t raw) {
    const auto *b = reinterpret_cast<const uint8_t *>(&raw);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
  };
  uint16_t raw = 0;
  ASSERT_TRUE(VoFAATLookup(f2.v.data(), 7, &raw));
  EXPECT_EQ(host(raw), 100);
  EXPECT_FALSE(VoFAATLookup(f2.v.data(), 12, &raw));
  ASSERT_TRUE(VoFAATLookupFormat2(f2.v.data(), 15, &raw));
  EXPECT_EQ(host(raw), 200);
  ASSERT_TRUE(VoFAATLookupFormat8(f8.v.data(), 7, &raw));
  EXPECT_EQ(host(raw), 52);
  EXPECT_FALSE(VoFAATLookup(f8.v.data(), 4, &raw));
  EXPECT_FALSE(VoFAATLookup(f8.v.data(), 8, &raw));

  // Feature entries: (type 1, setting 0) and (type 4, setting 0, enable 0x2, disable ~0x1).
  Bytes entries;
  entries.u16(1).u16(0).u32(0x10).u32(0xFFFFFFFF);
  entries.u16(4).u16(0).u32(0x2).u32(0xFFFFFFFE);
  EXPECT_EQ(VoFAATMorphFindFeatureEntry(entries.v.data(), 2, 4, 0), entries.v.data() + 12);
  EXPECT_EQ(VoFAATMorphFindFeatureEntry(entries.v.data(), 1, 4, 0), nullptr);
  int32_t type = 4, selector = 0;
  Ref<CFNumberRef> t(CFNumberCreate(nullptr, kCFNumberSInt32Type, &type));
  Ref<CFNumberRef> s(CFNumberCreate(nullptr, kCFNumberSInt32Type, &selector));
  const void *keys[] = {kCTFontFeatureTypeIdentifierKey, kCTFontFeatureSelectorIdentifierKey};
  const void *values[] = {t.get(), s.get()};
  Ref<CFDictionaryRef> setting(
      CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  const void *settings[] = {setting.get()};
  Ref<CFArrayRef> features(CFArrayCreate(nullptr, settings, 1, &kCFTypeArrayCallBacks));
  EXPECT_EQ(VoFAATMorphGetFlags(entries.v.data(), 2, features.get(), 0x1), 0x2u);
  EXPECT_EQ(VoFAATMorphGetFlags(entries.v.data(), 2, nullptr, 0x1), 0x1u);

  // Swash over the format-2 lookup, both ways; the other handlers leave the run alone.
  CGGlyph run[3] = {7, 12, 16};
  VoFAATMorxSwash(f2.v.data(), run, 3, false);
  EXPECT_EQ(run[0], 100);
  EXPECT_EQ(run[1], 12);
  EXPECT_EQ(run[2], 200);
  CGGlyph back[3] = {5, 1, 20};
  VoFAATMortSwash(f2.v.data(), back, 3, true);
  EXPECT_EQ(back[0], 100);
  EXPECT_EQ(back[2], 200);
  CGGlyph still[2] = {7, 15};
  VoFAATMortRearrangement(f2.v.data(), still, 2, false);
  VoFAATMortContextual(f2.v.data(), still, 2, false);
  VoFAATMortLiguature(f2.v.data(), still, 2, false);
  VoFAATMortInsertion(f2.v.data(), still, 2, false);
  VoFAATMorxRearrangement(f2.v.data(), still, 2, false);
  VoFAATMorxContextual(f2.v.data(), still, 2, false);
  VoFAATMorxInsertion(f2.v.data(), still, 2, false);
  EXPECT_EQ(still[0], 7);
  EXPECT_EQ(still[1], 15);
}

// A GSUB whose one 'aalt' lookup maps every glyph 1 .. n to the next: the alternates of
// glyph g are the whole chain below it and the glyph after it.
std::vector<uint8_t> alternateChain(uint16_t n) {
  Bytes sub;
  sub.u16(1).u16(static_cast<uint32_t>(6 + 2 * n)).u16(n);
  uint32_t sets = 6 + 2 * n + 10;  // after the offsets and the coverage
  for (uint16_t i = 0; i < n; ++i) sub.u16(sets + 4 * i);
  sub.u16(2).u16(1).u16(1).u16(n).u16(0);  // coverage: glyphs 1 .. n, indexes from 0
  for (uint16_t i = 0; i < n; ++i) sub.u16(1).u16(i + 2u);
  Bytes t;
  uint32_t features = 10, lookups = features + 2 + 6 + 6;
  t.u32(0x00010000).u16(0).u16(features).u16(lookups);
  t.u16(1).u32(tag("aalt")).u16(8).u16(0).u16(1).u16(0);  // FeatureList: 'aalt' -> lookup 0
  t.u16(1).u16(4).u16(3).u16(0).u16(1).u16(8);            // LookupList: one alternate lookup
  t.v.insert(t.v.end(), sub.v.begin(), sub.v.end());
  return t.v;
}

TEST(ExportedTables, AlternateWalkDownALongChain) {
  const uint16_t n = 10900;  // about 64 KB of GSUB
  std::vector<uint8_t> gsub = alternateChain(n);
  EXPECT_GT(gsub.size(), 60000u);
  Font font = fontOfTables({{tag("GSUB"), gsub}}, n + 2);
  ASSERT_TRUE(font);
  for (uint16_t g : {uint16_t(1), uint16_t(5), uint16_t(9000)}) {
    Ref<CFMutableArrayRef> array(VoCTFontCreateAlternateGlyphArrayFromGlyph(font.get(), g));
    ASSERT_TRUE(array);
    std::vector<uint16_t> want;
    for (uint16_t k = 1; k <= g + 1; ++k) want.push_back(k);
    EXPECT_EQ(glyphs(array.get()), want) << g;
  }
}

TEST(ExportedTables, GlyphsForCharactersOfALongTextFindTheMappedPrefix) {
  Font noto = installed("NotoSansCJKjp-Regular");
  ASSERT_TRUE(noto) << "fonts-noto-cjk is needed";
  std::u16string text(20000, u'\u3042');
  text.append(20000, u'\uFFFF');  // a noncharacter: no font maps it
  std::vector<CGGlyph> glyphsOut(text.size());
  EXPECT_EQ(VoCTFontGetGlyphsForCharacters(noto.get(), reinterpret_cast<const UniChar *>(text.data()), glyphsOut.data(),
                                           static_cast<uint32_t>(text.size())),
            20000u);
  EXPECT_EQ(glyphsOut[19999], glyphOf(noto.get(), U'\u3042'));
  text[7] = u'\uFFFF';
  EXPECT_EQ(VoCTFontGetGlyphsForCharacters(noto.get(), reinterpret_cast<const UniChar *>(text.data()), nullptr,
                                           static_cast<uint32_t>(text.size())),
            7u);
}

}  // namespace
