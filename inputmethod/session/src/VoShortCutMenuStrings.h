// The formats of the "ShortCutMenuItem" string table the session fills in itself
// (resources/windows/ShortCutMenuItem.strings holds the same texts for the window).
#ifndef VO_SHORT_CUT_MENU_STRINGS_H
#define VO_SHORT_CUT_MENU_STRINGS_H

#include <string>

inline std::u16string VoShortCutMenuFormat(const std::string &key, const std::u16string &argument) {
  std::u16string format = key == "kShortCut_RadicalFormat"                 ? u"部首「%@」の漢字"
                          : key == "kShortCut_RadicalCommonPartsFormat" ? u"「%@」と部品が同じ漢字"
                                                                         : std::u16string(key.begin(), key.end());
  const size_t at = format.find(u"%@");
  if (at != std::u16string::npos) format.replace(at, 2, argument);
  return format;
}

#endif
