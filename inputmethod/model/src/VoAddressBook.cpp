/*
 * Looks people up in the address book by a search key and writes them, or one person's properties,
 * as candidates for the conversion list. A search replaces the stored results, and
 * getResultsAsCands turns that stored list into name candidates, so the search has to come first.
 * getPropertiesForUniqueId leaves the stored list alone and asks again with the unique id. Both
 * queries go to _server when it is set and to the QELRPC functions otherwise. Both writers share
 * one buffer layout: texts one after another, each ended by a 0 unit, with one record per text.
 */
#include "VoAddressBook.h"

#include "VoCandList.h"

#include "QELRPC.h"
#include "ZvCFUtil.h"
#include "ZvLog.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char *kTag = "Zorivane2";

ZvCFRef<CFStringRef> MakeString(const std::u16string &s) {
  return ZvCFRef<CFStringRef>(CFStringCreateWithCharacters(
      nullptr, reinterpret_cast<const UniChar *>(s.data()), static_cast<CFIndex>(s.size())));
}

// The result is empty when the UTF-8 form and its terminator do not fit in 256 bytes.
std::string Utf8Key(CFStringRef s) {
  char buf[256];
  if (!CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8)) return {};
  return buf;
}

bool IsString(const void *v) { return v && CFGetTypeID(static_cast<CFTypeRef>(v)) == CFStringGetTypeID(); }

// A dictionary's string values by key; keys that are not strings are skipped.
std::map<std::string, std::u16string> Strings(CFDictionaryRef d, const std::vector<std::string> &keys) {
  std::map<std::string, std::u16string> out;
  for (const std::string &k : keys) {
    const void *v = CFDictionaryGetValue(d, ZvCFStringMakeConstant(k.c_str()));
    if (IsString(v)) out[k] = ZvCFStringGetUTF16(static_cast<CFStringRef>(v));
  }
  return out;
}

bool IsDictionary(const void *v) { return v && CFGetTypeID(static_cast<CFTypeRef>(v)) == CFDictionaryGetTypeID(); }

// The length field has 8 bits, so it is capped at 255; a plain cast would turn 256 into 0. Both
// callers skip longer texts before they get here.
void WriteRecord(QELRPCCandInf *inf, size_t length, uint16_t flags, uint32_t value) {
  *inf = QELRPCCandInf{static_cast<uint8_t>(std::min<size_t>(length, 0xFF)), 0, 0, kVoCandSourceAddress, flags, value};
}

}  // namespace

VoAddressBook &VoAddressBook::sharedAddressBook() {
  static VoAddressBook shared;
  return shared;
}

uint32_t VoAddressBook::search(const std::u16string *key) {
  // An invalid key returns before the stored key and results are touched, so those of an earlier
  // search stay.
  if (!key || key->empty()) {
    ZvLog(ZvLogWarning, kTag, "AddressBook: search key is invalid");
    return 0;
  }
  _searchKey = *key;
  // Cleared before the query, so a failed query leaves an empty list and not the persons of the
  // previous key.
  _results.clear();
  const ZvCFRef<CFStringRef> k = MakeString(*key);
  ZvCFRef<CFArrayRef> persons(_server ? _server->copyAddressBookPersons(k.get()) : QELRPCCopyAddressBookPersons(k.get()));
  if (!persons || CFGetTypeID(persons.get()) != CFArrayGetTypeID()) return 0;
  const std::vector<std::string> keys = {kQELRPCABUniqueIdProperty, kVoABFullNameProperty,
                                         kVoABWorkCompanyProperty};
  for (CFIndex i = 0; i < CFArrayGetCount(persons.get()); ++i) {
    const void *p = CFArrayGetValueAtIndex(persons.get(), i);
    // An entry that is not a dictionary still takes a place as an empty person, which keeps
    // _results in step with the reply's indexes. Having no name, it gets no candidate later.
    if (IsDictionary(p)) _results.push_back(Strings(static_cast<CFDictionaryRef>(p), keys));
    else _results.push_back(VoABPerson());
  }
  return static_cast<uint32_t>(_results.size());
}

// Runs a full search, so it also replaces the stored results. Persons without an id are passed
// over and a repeated id is kept once, at its first place.
std::vector<std::u16string> VoAddressBook::searchUniqueIdsForKey(const std::u16string &key) {
  std::vector<std::u16string> ids;
  search(&key);
  for (const VoABPerson &p : _results) {
    auto it = p.find(kQELRPCABUniqueIdProperty);
    if (it != p.end() && std::find(ids.begin(), ids.end(), it->second) == ids.end()) ids.push_back(it->second);
  }
  return ids;
}

