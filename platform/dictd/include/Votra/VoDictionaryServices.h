// The system dictionaries: dictd-format dictionaries (".index" with ".dict" or ".dict.dz")
// found in configured folders. A dictionary is Japanese when its name or its information
// entry ("00-database-info" / "00databaseinfo") names Japanese; look-up is exact by headword.
// Thread-safe: dictionaries are immutable once listed.
#ifndef VOTRA_VO_DICTIONARY_SERVICES_H
#define VOTRA_VO_DICTIONARY_SERVICES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct VoDictionaryImpl;
using VoDictionary = std::shared_ptr<const VoDictionaryImpl>;

class VoDictionaryServices {
 public:
  // Folders searched (default: $ZORIVANE2_DICTD_PATH split at ':', else /usr/share/dictd).
  static void setSearchFolders(std::vector<std::string> folders);
  static std::vector<VoDictionary> copyAvailableDictionaries();
  static std::string name(const VoDictionary &d);
  static bool isNetworkService(const VoDictionary &d);
  static bool isJapaneseDictionary(const VoDictionary &d);
  // Whether the headword is in the dictionary (UTF-8, exact).
  static bool find(const std::string &headword, const VoDictionary &d);
  // dictd's base-64 numbers (an index line's offset and length); false when malformed.
  static bool decodeNumber(const std::string &text, uint64_t &out);
  // The bytes [offset, offset + length) of a ".dict" or ".dict.dz" file (at most 1 MB);
  // empty when unreadable.
  static std::string readEntry(const std::string &path, uint64_t offset, uint64_t length);
};

#endif
