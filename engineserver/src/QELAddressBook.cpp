/*
 * Turns the vCard files of one folder into persons held in memory and answers prefix searches and
 * per-person property requests from them. A preparation thread opens the folder and publishes the
 * result through an atomic status, so requests made before that get an empty answer. Both kinds of
 * request call refresh first, which re-reads the cards when their signature has changed; that
 * destroys the old persons, so person pointers from an earlier request must not be kept. Hits are
 * then turned into property pairs by dataArrayForProperty, which reads kKeyTable to learn which
 * property, label and formatting a requested key stands for.
 */
#include "QELAddressBook.h"

#include "QELAddressMe.h"
#include "QELServerLog.h"

#include "Votra/Votra.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ZvUnicode.h"

namespace qel2server {

namespace {

// Persons hold their text as UTF-16, so that folding and range checks work on code units, while
// property-list strings are UTF-8; these two convert at that border.
std::u16string utf16(const std::string &s) { return ZvPlistUTF16(s); }
std::string utf8(const std::u16string &s) { return ZvPlistUTF8(s); }

// Case folding for the prefix comparison: ASCII, Latin-1 and full-width Latin letters.
char16_t fold(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  // Upper and lower case lie 0x20 apart in this block as well, so U+00C0 becomes U+00E0. U+00D7 is
  // the multiplication sign in the middle of the capitals and has no lower case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 0x20);
  return c;
}

// The length check comes first because the loop indexes text by the prefix's positions. An empty
// prefix matches every text, so callers have to reject empty keys themselves.
bool hasPrefixIgnoringCase(const std::u16string &text, const std::u16string &prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (fold(text[i]) != fold(prefix[i])) return false;
  return true;
}

// The TYPE parameters of a line, in upper case ("TYPE=a,b" and bare "a" alike).
std::vector<std::string> types(const QELVCardLine &line) {
  std::vector<std::string> out;
  for (const std::string &param : line.params) {
    std::string p = QELVCardUpper(param);
    size_t eq = p.find('=');
    // A parameter with '=' counts only when its name is TYPE; another one, such as "PREF=1", gives
    // an empty list and skips the loop below.
    std::string values = eq == std::string::npos ? p : (p.substr(0, eq) == "TYPE" ? p.substr(eq + 1) : "");
    size_t at = 0;
    // Splits at commas. For "HOME,FAX" the first round takes HOME and moves to 5, the second finds
    // no comma, takes FAX and stops. After a trailing comma the position equals the size, which
    // substr still accepts, and the empty piece is dropped.
    while (at <= values.size() && !values.empty()) {
      size_t comma = values.find(',', at);
      std::string v = values.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      // A quoted list such as "CELL,HOME" in quotes is split inside its quotes, so the opening
      // quote sits on the first piece and the closing one on the last; each end is therefore
      // stripped separately.
      if (!v.empty() && v.front() == '"') v.erase(0, 1);
      if (!v.empty() && v.back() == '"') v.pop_back();
      if (!v.empty()) out.push_back(v);
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }
  return out;
}

bool has(const std::vector<std::string> &list, const char *value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Picks one label from the TYPE values, the most specific first: a telephone line with IPHONE and
// CELL is "iPhone", and one with FAX and HOME is the home fax, not the home phone. What no special
// case claims falls to home, work or other, and home wins when both are given. The results must
// equal the labels in kKeyTable, since they are compared as whole strings.
std::string labelFor(const std::string &name, const std::vector<std::string> &t) {
  bool home = has(t, "HOME"), work = has(t, "WORK");
  if (name == "TEL") {
    if (has(t, "IPHONE")) return "iPhone";
    if (has(t, "CELL") || has(t, "MOBILE")) return kABPhoneMobileLabel;
    if (has(t, "FAX")) return home ? kABPhoneHomeFAXLabel : work ? kABPhoneWorkFAXLabel : "_$!<OtherFAX>!$_";
    if (has(t, "PAGER")) return kABPhonePagerLabel;
    if (has(t, "MAIN")) return kABPhoneMainLabel;
  } else if (name == "EMAIL") {
    if (has(t, "MOBILEME")) return "MobileMe";
  } else if (name == "URL") {
    if (has(t, "HOMEPAGE")) return kABHomePageLabel;
  }
  return home ? kABHomeLabel : work ? kABWorkLabel : kABOtherLabel;
}

// The katakana range is the hiragana range moved up by 0x60 (0x3041 to 0x30A1, 0x3097 to 0x30F7).
bool isKana(char16_t c) { return (c >= 0x3041 && c <= 0x3097) || (c >= 0x30A1 && c <= 0x30F7); }

// True for an empty string, so the caller checks for empty names first.
bool allCJK(const std::u16string &s) {
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // Joins a surrogate pair into one code point, because the table's ranges above U+FFFF can't
    // match single units. A lone surrogate stays as it is, lies in none of the ranges and makes
    // the answer false.
    if (ZvIsHighSurrogate(c) && i + 1 < s.size() && ZvIsLowSurrogate(s[i + 1])) {
      c = ZvSurrogatePair(c, s[i + 1]);
      ++i;
    }
    if (!QELAddressBook::cjkCharacterSetContains(c)) return false;
  }
  return true;
}

// One answer item: the requested key under "Property" and its text, converted to UTF-8, under
// "Value".
ZvPlistValue pair(const std::string &key, const std::u16string &value) {
  ZvPlistValue p = ZvPlistValue::dictionary();
  p.set("Property", ZvPlistValue::string(key));
  p.set("Value", ZvPlistValue::string(utf8(value)));
  return p;
}

// How a key of the key table is read.
enum class Read { FullName, PhoneticFullName, Address, Zip, Plain };
// One requestable key. A null property means the key itself is used as the property name (the name
// rows don't use it), and a null label accepts values with any label.
struct KeyRow {
  const char *key;
  Read read;
  const char *property;
  const char *label;
};

// The row order is also the order of the pairs in the answer of propertiesForUniqueId. A row's
// property must be known to typeOfProperty, otherwise a Plain row yields nothing.
const KeyRow kKeyTable[] = {
    {"VoABFullNameProperty", Read::FullName, nullptr, nullptr},
    {"VoABFullNamePhoneticProperty", Read::PhoneticFullName, nullptr, nullptr},
    {"VoABMainPhoneNumberProperty", Read::Plain, kABPhoneProperty, kABPhoneMainLabel},
    {"VoABMobilePhoneNumberProperty", Read::Plain, kABPhoneProperty, kABPhoneMobileLabel},
    {"VoABIPhoneNumberProperty", Read::Plain, kABPhoneProperty, "iPhone"},
    {"VoABHomePageProperty", Read::Plain, kABURLsProperty, kABHomePageLabel},
    {"VoABHomeMaileAddressProperty", Read::Plain, kABEmailProperty, kABEmailHomeLabel},
    {"VoABHomeZipProperty", Read::Zip, kABAddressProperty, kABAddressHomeLabel},
    {"VoABHomeAddressProperty", Read::Address, kABAddressProperty, kABAddressHomeLabel},
    {"VoABHomePhoneNumberProperty", Read::Plain, kABPhoneProperty, kABPhoneHomeLabel},
    {"VoABHomeFaxPhoneNumberProperty", Read::Plain, kABPhoneProperty, kABPhoneHomeFAXLabel},
    {"VoABHomeWebPageProperty", Read::Plain, kABURLsProperty, kABHomeLabel},
    {"VoABWorkCompanyProperty", Read::Plain, kABOrganizationProperty, nullptr},
    {"VoABWorkDepartmentProperty", Read::Plain, kABDepartmentProperty, nullptr},
    {"VoABWorkJobTitleProperty", Read::Plain, kABJobTitleProperty, nullptr},
    {"VoABWorkMailAddressProperty", Read::Plain, kABEmailProperty, kABEmailWorkLabel},
    {"VoABWorkZipProperty", Read::Zip, kABAddressProperty, kABAddressWorkLabel},
    {"VoABWorkAddressProperty", Read::Address, kABAddressProperty, kABAddressWorkLabel},
    {"VoABWorkPhoneNumberProperty", Read::Plain, kABPhoneProperty, kABPhoneWorkLabel},
    {"VoABWorkFaxPhoneNumberProperty", Read::Plain, kABPhoneProperty, kABPhoneWorkFAXLabel},
    {"VoABWorkWebPageProperty", Read::Plain, kABURLsProperty, kABWorkLabel},
    {"VoAMobileMeMailAddressProperty", Read::Plain, kABEmailProperty, "MobileMe"},
};

// Both ends belong to the range.
struct CodeRange {
  char32_t first, last;
};

const CodeRange kCJKRanges[] = {
    {0x2E80, 0x2EF3},   {0x2F00, 0x2FD5},   {0x3000, 0x303F},   {0x3041, 0x3094},   {0x3099, 0x309F},
    {0x30A0, 0x30FF},   {0x3105, 0x312C},   {0x3131, 0x318E},   {0x3190, 0x319F},   {0x31A0, 0x31B7},
    {0x31C0, 0x31E3},   {0x31F0, 0x31FF},   {0x3200, 0x32FE},   {0x3300, 0x33FF},   {0x3400, 0x4DB5},
    {0x4E00, 0x9FCC},   {0xA960, 0xA97C},   {0xAC00, 0xD7A3},   {0xD7B0, 0xD7FB},   {0xF900, 0xFA6D},
    {0xFA70, 0xFAD9},   {0xFE10, 0xFE19},   {0xFE30, 0xFE4F},   {0xFF61, 0xFF9F},   {0xFFA0, 0xFFDC},
    {0x1B000, 0x1B001}, {0x1F200, 0x1F200}, {0x20000, 0x2A6D6}, {0x2A700, 0x2B734}, {0x2B740, 0x2B81D},
    {0x2F800, 0x2FA1D},
};

// Holds the caller's pointer and not a copy, so the string must stay alive until another name or
// null is set.
std::atomic<const char *> gLoginNameForTesting{nullptr};

}  // namespace

bool QELAddressBook::isSetupUser() {
  if (const char *name = gLoginNameForTesting.load(std::memory_order_acquire))
    return name[0] == '\0' || std::string(name) == "_mbsetupuser";
  struct passwd pw, *found = nullptr;
  char buf[4096];
  // A failed lookup or a user without an entry counts as the setup user, so the address book is
  // then not prepared at all.
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) != 0 || found == nullptr) return true;
  return found->pw_name == nullptr || found->pw_name[0] == '\0' || std::string(found->pw_name) == "_mbsetupuser";
}

