// The property-list messages of the engine server.
#include "QELProtocolMessages.h"

#include <cstdlib>

namespace qelproto {

namespace {

// The keys of the object connection. Lookup is by exact spelling, so a message with "SELECTOR"
// yields no object selector, just as "selector" yields no PlistRequest.
constexpr const char *kObjectSelectorKey = "selector";
constexpr const char *kObjectPathKey = "path";
constexpr const char *kObjectStatusKey = "status";

// The Encode functions here all finish through this helper, so a null output is refused in one
// place; the test comes first to keep a null from reaching the serializer.
bool serialize(const ZvPlistValue &value, std::vector<uint8_t> *bytes) {
  return bytes != nullptr && ZvPlistSerialize(value, ZvPlistFormat::XML, bytes);
}

// Succeeds just for a root that is a dictionary: a well-formed plist whose root is an array is
// refused like bytes that do not parse. The decoders rely on this before they look up keys.
std::optional<ZvPlistValue> parseDictionary(const uint8_t *bytes, size_t length) {
  ZvPlistValue value;
  if (bytes == nullptr || !ZvPlistParse(bytes, length, &value) || value.dictionaryValue() == nullptr)
    return std::nullopt;
  return value;
}

// Null stands both for a missing key and for a value that is no string. Callers copy the text out
// while the dictionary is still alive.
const std::string *stringAt(const ZvPlistValue &dictionary, const char *key) {
  const ZvPlistValue *value = dictionary.get(key);
  return value != nullptr ? value->stringValue() : nullptr;
}

// Absent and wrongly typed values both give nullopt, while a stored 0 comes back as 0; a status of
// 0 therefore stays distinct from no status.
std::optional<int64_t> integerAt(const ZvPlistValue &dictionary, const char *key) {
  const ZvPlistValue *value = dictionary.get(key);
  int64_t n = 0;
  if (value == nullptr || !value->integerValue(&n)) return std::nullopt;
  return n;
}

}  // namespace

// Unset optionals leave their key out instead of writing an empty value, so the decoder can tell
// an empty string from none.
bool Encode(const PlistRequest &request, std::vector<uint8_t> *bytes) {
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set(kQELRPCPlistSelectorKey, ZvPlistValue::integer(request.selector));
  if (request.string) d.set(kQELRPCPlistStringKey, ZvPlistValue::string(*request.string));
  if (request.mask) d.set(kQELRPCPlistMaskKey, ZvPlistValue::integer(*request.mask));
  return serialize(d, bytes);
}

std::optional<PlistRequest> DecodePlistRequest(const uint8_t *bytes, size_t length) {
  std::optional<ZvPlistValue> d = parseDictionary(bytes, length);
  if (!d) return std::nullopt;
  // The selector is the one field a request cannot do without; string and mask may be missing.
  const ZvPlistValue *selector = d->get(kQELRPCPlistSelectorKey);
  if (selector == nullptr) return std::nullopt;
  PlistRequest request;
  // Peers may send the number as text: "1004" becomes 1004, the same selector as the integer 1004
  // that Encode writes.
  if (const std::string *digits = selector->stringValue()) {
    request.selector = std::strtoll(digits->c_str(), nullptr, 10);
  } else if (!selector->integerValue(&request.selector)) {
    return std::nullopt;
  }
  if (const std::string *s = stringAt(*d, kQELRPCPlistStringKey)) request.string = *s;
  // A mask of another type counts as absent and does not make the whole request fail.
  request.mask = integerAt(*d, kQELRPCPlistMaskKey);
  return request;
}

bool Encode(const PlistReply &reply, std::vector<uint8_t> *bytes) {
  ZvPlistValue d = ZvPlistValue::dictionary();
  if (reply.status) d.set(kQELRPCPlistStatusKey, ZvPlistValue::integer(*reply.status));
  // Unset and empty differ on the wire: an unset list writes no key, an empty one writes an empty
  // array, and the decoder restores that difference.
  if (reply.readings) {
    ZvPlistValue::Array array;
    for (const std::string &s : *reply.readings) array.push_back(ZvPlistValue::string(s));
    d.set(kQELRPCPlistYomiArrayKey, ZvPlistValue::array(std::move(array)));
  }
  if (reply.reading) d.set(kQELRPCPlistYomiStringKey, ZvPlistValue::string(*reply.reading));
  if (reply.notation) d.set(kQELRPCPlistStringKey, ZvPlistValue::string(*reply.notation));
  // These values go through as they are, without a look at their types; the decoder hands them
  // back the same way.
  if (reply.addressProperties) d.set(kQELRPCABPropertyArrayKey, ZvPlistValue::array(*reply.addressProperties));
  if (reply.words) {
    ZvPlistValue::Array array;
    for (const FoundWord &w : *reply.words) {
      // A word is written with its five keys even where a text is empty or the type is 0, although
      // the decoder would fill in the same values for missing keys.
      ZvPlistValue word = ZvPlistValue::dictionary();
      word.set(kQELRPCPlistWordTypeKey, ZvPlistValue::integer(w.type));
      word.set(kQELRPCPlistWordReadingKey, ZvPlistValue::string(w.reading));
      word.set(kQELRPCPlistWordNotationKey, ZvPlistValue::string(w.notation));
      word.set(kQELRPCPlistWordPartOfSpeechKey, ZvPlistValue::string(w.partOfSpeech));
      word.set(kQELRPCPlistWordCommentKey, ZvPlistValue::string(w.comment));
      array.push_back(std::move(word));
    }
    d.set(kQELRPCPlistWordsKey, ZvPlistValue::array(std::move(array)));
  }
  return serialize(d, bytes);
}

// No key is required here: a dictionary without known keys decodes to a reply with its fields
// unset. Nullopt means that the bytes were not a plist dictionary.
std::optional<PlistReply> DecodePlistReply(const uint8_t *bytes, size_t length) {
  std::optional<ZvPlistValue> d = parseDictionary(bytes, length);
  if (!d) return std::nullopt;
  PlistReply reply;
  reply.status = integerAt(*d, kQELRPCPlistStatusKey);
  if (const ZvPlistValue *readings = d->get(kQELRPCPlistYomiArrayKey); readings && readings->arrayValue()) {
    // Set before the loop, so that an empty array arrives as an empty list and not as no list.
    // Elements that are not strings are dropped, which can make the list shorter than the array.
    reply.readings.emplace();
    for (const ZvPlistValue &r : *readings->arrayValue())
      if (const std::string *s = r.stringValue()) reply.readings->push_back(*s);
  }
  if (const std::string *s = stringAt(*d, kQELRPCPlistYomiStringKey)) reply.reading = *s;
  if (const std::string *s = stringAt(*d, kQELRPCPlistStringKey)) reply.notation = *s;
  if (const ZvPlistValue *a = d->get(kQELRPCABPropertyArrayKey); a && a->arrayValue())
    reply.addressProperties = *a->arrayValue();
  if (const ZvPlistValue *a = d->get(kQELRPCPlistWordsKey); a && a->arrayValue()) {
    reply.words.emplace();
    for (const ZvPlistValue &word : *a->arrayValue()) {
      if (word.dictionaryValue() == nullptr) continue;
      // A missing or wrongly typed text becomes an empty string, so an incomplete word is kept.
      // With just a reading and a notation, the word gets type 0 and an empty part of speech and
      // comment.
      auto text = [&](const char *key) {
        const std::string *s = stringAt(word, key);
        return s != nullptr ? *s : std::string();
      };
      reply.words->push_back(FoundWord{integerAt(word, kQELRPCPlistWordTypeKey).value_or(0), text(kQELRPCPlistWordReadingKey),
                                       text(kQELRPCPlistWordNotationKey), text(kQELRPCPlistWordPartOfSpeechKey),
                                       text(kQELRPCPlistWordCommentKey)});
    }
  }
  return reply;
}

bool Encode(const ObjectMessage &message, std::vector<uint8_t> *bytes) {
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set(kObjectSelectorKey, ZvPlistValue::string(message.selector));
  if (message.path) d.set(kObjectPathKey, ZvPlistValue::string(*message.path));
  return serialize(d, bytes);
}

std::optional<ObjectMessage> DecodeObjectMessage(const uint8_t *bytes, size_t length) {
  std::optional<ZvPlistValue> d = parseDictionary(bytes, length);
  if (!d) return std::nullopt;
  const std::string *selector = stringAt(*d, kObjectSelectorKey);
  // Here the selector must be a string; an integer is refused, unlike in a PlistRequest, which
  // takes both.
  if (selector == nullptr) return std::nullopt;
  ObjectMessage message{*selector, std::nullopt};
  if (const std::string *path = stringAt(*d, kObjectPathKey)) message.path = *path;
  return message;
}

bool Encode(const ObjectReply &reply, std::vector<uint8_t> *bytes) {
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set(kObjectStatusKey, ZvPlistValue::integer(reply.status));
  return serialize(d, bytes);
}

std::optional<ObjectReply> DecodeObjectReply(const uint8_t *bytes, size_t length) {
  std::optional<ZvPlistValue> d = parseDictionary(bytes, length);
  if (!d) return std::nullopt;
  std::optional<int64_t> status = integerAt(*d, kObjectStatusKey);
  // The status is the whole content of this reply, so its absence is a failure, while a PlistReply
  // may come without one.
  if (!status) return std::nullopt;
  return ObjectReply{*status};
}

}  // namespace qelproto
