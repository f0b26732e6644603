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
// Main thread only.
#ifndef VOTRA_VO_PREFERENCES_H
#define VOTRA_VO_PREFERENCES_H

#include "ZvPlist.h"

#include <memory>
#include <string>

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