void QELAddressBook::setLoginNameForTesting(const char *name) {
  gLoginNameForTesting.store(name, std::memory_order_release);
}

// Persons.

int QELABPerson::typeOfProperty(const std::string &property) {
  // Types by property name, built once on first use. The multi types contain the kABMultiValueMask
  // bit, which dataArrayForProperty tests.
  static const std::map<std::string, int> kTypes = {
      {kABUIDProperty, kABStringProperty},
      {kABFirstNameProperty, kABStringProperty},
      {kABLastNameProperty, kABStringProperty},
      {kABFirstNamePhoneticProperty, kABStringProperty},
      {kABLastNamePhoneticProperty, kABStringProperty},
      {kABOrganizationProperty, kABStringProperty},
      {kABDepartmentProperty, kABStringProperty},
      {kABJobTitleProperty, kABStringProperty},
      {kABHomePageProperty, kABStringProperty},
      {kABPersonFlags, kABIntegerProperty},
      {kABPhoneProperty, kABMultiStringProperty},
      {kABEmailProperty, kABMultiStringProperty},
      {kABURLsProperty, kABMultiStringProperty},
      {kABAddressProperty, kABMultiDictionaryProperty},
  };
  auto it = kTypes.find(property);
  return it == kTypes.end() ? kABErrorInProperty : it->second;
}

