// The handwriting application's own settings, in its user defaults (the domain of its
// bundle identifier), not in the input method's shared domain. Every read goes to the
// defaults, every write is written through and posts kVoHWUserDefaultsDidChangeNotification.
//
// Main thread only.
#ifndef VO_HANDWRITING_PREFERENCES_H
#define VO_HANDWRITING_PREFERENCES_H

#include "VoHWText.h"
#include "ZvPlist.h"

#include <cstdint>
#include <string>

inline constexpr const char *kVoHandWritingBundleIdentifier = "jp.pellavorni.Zorivane2.HandWriting";
inline constexpr const char *kHWPrefCandFontNameKey = "handwriting_fontName";
inline constexpr const char *kHWPrefShowStartMessageKey = "handwriting_showStartMessage";
inline constexpr const char *kHWPrefNaviPanelLocKey = "naviPanelLoc";
inline constexpr const char *kHWPrefDefaultFontName = "HiraKakuProN-W3";
inline constexpr const char *kVoHWUserDefaultsDidChangeNotification = "NSUserDefaultsDidChangeNotification";

class VoPreferences;

class VoHandWritingPreferences {
 public:
  static VoHandWritingPreferences &sharedPreferences();

  std::string fontName() const;
  double fontSize() const { return 72.0; }
  // The font named fontName at fontSize, else the system font at that size.
  VoHWFont font() const;

  // The stored value, or the default when none is stored.
  ZvPlistValue valueForKey(const std::string &key, const ZvPlistValue &defaultValue) const;
  // Stores the value (a null value removes the key) and writes the defaults at once.
  void setValue(const ZvPlistValue &value, const std::string &key);
  int64_t integerForKey(const std::string &key, int64_t defaultValue) const;
  void setInteger(int64_t value, const std::string &key);
  double floatForKey(const std::string &key, double defaultValue) const;
  void setFloat(double value, const std::string &key);

  // Orders fonts by display name (plain comparison): negative, 0 or positive.
  static int compareByDisplayName(CTFontRef a, CTFontRef b, void *context);
  static std::string displayName(CTFontRef font);

 private:
  VoHandWritingPreferences() = default;
  VoPreferences *defaults() const;
};

#endif
