// Reading codes: Yms, the one-byte key code of the engine's dictionaries, and Ays, the
// one-byte reading code of ATOK-format dictionaries.
//
// Yms (the byte order is the collation order of every key):
//   0 end, 1 reserved (the trie's end-of-key label), 2 long-vowel mark,
//   3-88 the kana small a .. small ke in Unicode order (3 + katakana - U+30A1; hiragana and
//        katakana share a code; voiced = base + 1, semi-voiced = base + 2),
//   89 voiced mark, 90 semi-voiced mark, 91 。 92 「 93 」 94 、 95 ・ 96 space,
//   97-190 ASCII 0x21-0x7E (+ 64), 191 not produced, 192-255 invalid.
// Ays: JIS X 0201 (voiced kana as base + 0xDE / 0xDF) with 0xE0-0xE3 = wi, we, small ka,
//   small ke.
//
// String functions follow the conventions of qelcode.h. The kana flag: 0 asks for
// hiragana, any other value for katakana.
#ifndef QELYOMI_H
#define QELYOMI_H

#include <array>
#include <cstdint>

enum : uint8_t {
  YMS_END = 0,
  YMS_LABEL = 1,
  YMS_CHOON = 2,
  YMS_KANA_FIRST = 3,   // small a
  YMS_U = 8,
  YMS_KANA_LAST = 88,   // small ke
  YMS_VU = 86,
  YMS_DAKUTEN = 89,
  YMS_HANDAKUTEN = 90,
  YMS_SPACE = 96,
  YMS_ASCII_FIRST = 97, // '!'
  YMS_YEN = 156,
  YMS_ASCII_LAST = 190, // '~'
  YMS_NONE = 255,
};

// 96 bytes indexed by Yms code - 3 (= katakana - U+30A1): 1 voiced, 2 semi-voiced kana.
extern const std::array<uint8_t, 96> m_KanaDakuten;

// One character.
uint16_t WcToYc(uint16_t wc);     // 255 without a code
uint16_t YcToWc(uint16_t yc);     // 0xFFFF
uint16_t MbcToYmc(uint16_t mbc);  // 255
uint16_t SbcToYmc(uint16_t sbc);  // 255
uint16_t YmcToMbc(uint16_t yc);   // 0xFFFF
uint16_t YmcToSbc(uint16_t yc);   // 0xFF
uint16_t WcToAyc(uint16_t wc);    // 255
uint16_t AycToWc(uint16_t ac);    // 0xFFFF
uint16_t MbcToAyc(uint16_t mbc);  // the input unchanged (above 0xFF) without a code
uint16_t AycToMbc(uint16_t ac);   // the input unchanged

// Strings.
int16_t WcsToYms(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t WcsToYmsExt(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap);  // no code: a 0 byte, go on
int16_t UcsToYms(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t UcsToYmsExt(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t MbsToYms(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t YmsToWcsExt(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap, int kana);
int16_t YmsToWcs(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap);
int16_t YmsToUcsExt(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap, int kana);
int16_t YmsToUcs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t YmsToMbsExt(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap, int kana);
int16_t YmsToMbs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t YmsToSbs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t WcsToAys(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t MbsToAys(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);
int16_t AysToWcsExt(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap, int kana);
int16_t AysToWcs(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap);
int16_t AysToMbsExt(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap, int kana);
int16_t AysToMbs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap);

#endif
