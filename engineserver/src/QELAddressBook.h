// Address-book access for the input method's address candidates (property-list requests
// 1002 and 1003).
//
// The address book is the vCard files (*.vcf) of "<user data>/AddressBook" (QELAddressMe.h
// reads the same cards): QELABAddressBook holds them as persons with the address book's
// properties, labels and address keys (the k... constants below), re-read when the folder
// changes. vCard mapping: UID the unique id; N last;first; X-PHONETIC-LAST-NAME and
// X-PHONETIC-FIRST-NAME; ORG organisation;department; TITLE; TEL, EMAIL, URL and ADR
// (post box;extended;street;city;state;postal code;country) as labelled multi-values,
// the label from the TYPE parameters or from the group's X-ABLABEL; the first URL is also
// the home page; the owner card carries "X-ZORIVANE2-ME:1". A card without UID has no
// unique id and is never answered.
//
// QELAddressBook prepares the address book on a thread of its own (access status 0 not
// started, 1 preparing, 2 ready, 3 unavailable); everything else runs on the main thread.
#ifndef QEL2SERVER_QELADDRESSBOOK_H
#define QEL2SERVER_QELADDRESSBOOK_H

#include "ZvPlist.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qel2server {

// Properties.
inline constexpr const char *kABUIDProperty = "UID";
inline constexpr const char *kABFirstNameProperty = "First";
inline constexpr const char *kABLastNameProperty = "Last";
inline constexpr const char *kABFirstNamePhoneticProperty = "FirstPhonetic";
inline constexpr const char *kABLastNamePhoneticProperty = "LastPhonetic";
inline constexpr const char *kABOrganizationProperty = "Organization";
inline constexpr const char *kABDepartmentProperty = "ABDepartment";
inline constexpr const char *kABJobTitleProperty = "JobTitle";
inline constexpr const char *kABHomePageProperty = "HomePage";
inline constexpr const char *kABPersonFlags = "ABPersonFlags";
inline constexpr const char *kABPhoneProperty = "Phone";
inline constexpr const char *kABEmailProperty = "Email";
inline constexpr const char *kABURLsProperty = "URLs";
inline constexpr const char *kABAddressProperty = "Address";
// Labels.
inline constexpr const char *kABHomeLabel = "_$!<Home>!$_";
inline constexpr const char *kABWorkLabel = "_$!<Work>!$_";
inline constexpr const char *kABOtherLabel = "_$!<Other>!$_";
inline constexpr const char *kABPhoneMainLabel = "_$!<Main>!$_";
inline constexpr const char *kABPhoneMobileLabel = "_$!<Mobile>!$_";
inline constexpr const char *kABPhoneHomeFAXLabel = "_$!<HomeFAX>!$_";
inline constexpr const char *kABPhoneWorkFAXLabel = "_$!<WorkFAX>!$_";
inline constexpr const char *kABPhonePagerLabel = "_$!<Pager>!$_";
inline constexpr const char *kABHomePageLabel = "_$!<HomePage>!$_";
inline constexpr const char *kABPhoneHomeLabel = kABHomeLabel;
inline constexpr const char *kABPhoneWorkLabel = kABWorkLabel;
inline constexpr const char *kABEmailHomeLabel = kABHomeLabel;
inline constexpr const char *kABEmailWorkLabel = kABWorkLabel;
inline constexpr const char *kABAddressHomeLabel = kABHomeLabel;
inline constexpr const char *kABAddressWorkLabel = kABWorkLabel;
// Address keys.
inline constexpr const char *kABAddressStreetKey = "Street";
inline constexpr const char *kABAddressCityKey = "City";
inline constexpr const char *kABAddressStateKey = "State";
inline constexpr const char *kABAddressZIPKey = "ZIP";
inline constexpr const char *kABAddressCountryKey = "Country";
// Property types.
enum : int {
  kABErrorInProperty = 0,
  kABStringProperty = 1,
  kABIntegerProperty = 2,
  kABMultiValueMask = 0x100,
  kABMultiStringProperty = 0x101,
  kABMultiDictionaryProperty = 0x106,
};
// Name orderings (also in a person's flags, mask 0x38).
enum : int { kABLastNameFirst = 0x10, kABFirstNameFirst = 0x20, kABNameOrderingMask = 0x38 };

struct QELABMultiEntry {
  std::string label;
  std::u16string string;                          // multi-string values
  std::map<std::string, std::u16string> entries;  // multi-dictionary values (address keys)
};