// Works in two passes over the lines: the first collects the groups' own labels, the second fills
// the person. The second needs all labels at hand, since an X-ABLABEL line may follow the line it
// names.
QELABPerson QELABPerson::fromVCard(const std::string &text, bool *isMe) {
  QELABPerson person;
  bool me = false;
  std::vector<QELVCardLine> lines = QELVCardLines(text);
  std::map<std::string, std::string> groupLabels;
  for (const QELVCardLine &l : lines)
    if (l.name == "X-ABLABEL" && !l.group.empty()) groupLabels[l.group] = QELVCardComponents(l.value)[0];
  // Empty text leaves the property unset, so a missing value and an empty one look the same to
  // readers. A repeated line with text replaces the earlier value.
  auto setString = [&person](const char *property, const std::string &value) {
    if (value.empty()) return;
    QELABValue v;
    v.type = kABStringProperty;
    v.string = utf16(value);
    person._values[property] = std::move(v);
  };
  // Creates the multi-value on first use and returns it for appending, so repeated TEL or EMAIL
  // lines add up in card order.
  auto multi = [&person](const char *property, int type) -> QELABValue & {
    QELABValue &v = person._values[property];
    v.type = type;
    return v;
  };
  for (const QELVCardLine &l : lines) {
    std::vector<std::string> parts = QELVCardComponents(l.value);
    std::string label;
    // A label given through the group wins over the TYPE parameters. Ungrouped lines never take
    // one, as the first pass stores no label for an empty group.
    if (auto it = groupLabels.find(l.group); !l.group.empty() && it != groupLabels.end())
      label = it->second;
    else
      label = labelFor(l.name, types(l));
    if (l.name == "X-ZORIVANE2-ME") {
      me = l.value == "1" || QELVCardUpper(l.value) == "TRUE";
    } else if (l.name == "UID") {
      person._uid = parts[0];
    } else if (l.name == "N") {
      setString(kABLastNameProperty, parts[0]);
      if (parts.size() > 1) setString(kABFirstNameProperty, parts[1]);
    } else if (l.name == "X-PHONETIC-LAST-NAME") {
      setString(kABLastNamePhoneticProperty, parts[0]);
    } else if (l.name == "X-PHONETIC-FIRST-NAME") {
      setString(kABFirstNamePhoneticProperty, parts[0]);
    } else if (l.name == "ORG") {
      setString(kABOrganizationProperty, parts[0]);
      if (parts.size() > 1) setString(kABDepartmentProperty, parts[1]);
    } else if (l.name == "TITLE") {
      setString(kABJobTitleProperty, parts[0]);
    } else if (l.name == "TEL" || l.name == "EMAIL" || l.name == "URL") {
      // Values of these may hold ';' (URLs): take the whole value, unescaped.
      std::string value = l.value;
      std::string unescaped;
      for (size_t i = 0; i < value.size(); ++i) {
        // Drops the backslash and keeps the character after it, so "a\;b" becomes "a;b". A
        // backslash at the very end has nothing to escape and is kept.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        unescaped.push_back(value[i]);
      }
      if (unescaped.empty()) continue;
      const char *property = l.name == "TEL" ? kABPhoneProperty : l.name == "EMAIL" ? kABEmailProperty : kABURLsProperty;
      QELABMultiEntry entry;
      entry.label = label;
      entry.string = utf16(unescaped);
      // The count check keeps the first URL as the home page when more follow; each URL is still
      // added to the URL list below.
      if (l.name == "URL" && person._values.count(kABHomePageProperty) == 0) setString(kABHomePageProperty, unescaped);
      multi(property, kABMultiStringProperty).values.push_back(std::move(entry));
    } else if (l.name == "ADR") {
      // Maps the position of an ADR component to its address key. The first two positions have no
      // key and are skipped, and components past the seventh are ignored.
      static const char *const kKeys[] = {nullptr, nullptr, kABAddressStreetKey, kABAddressCityKey,
                                          kABAddressStateKey, kABAddressZIPKey, kABAddressCountryKey};
      QELABMultiEntry entry;
      entry.label = label;
      for (size_t i = 0; i < parts.size() && i < std::size(kKeys); ++i)
        if (kKeys[i] != nullptr && !parts[i].empty()) entry.entries[kKeys[i]] = utf16(parts[i]);
      multi(kABAddressProperty, kABMultiDictionaryProperty).values.push_back(std::move(entry));
    }
  }
  // The id is also stored as a normal property so that it can be read by name. Without a UID
  // neither the property nor uniqueId has a value.
  if (!person._uid.empty()) setString(kABUIDProperty, person._uid);
  if (isMe != nullptr) *isMe = me;
  return person;
}

