/*
 * Reads and writes the handwriting application's settings in the VoPreferences store kept under
 * its bundle identifier. The typed getters and setters pass through valueForKey and setValue, so a
 * missing store and the change notice are handled in one place. Numbers come back narrowed to
 * 32-bit integers or single-precision floats. The font functions build on the same values and add
 * a fallback font and an order by display name.
 */
#include "VoHandWritingPreferences.h"

#include "Votra/VoPreferences.h"
#include "VoFontPlatform.h"
#include "ZvRunLoop.h"

#include <cmath>

VoHandWritingPreferences &VoHandWritingPreferences::sharedPreferences() {
  // Created on first use and never deleted, so the reference stays valid until the process ends.
  static VoHandWritingPreferences *__sharedHWPreferences = new VoHandWritingPreferences();
  return *__sharedHWPreferences;
}

VoPreferences *VoHandWritingPreferences::defaults() const {
  return VoPreferences::defaultsForApplication(kVoHandWritingBundleIdentifier);
}

std::string VoHandWritingPreferences::fontName() const {
  ZvPlistValue v = valueForKey(kHWPrefCandFontNameKey, ZvPlistValue::string(kHWPrefDefaultFontName));
  if (const std::string *s = v.stringValue()) return *s;
  return kHWPrefDefaultFontName;
}

VoHWFont VoHandWritingPreferences::font() const {
  if (VoHWFont f = VoHWFontNamed(fontName(), fontSize())) return f;
  return VoHWSystemFont(fontSize());
}

ZvPlistValue VoHandWritingPreferences::valueForKey(const std::string &key, const ZvPlistValue &defaultValue) const {
  VoPreferences *d = defaults();
  if (!d) return defaultValue;
  const ZvPlistValue *v = d->valueForKey(key);
  return v ? *v : defaultValue;
}

void VoHandWritingPreferences::setValue(const ZvPlistValue &value, const std::string &key) {
  VoPreferences *d = defaults();
  if (!d) return;
  if (value.isNull())
    d->removeValueForKey(key);
  else
    d->setValue(key, value);
  // Posted after the store has changed, so an observer reads the new value; without a store
  // nothing is posted.
  ZvNotificationCenter::defaultCenter().post(kVoHWUserDefaultsDidChangeNotification, this);
}

int64_t VoHandWritingPreferences::integerForKey(const std::string &key, int64_t defaultValue) const {
  ZvPlistValue v = valueForKey(key, ZvPlistValue());
  if (v.isNull()) return defaultValue;
  double n = 0;
  // Keeps the low 32 bits, so a stored 0x100000002 reads as 2. Text is parsed up to its first
  // non-digit: "12ab" gives 12.
  if (v.numberValue(&n)) return static_cast<int32_t>(static_cast<int64_t>(n));
  if (const std::string *s = v.stringValue()) return static_cast<int32_t>(std::strtoll(s->c_str(), nullptr, 10));
  // A value that is present but neither number nor text gives 0, not the default.
  return 0;
}

void VoHandWritingPreferences::setInteger(int64_t value, const std::string &key) {
  setValue(ZvPlistValue::integer(value), key);
}

double VoHandWritingPreferences::floatForKey(const std::string &key, double defaultValue) const {
  ZvPlistValue v = valueForKey(key, ZvPlistValue());
  if (v.isNull()) return static_cast<float>(defaultValue);
  double n = 0;
  if (v.numberValue(&n)) return static_cast<float>(n);
  if (const std::string *s = v.stringValue()) return static_cast<float>(std::strtod(s->c_str(), nullptr));
  return 0;
}

void VoHandWritingPreferences::setFloat(double value, const std::string &key) {
  setValue(ZvPlistValue::real(static_cast<float>(value)), key);
}

std::string VoHandWritingPreferences::displayName(CTFontRef font) {
  if (!font) return std::string();
  vofont::FontDesc d = vofont::describe(font);
  return d.displayName.empty() ? vofont::postScriptName(font) : d.displayName;
}

int VoHandWritingPreferences::compareByDisplayName(CTFontRef a, CTFontRef b, void *) {
  return displayName(a).compare(displayName(b));
}