uint16_t VoAddressBook::getResultsAsCands(uint16_t *cands, size_t bufferLength, QELRPCCandInf *infs,
                                          size_t infCount) {
  if (!cands || !infs || bufferLength < 3 || infCount == 0) return 0;
  std::memset(cands, 0, bufferLength * sizeof(uint16_t));
  size_t used = 0;
  uint16_t count = 0;
  for (const VoABPerson &p : _results) {
    if (count >= 255 || count >= infCount) break;
    auto name = p.find(kVoABFullNameProperty);
    // The company name stands in when the full name is missing or empty; a person with neither
    // gets no candidate and uses no record.
    if (name == p.end() || name->second.empty()) name = p.find(kVoABWorkCompanyProperty);
    if (name == p.end() || name->second.empty()) continue;
    const std::u16string &text = name->second;
    if (text.size() > 0xFF) {
      ZvLog(ZvLogWarning, kTag, "AddressBook: person(%u) : %s", count, "name too long");
      continue;
    }
    // Besides the text and its 0 unit, one more unit must stay free. With 10 units left a name of
    // 7 fits (9 < 10) and one of 8 ends the list. This also keeps used below bufferLength, so the
    // subtraction cannot wrap.
    if (text.size() + 2 >= bufferLength - used) break;
    std::memcpy(cands + used, text.data(), text.size() * sizeof(uint16_t));
    // The value counts candidates written, not places in _results: after a skipped person, the
    // next one takes the number that person would have had.
    WriteRecord(&infs[count], text.size(), kVoCandFlagOpensList, kVoABPersonValue + count);
    // Steps over the 0 unit too, which the memset at the start has already put there.
    used += text.size() + 1;
    ++count;
  }
  ZvLog(ZvLogInfo, kTag, "AddressBook: person count = %u", static_cast<unsigned>(count));
  return count;
}

uint16_t VoAddressBook::getPropertiesForUniqueId(const std::u16string *uniqueId, uint32_t index, uint16_t *cands,
                                                 size_t bufferLength, QELRPCCandInf *infs, size_t infCount) {
  if (index > 254 || !cands || !infs || bufferLength <= 2 || infCount == 0) return 0;
  std::memset(cands, 0, bufferLength * sizeof(uint16_t));
  // Checked after the buffer is cleared, so a null id gives an empty buffer as well as a count of
  // 0.
  if (!uniqueId) return 0;
  const ZvCFRef<CFStringRef> id = MakeString(*uniqueId);
  ZvCFRef<CFArrayRef> data(_server ? _server->copyAddressData(id.get()) : QELRPCCopyAddressData(id.get()));
  if (!data || CFGetTypeID(data.get()) != CFArrayGetTypeID()) return 0;
  size_t used = 0;
  uint16_t count = 0;
  for (CFIndex i = 0; i < CFArrayGetCount(data.get()); ++i) {
    const void *r = CFArrayGetValueAtIndex(data.get(), i);
    if (!IsDictionary(r)) continue;
    const void *key = CFDictionaryGetValue(static_cast<CFDictionaryRef>(r), ZvCFStringMakeConstant(kVoABPropertyKey));
    const void *value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(r), ZvCFStringMakeConstant(kVoABValueKey));
    if (!IsString(key) || !IsString(value)) continue;
    if (count >= infCount) break;
    const std::u16string text = ZvCFStringGetUTF16(static_cast<CFStringRef>(value));
    const std::u16string label = suffixForProperty(Utf8Key(static_cast<CFStringRef>(key)));
    if (text.size() > 0xFF) continue;
    // The label needs room as well: a value of 5 units with a label of 4 needs at least 12 units
    // left.
    if (text.size() + label.size() + 2 >= bufferLength - used) break;
    std::memcpy(cands + used, text.data(), text.size() * sizeof(uint16_t));
    std::memcpy(cands + used + text.size(), label.data(), label.size() * sizeof(uint16_t));
    // The length covers the value without its label, though both stand in the buffer as one text.
    // For a value of 5 units followed by a label of 4, the record says 5 while used moves on by
    // 10. All records of one call carry the same value, made from index.
    WriteRecord(&infs[count], text.size(), kVoCandFlagInList, kVoABPropertyValue + index);
    used += text.size() + label.size() + 1;
    ++count;
  }
  return count;
}

std::u16string VoAddressBook::suffixForProperty(const std::string &property) {
  static const std::map<std::string, std::u16string> labels = {
      {kVoABFullNameProperty, u"（氏名）"},
      {kVoABFullNamePhoneticProperty, u"（ふりがな）"},
      {kVoABMainPhoneNumberProperty, u"（☎）"},
      {kVoABMobilePhoneNumberProperty, u"（携帯）"},
      {kVoABIPhoneNumberProperty, u"（iPhone）"},
      {kVoABHomePageProperty, u"（ホームページ）"},
      {kVoABHomeMaileAddressProperty, u"（自宅メール）"},
      {kVoABHomeAddressProperty, u"（自宅住所）"},
      {kVoABHomeZipProperty, u"（自宅〒）"},
      {kVoABHomePhoneNumberProperty, u"（自宅☎）"},
      {kVoABHomeFaxPhoneNumberProperty, u"（自宅FAX）"},
      {kVoABHomeWebPageProperty, u"（自宅HP）"},
      {kVoABWorkCompanyProperty, u"（会社名）"},
      {kVoABWorkDepartmentProperty, u"（部署）"},
      {kVoABWorkJobTitleProperty, u"（役職）"},
      {kVoABWorkMailAddressProperty, u"（勤務先メール）"},
      {kVoABWorkPhoneNumberProperty, u"（勤務先☎）"},
      {kVoABWorkFaxPhoneNumberProperty, u"（勤務先FAX）"},
      {kVoABWorkAddressProperty, u"（勤務先住所）"},
      {kVoABWorkZipProperty, u"（勤務先〒）"},
      {kVoABWorkWebPageProperty, u"（勤務先HP）"},
      {kVoAMobileMeMailAddressProperty, u"（MobileMeメール）"},
  };
  // A property outside the table gets an empty label, so its value is still listed, just without a
  // suffix.
  auto it = labels.find(property);
  return it == labels.end() ? std::u16string() : it->second;
}

void VoAddressBook::clear() {
  _searchKey.reset();
  _results.clear();
}
