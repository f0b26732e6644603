// The engine server's property-list messages, as declared types with their keys named once.
//
// Two channels carry property lists, and each spells its selector key its own way on the
// wire (peers send both, so both stay):
// - the message port's property-list requests (message id 12346): {"SELECTOR": number,
//   "STRING": string}, answered with an XML property list of the reply keys below;
// - the object connection on the server's name (frames of id kQELObjectMessageId):
//   {"selector": name, "path": string}; "terminate:" (one way) is the only message it
//   takes, anything else is answered {"status": number} with a refusal. A dictionary file
//   is let go through the file coordinator or a hold (selectors 3 and 2), never here.
#ifndef QEL_PROTOCOL_MESSAGES_H
#define QEL_PROTOCOL_MESSAGES_H

#include "ZvPlist.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Property-list requests of the message port.
inline constexpr const char *kQELRPCPlistSelectorKey = "SELECTOR";
inline constexpr const char *kQELRPCPlistStringKey = "STRING";
enum : int32_t {
  kQELRPCPlistGetYomiForString = 1000,
  kQELRPCPlistGetEndFormForString = 1001,
  kQELRPCPlistAddressConversion = 1002,
  kQELRPCPlistGetAddressData = 1003,
  kQELRPCPlistGetDictionaryStatus = 1004,
  kQELRPCPlistFindWords = 1005,
};
// The word mask of a 1005 request.
inline constexpr const char *kQELRPCPlistMaskKey = "MASK";
// Keys of their replies.
inline constexpr const char *kQELRPCPlistStatusKey = "STATUS";
inline constexpr const char *kQELRPCPlistYomiArrayKey = "YOMI_ARRAY";
inline constexpr const char *kQELRPCPlistYomiStringKey = "YOMI_STRING";
inline constexpr const char *kQELRPCABPropertyArrayKey = "AB_PROPERTY_ARRAY";
// The words a 1005 request found, each a dictionary of the keys after it.
inline constexpr const char *kQELRPCPlistWordsKey = "WORDS";
inline constexpr const char *kQELRPCPlistWordTypeKey = "TYPE";
inline constexpr const char *kQELRPCPlistWordReadingKey = "YOMI";
inline constexpr const char *kQELRPCPlistWordNotationKey = "HYOKI";
inline constexpr const char *kQELRPCPlistWordPartOfSpeechKey = "HINSHI";
inline constexpr const char *kQELRPCPlistWordCommentKey = "COMMENT";
// The unique id of an address-book person inside the property array's elements.
inline constexpr const char *kQELRPCABUniqueIdProperty = "UID";

namespace qelproto {

// {"SELECTOR": selector, "STRING": string} and, for 1005, "MASK".
struct PlistRequest {
  int64_t selector = 0;
  std::optional<std::string> string;
  std::optional<int64_t> mask;
};
// The XML property list of the request.
bool Encode(const PlistRequest &request, std::vector<uint8_t> *bytes);
// A dictionary whose "SELECTOR" is a number or its decimal digits; "STRING" when it is a
// string. None for anything else.
std::optional<PlistRequest> DecodePlistRequest(const uint8_t *bytes, size_t length);

// A word a 1005 request found (UTF-8 texts).
struct FoundWord {
  int64_t type = 0;
  std::string reading, notation, partOfSpeech, comment;
  bool operator==(const FoundWord &) const = default;
};

// The reply: the keys present, by request (1000 readings; 1001 reading and notation; 1002,
// 1003 address properties; 1005 words; 1000, 1001, 1004, 1005 status).
struct PlistReply {
  std::optional<int64_t> status;
  std::optional<std::vector<std::string>> readings;
  std::optional<std::string> reading, notation;
  std::optional<ZvPlistValue::Array> addressProperties;
  std::optional<std::vector<FoundWord>> words;
};
bool Encode(const PlistReply &reply, std::vector<uint8_t> *bytes);
// None unless the bytes hold a dictionary; a key of another type than its own is left out
// (and the strings of the readings that are not strings).
std::optional<PlistReply> DecodePlistReply(const uint8_t *bytes, size_t length);

// The object connection.
inline constexpr uint32_t kQELObjectMessageId = 1;
inline constexpr const char *kQELObjectTerminate = "terminate:";

struct ObjectMessage {
  std::string selector;
  std::optional<std::string> path;
};
bool Encode(const ObjectMessage &message, std::vector<uint8_t> *bytes);
// None unless the bytes hold a dictionary with a string "selector"; path when "path" is a
// string.
std::optional<ObjectMessage> DecodeObjectMessage(const uint8_t *bytes, size_t length);

struct ObjectReply {
  int64_t status = 0;
};
bool Encode(const ObjectReply &reply, std::vector<uint8_t> *bytes);
// None unless a dictionary with a number "status".
std::optional<ObjectReply> DecodeObjectReply(const uint8_t *bytes, size_t length);

}  // namespace qelproto

#endif
