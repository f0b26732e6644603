// The code attributes of a GWCharacter (the category CharacterAttributes): Unicode name,
// code points, UTF-8, UTF-32, Mac Japanese, Shift_JIS (JIS X 0208), JIS X 0213
// plane-row-cell, Adobe-Japan1 CIDs, Big-5E, Big5-HKSCS-1999, GB 2312, GB 18030 and the
// emoji name, each as a display string; and every attribute with the single-kanji
// information in one dictionary.
//
// Encodings go through ICU: Big-5E as "windows-950-2000" (no package has a Big-5E table;
// characters it lacks have no value), Big5-HKSCS-1999 "big5-hkscs:unicode3.0", GB 18030
// "gb18030", GB 2312 as its own bytes (EUC-CN). Shift_JIS is JIS X 0208's (iconv).
//
// Nothing is cached; main thread only (the single-kanji dictionary is).
#ifndef GW_CHARACTER_ATTRIBUTES_H
#define GW_CHARACTER_ATTRIBUTES_H

#include "GWCharacter.h"
#include "ZvPlist.h"

#include <map>
#include <optional>
#include <string>

class GWTankanDictionary;

inline constexpr const char *kGWCharacterNameAttributeName = "Name";
inline constexpr const char *kGWCharacterUnicodeAttributeName = "Unicode";
inline constexpr const char *kGWCharacterUTF8AttributeName = "UTF8";
inline constexpr const char *kGWCharacterUTF32AttributeName = "UTF32";
inline constexpr const char *kGWCharacterMacJapaneseAttributeName = "MacJapanese";
inline constexpr const char *kGWCharacterJISX0208AttributeName = "JISX0208";
inline constexpr const char *kGWCharacterJISX0213MenKuTenAttributeName = "JISX0213MenKuTen";
inline constexpr const char *kGWCharacterAdobeJapan1AttributeName = "AdobeJapan1";
inline constexpr const char *kGWCharacterBIG5EAttributeName = "Big-5E";
inline constexpr const char *kGWCharacterHIG5HKSCS1999AttributeName = "Big5-5HKSCS-1999";
inline constexpr const char *kGWCharacterGB2312AttributeName = "GB2312";
inline constexpr const char *kGWCharacterGB18030AttributeName = "GB18030";
inline constexpr const char *kGWCharacterEmojiNameAttributeName = "EmojiName";

class CharacterAttributes {
 public:
  // The attribute named by key; nothing for none or an unknown key.
  static std::optional<std::string> objectForKey(const GWCharacter &character, const std::string &key);
  // Every attribute but GB18030, then the single-kanji information of the character's
  // string (radical 0) from the dictionary (the shared one when null).
  static ZvPlistValue attributes(const GWCharacter &character, GWTankanDictionary *dictionary = nullptr);

  // The bundle's "EmojiName" table (emoji string to name); empty unless set.
  static void setEmojiNameTable(std::map<std::u16string, std::string> table);

  static std::optional<std::string> _hexRepresentationForString(const std::u16string &string);
  static std::optional<std::string> _hexRepresentationForBytes(const uint8_t *bytes, int64_t length, int64_t unitSize);
};

#endif
