// Address-book candidates: the persons of the user's address book whose names match a key,
// and one person's card values with their labels, asked of the engine server (which owns
// the address-book access) and written as candidate buffers (source 3).
//
// One shared instance keeps the last search until the next search or clear. Main thread
// only; every request blocks until the engine server answers.
#ifndef VO_ADDRESS_BOOK_H
#define VO_ADDRESS_BOOK_H

#include "VoCandInf.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Property keys (shared with the engine server) and the keys of a property record.
inline constexpr const char *kVoABFullNameProperty = "VoABFullNameProperty";
inline constexpr const char *kVoABFullNamePhoneticProperty = "VoABFullNamePhoneticProperty";
inline constexpr const char *kVoABMainPhoneNumberProperty = "VoABMainPhoneNumberProperty";
inline constexpr const char *kVoABMobilePhoneNumberProperty = "VoABMobilePhoneNumberProperty";
inline constexpr const char *kVoABIPhoneNumberProperty = "VoABIPhoneNumberProperty";
inline constexpr const char *kVoABHomePageProperty = "VoABHomePageProperty";
inline constexpr const char *kVoABHomeMaileAddressProperty = "VoABHomeMaileAddressProperty";
inline constexpr const char *kVoABHomeZipProperty = "VoABHomeZipProperty";
inline constexpr const char *kVoABHomeAddressProperty = "VoABHomeAddressProperty";
inline constexpr const char *kVoABHomePhoneNumberProperty = "VoABHomePhoneNumberProperty";
inline constexpr const char *kVoABHomeFaxPhoneNumberProperty = "VoABHomeFaxPhoneNumberProperty";
inline constexpr const char *kVoABHomeWebPageProperty = "VoABHomeWebPageProperty";
inline constexpr const char *kVoABWorkCompanyProperty = "VoABWorkCompanyProperty";
inline constexpr const char *kVoABWorkDepartmentProperty = "VoABWorkDepartmentProperty";
inline constexpr const char *kVoABWorkJobTitleProperty = "VoABWorkJobTitleProperty";
inline constexpr const char *kVoABWorkMailAddressProperty = "VoABWorkMailAddressProperty";
inline constexpr const char *kVoABWorkZipProperty = "VoABWorkZipProperty";
inline constexpr const char *kVoABWorkAddressProperty = "VoABWorkAddressProperty";
inline constexpr const char *kVoABWorkPhoneNumberProperty = "VoABWorkPhoneNumberProperty";
inline constexpr const char *kVoABWorkFaxPhoneNumberProperty = "VoABWorkFaxPhoneNumberProperty";
inline constexpr const char *kVoABWorkWebPageProperty = "VoABWorkWebPageProperty";
inline constexpr const char *kVoAMobileMeMailAddressProperty = "VoAMobileMeMailAddressProperty";
inline constexpr const char *kVoABPropertyKey = "Property";
inline constexpr const char *kVoABValueKey = "Value";

// A person record as the engine server answered it: its string values by key (the unique
// id under kQELRPCABUniqueIdProperty).
using VoABPerson = std::map<std::string, std::u16string>;

// Person candidates carry 0x100 + person number, property candidates 0x200 + person number.
enum : uint32_t { kVoABPersonValue = 0x100, kVoABPropertyValue = 0x200 };

// Where the address-book requests go.
class VoAddressBookServer {
 public:
  virtual ~VoAddressBookServer() = default;
  // New arrays, released by the caller; NULL when there is nothing or no answer.
  virtual CFArrayRef copyAddressBookPersons(CFStringRef searchKey) = 0;
  virtual CFArrayRef copyAddressData(CFStringRef uniqueId) = 0;

 protected:
  VoAddressBookServer() = default;
  VoAddressBookServer(const VoAddressBookServer &) = default;
  VoAddressBookServer &operator=(const VoAddressBookServer &) = default;
};

class VoAddressBook {
 public:
  static VoAddressBook &sharedAddressBook();

  // The server asked (null: the engine-server client).
  void setServer(VoAddressBookServer *server) { _server = server; }

  // The number of persons found for key (null: no key).
  uint32_t search(const std::u16string *key);
  // The unique ids of the persons found, in result order, each once.
  std::vector<std::u16string> searchUniqueIdsForKey(const std::u16string &key);
  const std::vector<VoABPerson> &results() const { return _results; }
  const std::optional<std::u16string> &searchKey() const { return _searchKey; }

  // Candidate buffers: bufferLength units, infCount records; the number written.
  uint16_t getResultsAsCands(uint16_t *cands, size_t bufferLength, QELRPCCandInf *infs, size_t infCount);
  uint16_t getPropertiesForUniqueId(const std::u16string *uniqueId, uint32_t index, uint16_t *cands,
                                    size_t bufferLength, QELRPCCandInf *infs, size_t infCount);
  static std::u16string suffixForProperty(const std::string &property);
  void clear();

 private:
  VoAddressBookServer *_server = nullptr;
  std::optional<std::u16string> _searchKey;
  std::vector<VoABPerson> _results;
};

#endif
