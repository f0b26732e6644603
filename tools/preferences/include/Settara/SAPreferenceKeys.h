// The shared preference keys as data: stored type, default, and the keys that never travel
// with a settings template. Readers take their defaults from here.
#ifndef SETTARA_SA_PREFERENCE_KEYS_H
#define SETTARA_SA_PREFERENCE_KEYS_H

#include "Votra/VoPreferences.h"
#include "ZvPlist.h"

#include <string>
#include <vector>

enum class SAKeyType { Int, IntBool, Bool, Float, String, Date, StringArray, DictionaryArray };
// Where a default comes from when it is not a plain value.
enum class SAKeyDefault { Value, BuiltInKeySetting, BuiltInRomajiRule, BuiltInDictionary, StandardTemplate };

struct SAPreferenceKey {
  const char *name;
  SAKeyType type;
  SAKeyDefault defaultKind;
  ZvPlistValue defaultValue;  // null: absent
  const char *follows;        // while absent, the value of this key
  bool kept;                  // never copied into or out of a template
};

const std::vector<SAPreferenceKey> &SAPreferenceKeys();
const SAPreferenceKey *SAPreferenceKeyNamed(const std::string &name);

// The default of a key as Settara reads it (null when absent or unknown).
ZvPlistValue SADefaultValueForKey(const std::string &key, const VoPreferences &prefs);
// Reads with the table's default; booleans and integers interchange.
bool SABoolForKey(const VoPreferences &prefs, const std::string &key);
long SAIntForKey(const VoPreferences &prefs, const std::string &key);

// "input_method", "setup_status", "setup_iclouddrive".
const std::vector<std::string> &SAIgnoringPreferenceKeys();
// The input method's bundle template (resource "standard" of type "npref2").
std::string SAStandardTemplatePath();

#endif
