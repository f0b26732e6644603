// GWTankanDictionary: the palette's door to kanji knowledge. The engine's built-in
// single-kanji dictionary (QTanDic_...) plus the engine bundle's property lists
// RadicalAttributes, JapaneseNames and GakunenChanges (read from the standard data folder,
// each on first need; a list that fails to load is tried again on the next call).
//
// Results are property-list values: strings in UTF-8, readings as the dictionary keeps them
// (katakana). Main thread only; the shared instance is made without locking.
#ifndef GW_TANKAN_DICTIONARY_H
#define GW_TANKAN_DICTIONARY_H

#include "ZvPlist.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct QTanDic;

inline constexpr const char *kGWTankanYomisKey = "Yomis";
inline constexpr const char *kGWTankanRadicalsKey = "Radicals";
inline constexpr const char *kGWTankanMinStrokeKey = "Min-Strokes";
inline constexpr const char *kGWTankanMaxStrokeKey = "Max-Strokes";

inline constexpr const char *kGWTankanCharacterKey = "Character";
inline constexpr const char *kGWTankanOnYomiKey = "On-Yomi";
inline constexpr const char *kGWTankanKunYomiKey = "Kun-Yomi";
inline constexpr const char *kGWTankanSpecialYomiKey = "Special-Yomi";
inline constexpr const char *kGWTankanSpecialBushKey = "Bush-Yomi";
inline constexpr const char *kGWTankanPrimaryRadicalsKey = "Primary-Radicals";
inline constexpr const char *kGWTankanLocalizedPrimaryRadicalsKey = "Localized-Primary-Radicals";
inline constexpr const char *kGWTankanSecondaryRadicalsKey = "Secondary-Radicals";
inline constexpr const char *kGWTankanLocalizedSecondaryRadicalsKey = "Localized-Secondary-Radicals";
inline constexpr const char *kGWTankanTotalStrokesKey = "Total-Stroks";
inline constexpr const char *kGWTankanLocalizedTotalStrokesKey = "Localized-Total-Strokes";
inline constexpr const char *kGWTankanStrokesKey = "Strokes";
inline constexpr const char *kGWTankanLocalizedStrokesKey = "Localized-Strokes";
inline constexpr const char *kGWTankanJISLevelKey = "JIS-Level";
inline constexpr const char *kGWTankanLocalizedJISLevelKey = "Localized-JIS-Level";
inline constexpr const char *kGWTankanJoyoKey = "Joyo";
inline constexpr const char *kGWTankanGakunenKey = "Grade";
inline constexpr const char *kGWTankanLocalizedGakunenKey = "Localized-Grade";
inline constexpr const char *kGWTankanJinmeiKey = "Jinmei";

class ZvBundle;

class GWTankanDictionary {
 public:
  // Opens VoFileDefaults::builtInTankanDictionary(); lists from the standard data folder.
  static GWTankanDictionary &sharedDictionary();

  // dictionaryPath empty: no dictionary object. resourceFolder holds the three lists.
  GWTankanDictionary(const std::string &dictionaryPath, std::string resourceFolder);
  ~GWTankanDictionary();
  GWTankanDictionary(const GWTankanDictionary &) = delete;
  GWTankanDictionary &operator=(const GWTankanDictionary &) = delete;

  QTanDic *dicHandle() const { return m_dicHandle; }
  unsigned maxStrokeCount() const;

  // RadicalAttributes: null when it cannot be loaded.
  const ZvPlistValue *radicalAttributes();
  // The entry "%04u" of the radical code; null without one.
  const ZvPlistValue *attributesWithRadical(unsigned radical);
  int strokeOfRadical(unsigned radical);
  unsigned strokeOfString(const std::u16string &string, unsigned *length) const;
  // Nothing when there is no dictionary or nothing is filed.
  std::optional<std::vector<std::u16string>> charactersWithRadical(unsigned radical) const;
  std::optional<std::vector<std::u16string>> searchWithAttributes(const ZvPlistValue &attributes) const;
  // A dictionary of the information keys, or nothing.
  std::optional<ZvPlistValue> attributesWithString(const std::u16string &string, unsigned radical);
  bool characterIsRadical(uint32_t codePoint) const;
  std::vector<std::u16string> yomiArrayOfCharacter(uint32_t codePoint, int type) const;

 private:
  const ZvPlistValue *list(std::optional<ZvPlistValue> &slot, const char *name);
  QTanDic *m_dicHandle = nullptr;
  std::string m_resourceFolder;
  std::optional<ZvPlistValue> m_radicalAttributes, m_japaneseNames, m_gakunenChanges;
  // The palette bundle the information texts come from, found at the first that needs it
  // (finding it reads the file system: not once per character).
  std::shared_ptr<ZvBundle> m_bundle;
  bool m_bundleLooked = false;
};

#endif