// The pointer leads into the person's own map, so it lasts only as long as the person does.
const QELABValue *QELABPerson::valueForProperty(const std::string &property) const {
  auto it = _values.find(property);
  return it == _values.end() ? nullptr : &it->second;
}

std::u16string QELABPerson::stringForProperty(const std::string &property) const {
  const QELABValue *v = valueForProperty(property);
  return v != nullptr && v->type == kABStringProperty ? v->string : std::u16string();
}

// Search elements.

bool QELABSearchElement::matches(const QELABPerson &person) const {
  const QELABValue *v = person.valueForProperty(property);
  if (v == nullptr) return false;
  if (v->type == kABStringProperty) return hasPrefixIgnoringCase(v->string, value);
  // Multi-dictionary values such as addresses are not searched, nor are integers.
  if (v->type != kABMultiStringProperty) return false;
  // An empty label accepts every entry; otherwise label and prefix must match on the same entry.
  for (const QELABMultiEntry &e : v->values)
    if ((label.empty() || e.label == label) && hasPrefixIgnoringCase(e.string, value)) return true;
  return false;
}

std::string QELABSearchElement::description() const {
  return property + (label.empty() ? "" : "[" + label + "]") + " beginsWith[c] \"" + utf8(value) + "\"";
}

// The cards of a folder.

