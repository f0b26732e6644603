// Preference domains (the utility framework's preference object).
//
// A domain is a property-list file (VoFileDefaults::preferencesFileForDomain). Every
// VoPreferences of one domain in a process reads the same values. The file is watched on
// the main run loop: when another process rewrites it, every instance that observes other
// processes gets preferencesDidChangeInOtherProcess(), whose base behaviour reloads the
// values and posts the local notification kVoPreferencesDidChangeNotification with the
// instance as object. The shared instance always observes; an instance that learns of
// changes through the local notification calls stopObservingOtherProcesses().
//
// Writes change the values at once and reach the file whole (temporary file, rename):
// outside a batch at each write, inside beginEditing/endEditing once at the outermost
// endEditing, so other processes see one change per batch. The file is read again before
// it is written and only the keys written here are applied to it, so that keys another
// process wrote meanwhile are kept (a clearing read replaces the whole domain).
//
// Main thread only.
#ifndef VOTRA_VO_PREFERENCES_H
#define VOTRA_VO_PREFERENCES_H

#include "ZvPlist.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr const char *kVoInputMethodDomain = "jp.pellavorni.inputmethod.Zorivane2";
inline constexpr const char *kVoPreferencesDidChangeNotification = "jp.pellavorni.Zorivane2.preferencesDidChange";

class VoPreferences {
 public:
  // The input method's domain, one per process, created on first use.
  static VoPreferences *sharedPreferences();

  explicit VoPreferences(const std::string &domain = kVoInputMethodDomain);
  virtual ~VoPreferences();
  VoPreferences(const VoPreferences &) = delete;
  VoPreferences &operator=(const VoPreferences &) = delete;

  // Reads the domain file again (an unreadable file reads as an empty domain).
  virtual void reload();
  // Another process changed the domain: reload(), then post the local notification.
  virtual void preferencesDidChangeInOtherProcess();
  void stopObservingOtherProcesses();
  void observeOtherProcesses();

  // The stored value, or null.
  const ZvPlistValue *valueForKey(const std::string &key) const;
  ZvPlistValue valueForKey(const std::string &key, const ZvPlistValue &defaultValue) const;
  // Numbers, Booleans and numeric strings convert; anything else gives the default.
  long intForKey(const std::string &key, long defaultValue) const;
  bool boolForKey(const std::string &key, bool defaultValue) const;
  double floatForKey(const std::string &key, double defaultValue) const;

  // Writes: a null value (or nullptr) removes the key.
  void setValue(const std::string &key, const ZvPlistValue *value);
  void setValue(const std::string &key, const ZvPlistValue &value);
  void removeValueForKey(const std::string &key);
  void setBool(const std::string &key, bool value);
  void setInt(const std::string &key, int32_t value);
  void setFloat(const std::string &key, float value);

  // A batch of writes; pairs nest and the outermost endEditing publishes the batch.
  void beginEditing();
  void endEditing();

  // The current values of keys, a null value marking an absent key; written back by
  // setValuesForKeysWithDictionary, where a null value removes the key.
  ZvPlistValue dictionaryWithValuesForKeys(const std::vector<std::string> &keys) const;
  void setValuesForKeysWithDictionary(const ZvPlistValue &dictionary);

  // Every key but the ignored ones to an XML property list at path; false when it cannot
  // be written (the old file, if any, is kept).
  bool saveToURL(const std::string &path, const std::vector<std::string> &ignoringKeys) const;
  // Reads a property-list dictionary from path; with clearAllKeys the domain becomes the
  // file's keys, else they are added. An unreadable file answers false and changes nothing.
  bool readFromURL(const std::string &path, bool clearAllKeys);

  // Whether the last write of the file succeeded.
  bool lastWriteSucceeded() const;

  // The defaults of one application: the domain named by its bundle identifier, one
  // object per identifier and process (null for an empty or unusable identifier).
  static VoPreferences *defaultsForApplication(const std::string &bundleIdentifier);

  const std::string &domain() const;
  std::string path() const;

  // Forgets every domain's shared state and the shared instance (tests that change
  // ZORIVANE2_HOME between cases).
  static void resetForTesting();

  struct Domain;  // the values and file watch shared by a domain's instances

 private:
  std::shared_ptr<Domain> m_domain;
  bool m_observing = false;
};

#endif