struct QELABValue {
  int type = kABErrorInProperty;
  std::u16string string;
  int64_t integer = 0;
  std::vector<QELABMultiEntry> values;
};

class QELABPerson {
 public:
  // The person of one vCard text; isMe: whether it carries the owner mark.
  static QELABPerson fromVCard(const std::string &text, bool *isMe);
  static int typeOfProperty(const std::string &property);

  const std::string &uniqueId() const { return _uid; }
  const QELABValue *valueForProperty(const std::string &property) const;
  // A string property's text, empty when missing.
  std::u16string stringForProperty(const std::string &property) const;
  void setValue(const std::string &property, QELABValue value) { _values[property] = std::move(value); }

 private:
  std::string _uid;
  std::map<std::string, QELABValue> _values;
};

// One search element: a case-insensitive prefix comparison on a property (for a labelled
// multi-value, on its values with that label; single values ignore the label).
struct QELABSearchElement {
  std::string property;
  std::string label;
  std::u16string value;
  bool matches(const QELABPerson &person) const;
  std::string description() const;
};

// The cards of a folder, in file-name order and then card order.
class QELABAddressBook {
 public:
  explicit QELABAddressBook(std::string folder);
  // Re-reads the folder when its files changed.
  void refresh();
  const std::vector<QELABPerson> &people() const { return _people; }
  // The owner card, or null.
  const QELABPerson *me() const { return _me < 0 ? nullptr : &_people[static_cast<size_t>(_me)]; }
  int defaultNameOrdering() const { return kABFirstNameFirst; }
  // The persons matching any of the elements, in the address book's order.
  std::vector<const QELABPerson *> recordsMatchingAny(const std::vector<QELABSearchElement> &elements) const;
  const QELABPerson *recordForUniqueId(const std::string &uid) const;

 private:
  std::string signature() const;
  void read();

  std::string _folder;
  std::string _signature;
  std::vector<QELABPerson> _people;
  long _me = -1;
};

class QELAddressBook {
 public:
  // Opens the framework's address book (may wait, e.g. for the user's permission); null
  // when it is unavailable.
  using Opener = std::function<std::shared_ptr<QELABAddressBook>()>;

  // Starts the preparation (on its own thread) when the access status is 0.
  explicit QELAddressBook(Opener opener);
  ~QELAddressBook();
  QELAddressBook(const QELAddressBook &) = delete;
  QELAddressBook &operator=(const QELAddressBook &) = delete;

  // The process's instance over the user's address-book folder, created on first use.
  static QELAddressBook *sharedAddressBook();
  // The access status of the process's instance (3 at once for the setup user or without a
  // user name).
  static int accessStaus();
  // Whether the process's user is the system's setup user ("_mbsetupuser") or has no name:
  // the address book is then never prepared.
  static bool isSetupUser();
  // Tests: the login name taken for the process's user (null: the user's own again), and
  // whether the process's instance has been made.
  static void setLoginNameForTesting(const char *name);
  static bool sharedAddressBookIsMade();
  // Tests: the instance sharedAddressBook answers instead of the process's (null: the
  // process's again).
  static void setSharedAddressBookForTesting(QELAddressBook *book);
  static bool cjkCharacterSetContains(char32_t c);

  int status() const { return _state->status.load(std::memory_order_acquire); }

  std::vector<const QELABPerson *> searchPersonsForKey(const std::u16string *key);
  // Request 1002: {UID, "VoABFullNameProperty"?, "VoABWorkCompanyProperty"?} per person.
  ZvPlistValue::Array search(const std::u16string *key);
  // Request 1003: the property pairs of one person, or nothing.
  std::optional<ZvPlistValue::Array> propertiesForUniqueId(const std::string *uid);

  // ABPerson(VoAddressBookSupport).
  std::optional<std::u16string> fullName(const QELABPerson &person) const;
  std::optional<std::u16string> companyName(const QELABPerson &person) const;
  ZvPlistValue::Array dataArrayForProperty(const QELABPerson &person, const std::string &key) const;

  // The search elements of a key, as searchPersonsForKey: builds them.
  static std::vector<QELABSearchElement> searchElementsForKey(const std::u16string &key);

 private:
  struct State {
    std::atomic<int> status{0};
    std::shared_ptr<QELABAddressBook> book;  // written before the status becomes 2
  };
  static void prepare(const std::shared_ptr<State> &state, const Opener &opener);
  QELABAddressBook *book() const;

  std::shared_ptr<State> _state;
  std::thread _preparation;
};

}  // namespace qel2server

#endif