QELABAddressBook::QELABAddressBook(std::string folder) : _folder(std::move(folder)) { refresh(); }

// File names, sizes and change times of the folder's cards.
std::string QELABAddressBook::signature() const {
  // Stays empty when the folder can't be opened or holds no cards; refresh treats that value
  // specially.
  std::string s;
  DIR *dir = opendir(_folder.c_str());
  if (dir == nullptr) return s;
  std::vector<std::string> names;
  while (dirent *e = readdir(dir)) names.emplace_back(e->d_name);
  closedir(dir);
  // readdir gives no fixed order, so without sorting an unchanged folder could produce a different
  // signature and a needless re-read.
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) {
    // A name needs at least one character before the extension, which is compared without regard
    // to case.
    if (n.size() <= 4 || QELVCardUpper(n.substr(n.size() - 4)) != ".VCF") continue;
    struct stat st {};
    if (stat((_folder + "/" + n).c_str(), &st) != 0) continue;
    s += n + "\n" + std::to_string(st.st_size) + "\n" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + "\n";
  }
  return s;
}

void QELABAddressBook::refresh() {
  std::string now = signature();
  // An empty signature never counts as unchanged, so a folder that was missing or had no cards is
  // read again on each call.
  if (now == _signature && !_signature.empty()) return;
  // The signature is taken before the cards are read. A file changed during the read then differs
  // from the stored signature at the next call and is picked up.
  _signature = std::move(now);
  read();
}

// Rebuilds the list from nothing, which invalidates every person pointer handed out before.
void QELABAddressBook::read() {
  _people.clear();
  _me = -1;
  for (const std::string &text : QELVCardTexts(_folder)) {
    bool isMe = false;
    _people.push_back(QELABPerson::fromVCard(text, &isMe));
    // The owner is kept as an index because a pointer would break when the vector grows. If
    // several cards carry the mark, the first one wins.
    if (isMe && _me < 0) _me = static_cast<long>(_people.size() - 1);
  }
}

std::vector<const QELABPerson *> QELABAddressBook::recordsMatchingAny(
    const std::vector<QELABSearchElement> &elements) const {
  std::vector<const QELABPerson *> out;
  // Goes over the persons and not the elements, so a person matched by several elements is listed
  // once.
  for (const QELABPerson &p : _people)
    if (std::any_of(elements.begin(), elements.end(), [&p](const QELABSearchElement &e) { return e.matches(p); }))
      out.push_back(&p);
  return out;
}

const QELABPerson *QELABAddressBook::recordForUniqueId(const std::string &uid) const {
  // The empty check keeps an empty uid from finding a card without an id. With duplicate ids the
  // first card is answered.
  for (const QELABPerson &p : _people)
    if (!p.uniqueId().empty() && p.uniqueId() == uid) return &p;
  return nullptr;
}

// Access.

QELAddressBook::QELAddressBook(Opener opener) : _state(std::make_shared<State>()) {
  // The setup user gets the final status at once and no thread is started, which is why the
  // destructor tests joinable.
  if (isSetupUser()) {
    _state->status.store(3, std::memory_order_release);
    return;
  }
  // The thread shares ownership of the state and uses nothing else of this object.
  _preparation = std::thread([state = _state, opener = std::move(opener)] { prepare(state, opener); });
}

QELAddressBook::~QELAddressBook() {
  // Waits for the opener to return, so destruction can block as long as the opener does. A
  // joinable thread must not be destroyed, as that would terminate the process.
  if (_preparation.joinable()) _preparation.join();
}

