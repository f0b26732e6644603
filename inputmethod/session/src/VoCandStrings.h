// Texts of the "Candidate" string table the session uses (resources/strings/Candidate.strings
// holds the same texts for the windows).
#ifndef VO_CAND_STRINGS_H
#define VO_CAND_STRINGS_H

#include <map>
#include <string>

// A key missing from the table answers fallback, or the key itself without one.
inline std::u16string VoCandString(const std::string &key, const std::u16string &fallback) {
  static const std::map<std::string, std::u16string> table = {
      {"kCandStr_AdditionalCandidates", u"その他の辞書から探す…"},
      {"kCandStr_SearchDictionary", u"%@ から探す"},
      {"kCandStr_NoAdditionalSearchDictionary", u"使える辞書がありません"},
      {"kCandStr_PersonalSuffix", u"(Personal)"},
      {"kCandStr_SharedSuffix", u"(Shared)"},
      {"kCandStr_iCloudDriveSuffix", u"(同期フォルダ)"},
      {"kCandStr_RadicalFormat", u"部首：%@"},
      {"kCandStr_PartsFormat", u"%@の部品"},
      {"kSmartRireki_FixFormat", u"%@ で確定"},
      {"kSmartRireki_SelectFormat", u"%@ で選択"},
      {"kSmartRireki_MoreEntries", u"\uFE19"},
      {"kSmartRireki_SuisokuCand", u"推測候補"},
      {"kSmartRireki_UserAdd", u"ユーザ登録"},
      {"kSmartRireki_AutoAdd", u"自動登録"},
  };
  auto it = table.find(key);
  return it == table.end() ? fallback : it->second;
}

inline std::u16string VoCandString(const std::string &key) {
  return VoCandString(key, std::u16string(key.begin(), key.end()));
}

#endif