void QELAddressBook::prepare(const std::shared_ptr<State> &state, const Opener &opener) {
  state->status.store(1, std::memory_order_release);
  std::shared_ptr<QELABAddressBook> book = opener ? opener() : nullptr;
  // The book is written before the status is stored with release order. A reader that loads status
  // 2 with acquire order is then sure to see the finished book.
  state->book = std::move(book);
  state->status.store(state->book ? 2 : 3, std::memory_order_release);
}

namespace {
// Set once the process's instance exists, so that its status can be asked for without creating it.
std::atomic<QELAddressBook *> gShared{nullptr};
std::atomic<QELAddressBook *> gTesting{nullptr};
}  // namespace

void QELAddressBook::setSharedAddressBookForTesting(QELAddressBook *book) {
  gTesting.store(book, std::memory_order_release);
}

QELAddressBook *QELAddressBook::sharedAddressBook() {
  if (QELAddressBook *testing = gTesting.load(std::memory_order_acquire)) return testing;
  // Kept for the life of the process.
  static QELAddressBook *shared = [] {
    // This runs on the preparation thread, and the constructor reads all cards there, which keeps
    // the first read off the calling thread. An empty folder name ends in status 3.
    auto *book = new QELAddressBook([]() -> std::shared_ptr<QELABAddressBook> {
      std::string folder = QELAddressBookFolder();
      if (folder.empty()) return nullptr;
      return std::make_shared<QELABAddressBook>(folder);
    });
    gShared.store(book, std::memory_order_release);
    return book;
  }();
  return shared;
}

bool QELAddressBook::sharedAddressBookIsMade() { return gShared.load(std::memory_order_acquire) != nullptr; }

// Asking for the status doesn't start the preparation: until sharedAddressBook has made the
// instance the answer is 0, or 3 for the setup user.
int QELAddressBook::accessStaus() {
  if (QELAddressBook *testing = gTesting.load(std::memory_order_acquire)) return testing->status();
  QELAddressBook *shared = gShared.load(std::memory_order_acquire);
  if (shared != nullptr) return shared->status();
  return isSetupUser() ? 3 : 0;
}

bool QELAddressBook::cjkCharacterSetContains(char32_t c) {
  for (const CodeRange &r : kCJKRanges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

QELABAddressBook *QELAddressBook::book() const {
  // The status check has to come first: before status 2 the preparation thread may still be
  // writing the pointer.
  return status() == 2 ? _state->book.get() : nullptr;
}

// Builds the alternatives of which one must match. Kana keys add four phonetic elements, ASCII
// keys add six (two properties with three labels each), and every key adds the three name and
// organisation elements: "abc" gives nine, a kanji key three. An empty key would count as both
// kana and ASCII, but searchPersonsForKey turns it away.
std::vector<QELABSearchElement> QELAddressBook::searchElementsForKey(const std::u16string &key) {
  bool kana = true, ascii = true;
  std::u16string hiragana, katakana;
  for (char16_t c : key) {
    if (!isKana(c)) kana = false;
    if (isKana(c) || c < 0x21 || c > 0x7F) ascii = false;
    // Both kana forms are built for the whole key, because a card may hold its phonetic names in
    // either one and the comparison doesn't treat them as equal.
    hiragana.push_back(static_cast<char16_t>(VoConvertZenKataToZenHira(c, 2)));
    katakana.push_back(static_cast<char16_t>(VoConvertZenHiraToZenKata(c)));
  }
  std::vector<QELABSearchElement> elements;
  if (kana) {
    elements.push_back({kABLastNamePhoneticProperty, "", hiragana});
    elements.push_back({kABLastNamePhoneticProperty, "", katakana});
    elements.push_back({kABFirstNamePhoneticProperty, "", hiragana});
    elements.push_back({kABFirstNamePhoneticProperty, "", katakana});
  }
  if (ascii) {
    for (const char *property : {kABEmailProperty, kABHomePageProperty})
      for (const char *label : {kABHomeLabel, kABWorkLabel, kABOtherLabel}) elements.push_back({property, label, key});
  }
  elements.push_back({kABLastNameProperty, "", key});
  elements.push_back({kABFirstNameProperty, "", key});
  elements.push_back({kABOrganizationProperty, "", key});
  return elements;
}

std::vector<const QELABPerson *> QELAddressBook::searchPersonsForKey(const std::u16string *key) {
  std::vector<const QELABPerson *> result;
  if (key == nullptr || key->empty()) {
    QELServerLog("AddressBook: search key is invalid");
    return result;
  }
  // Only the states before the end of the preparation are logged here; status 3 passes this test
  // and stops at the null book below.
  if (status() < 2) {
    QELServerLog("AddressBook: not prepared yet");
    return result;
  }
  QELABAddressBook *ab = book();
  if (ab == nullptr) return result;
  // Must come before any person pointer is taken, since a re-read frees the old persons. The
  // returned pointers hold until a later refresh reads the cards again.
  ab->refresh();
  // The key is Japanese for "myself" and puts the owner card ahead of the ordinary matches; it is
  // kept even when nothing else is found.
  if (*key == u"自分" && ab->me() != nullptr) result.push_back(ab->me());
  std::vector<QELABSearchElement> elements = searchElementsForKey(*key);
  std::string children = "(";
  for (size_t i = 0; i < elements.size(); ++i) children += (i == 0 ? "" : ", ") + elements[i].description();
  children += ")";
  QELServerLog("AddressBook: searchElement's children = %s", children.c_str());
  std::vector<const QELABPerson *> found = ab->recordsMatchingAny(elements);
  if (found.empty()) {
    QELServerLog("AddressBook: count is 0");
    return result;
  }
  result.insert(result.end(), found.begin(), found.end());
  return result;
}

ZvPlistValue::Array QELAddressBook::search(const std::u16string *key) {
  ZvPlistValue::Array out;
  for (const QELABPerson *person : searchPersonsForKey(key)) {
    std::optional<std::u16string> name = fullName(*person);
    std::optional<std::u16string> company = companyName(*person);
    // A person without an id could not be asked for afterwards through propertiesForUniqueId, and
    // one with neither name nor company has nothing to show.
    if (person->uniqueId().empty() || (!name && !company)) continue;
    ZvPlistValue entry = ZvPlistValue::dictionary();
    entry.set(kABUIDProperty, ZvPlistValue::string(person->uniqueId()));
    if (name) entry.set("VoABFullNameProperty", ZvPlistValue::string(utf8(*name)));
    if (company) entry.set("VoABWorkCompanyProperty", ZvPlistValue::string(utf8(*company)));
    out.push_back(std::move(entry));
  }
  return out;
}

// Nothing is returned when the book isn't ready or the id is unknown, while a known person without
// any requested property gives an empty array.
std::optional<ZvPlistValue::Array> QELAddressBook::propertiesForUniqueId(const std::string *uid) {
  if (status() < 2 || uid == nullptr) return std::nullopt;
  QELABAddressBook *ab = book();
  if (ab == nullptr) return std::nullopt;
  ab->refresh();
  const QELABPerson *person = ab->recordForUniqueId(*uid);
  if (person == nullptr) return std::nullopt;
  ZvPlistValue::Array out;
  for (const KeyRow &row : kKeyTable)
    for (ZvPlistValue &p : dataArrayForProperty(*person, row.key)) out.push_back(std::move(p));
  return out;
}

// Reads the name back from the pair that dataArrayForProperty builds, so search and the property
// request show the same text.
std::optional<std::u16string> QELAddressBook::fullName(const QELABPerson &person) const {
  ZvPlistValue::Array pairs = dataArrayForProperty(person, "VoABFullNameProperty");
  if (pairs.empty()) return std::nullopt;
  const ZvPlistValue *value = pairs.front().get("Value");
  return value != nullptr && value->stringValue() != nullptr ? std::optional(utf16(*value->stringValue()))
                                                              : std::nullopt;
}

std::optional<std::u16string> QELAddressBook::companyName(const QELABPerson &person) const {
  ZvPlistValue::Array pairs = dataArrayForProperty(person, "VoABWorkCompanyProperty");
  if (pairs.empty()) return std::nullopt;
  const ZvPlistValue *value = pairs.front().get("Value");
  return value != nullptr && value->stringValue() != nullptr ? std::optional(utf16(*value->stringValue()))
                                                              : std::nullopt;
}

// Resolves the key through kKeyTable and then takes one of three ways: composed names, addresses,
// or plain values. The answer has one pair per matching value, so a person with two work numbers
// gives two pairs with the same key. A key outside the table is read as a property name with any
// label.
ZvPlistValue::Array QELAddressBook::dataArrayForProperty(const QELABPerson &person, const std::string &key) const {
  ZvPlistValue::Array out;
  QELABAddressBook *ab = book();
  if (ab == nullptr) return out;
  const KeyRow *row = nullptr;
  for (const KeyRow &r : kKeyTable)
    if (key == r.key) row = &r;
  Read read = row != nullptr ? row->read : Read::Plain;
  std::string property = row != nullptr && row->property != nullptr ? row->property : key;
  std::string label = row != nullptr && row->label != nullptr ? row->label : "";

  if (read == Read::FullName || read == Read::PhoneticFullName) {
    int ordering = ab->defaultNameOrdering();
    // Ordering bits in the person's flags replace the book's default; flags without such bits
    // leave it alone.
    if (const QELABValue *flags = person.valueForProperty(kABPersonFlags);
        flags != nullptr && flags->type == kABIntegerProperty && (flags->integer & kABNameOrderingMask) != 0)
      ordering = static_cast<int>(flags->integer & kABNameOrderingMask);
    if (ordering != kABLastNameFirst) {
      std::u16string first = person.stringForProperty(kABFirstNameProperty);
      std::u16string last = person.stringForProperty(kABLastNameProperty);
      // Names written wholly in CJK characters put the last name first, even against the flags.
      // The written names decide this for the phonetic name too, so both come out in the same
      // order.
      if (!first.empty() && !last.empty() && allCJK(first) && allCJK(last)) ordering = kABLastNameFirst;
    }
    bool phonetic = read == Read::PhoneticFullName;
    std::u16string first = person.stringForProperty(phonetic ? kABFirstNamePhoneticProperty : kABFirstNameProperty);
    std::u16string last = person.stringForProperty(phonetic ? kABLastNamePhoneticProperty : kABLastNameProperty);
    std::u16string text;
    // First-name-first order puts a space between the parts, as in "Ann Lee"; the other order
    // joins them directly, so 太郎 and 山田 give 山田太郎. A lone part is used as it is, and with neither
    // there is no pair.
    if (!first.empty() && !last.empty())
      text = ordering == kABFirstNameFirst ? first + u" " + last : last + first;
    else if (!first.empty() || !last.empty())
      text = first.empty() ? last : first;
    else
      return out;
    out.push_back(pair(key, text));
    return out;
  }

  const QELABValue *value = person.valueForProperty(property);
  if (read == Read::Address || read == Read::Zip) {
    if (value == nullptr || value->type != kABMultiDictionaryProperty) return out;
    for (const QELABMultiEntry &e : value->values) {
      // Addresses need the exact label, unlike plain values, where an empty label accepts all.
      if (e.label != label) continue;
      if (read == Read::Zip) {
        auto zip = e.entries.find(kABAddressZIPKey);
        if (zip != e.entries.end()) out.push_back(pair(key, zip->second));
        continue;
      }
      auto street = e.entries.find(kABAddressStreetKey);
      // An address without a street gives no pair, even if its city or state is known.
      if (street == e.entries.end()) continue;
      std::u16string text = street->second;
      // City and then state are put in front without separators, giving state, city, street: 東京都,
      // 港区 and 1-2 become 東京都港区1-2. Postal code and country are left out.
      if (auto city = e.entries.find(kABAddressCityKey); city != e.entries.end()) text = city->second + text;
      if (auto state = e.entries.find(kABAddressStateKey); state != e.entries.end()) text = state->second + text;
      out.push_back(pair(key, text));
    }
    return out;
  }

  int type = QELABPerson::typeOfProperty(property);
  if (value == nullptr) return out;
  // Multi-values give one pair per entry with a fitting label and some text; single values ignore
  // the label. A property of unknown type has type 0, meets none of the branches and gives an
  // empty answer.
  if ((type & kABMultiValueMask) != 0) {
    for (const QELABMultiEntry &e : value->values) {
      if (!label.empty() && e.label != label) continue;
      if (!e.string.empty()) out.push_back(pair(key, e.string));
    }
  } else if (type == kABStringProperty) {
    out.push_back(pair(key, value->string));
  } else if (type == kABIntegerProperty) {
    out.push_back(pair(key, utf16(std::to_string(value->integer))));
  }
  return out;
}

}  // namespace qel2server
