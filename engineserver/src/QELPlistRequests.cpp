/*
 * Answers property-list requests by selector: readings and dictionary forms of a text,
 * address-book lookups, user-dictionary words and dictionary status. The dispatcher at the end
 * picks a handler, which checks its arguments before any engine or address-book call.
 * Engine-backed handlers work in a temporary context of their own, which is gone when they return,
 * and copy results out of fixed buffers as UTF-8. A handler has two ways to fail: an empty
 * optional means no reply content, while a status answer carries a code.
 */
#include "QELPlistRequests.h"

#include "QELAddressBook.h"
#include "QELServer.h"

#include "QELProtocol.h"
#include "Votra/VoFileDefaults.h"

#include <algorithm>
#include <string>
#include <vector>

namespace qel2server {

namespace {

using qelproto::PlistReply;
using qelproto::PlistRequest;

// The engine's buffers: a text of a reading's units, its clause records, a candidate list.
constexpr size_t kTextUnits = qelproto::kReadingUnits;
// One unit is kept back so that a text of the greatest length still ends in a zero.
constexpr size_t kMaxTextUnits = kTextUnits - 1;
constexpr size_t kClauseBytes = qelproto::kClauseRecords * 2;
constexpr size_t kCandUnits = qelproto::kCandTextUnits;
constexpr size_t kCandPairBytes = qelproto::kCandMax * 2;
constexpr uint8_t kHiraganaReadingKind = 0xF2;

PlistReply statusAnswer(int64_t status) {
  PlistReply answer;
  answer.status = status;
  return answer;
}

// The pointer refers into the request, so it must not outlive it; null means no string was sent.
const std::string *stringArgument(const PlistRequest &request) {
  return request.string ? &*request.string : nullptr;
}

// "STRING" as a NUL-terminated text of 1-200 units, else nothing.
std::optional<std::vector<QELUniChar>> textArgument(const PlistRequest &request) {
  const std::string *s = stringArgument(request);
  if (s == nullptr) return std::nullopt;
  std::u16string units = ZvPlistUTF16(*s);
  if (units.empty() || units.size() > kMaxTextUnits) return std::nullopt;
  // The zero fill supplies the terminator that the engine calls and the length scan in
  // getEndFormForString depend on.
  std::vector<QELUniChar> text(kTextUnits, 0);
  std::copy(units.begin(), units.end(), text.begin());
  return text;
}

// Stops at the first zero or at capacity, so a buffer filled to its end without a terminator is
// still read within bounds.
std::string utf8(const QELUniChar *units, size_t capacity) {
  std::u16string s;
  for (size_t i = 0; i < capacity && units[i] != 0; ++i) s.push_back(static_cast<char16_t>(units[i]));
  return ZvPlistUTF8(s);
}

// A context for one request, destroyed when the request ends.
class TemporaryContext {
 public:
  // Creation may yield null; the destructor then has nothing to destroy and callers must test
  // handle() first. The server must outlive this object.
  explicit TemporaryContext(QELServer &server) : _server(server), _context(server.createContext()) {}
  ~TemporaryContext() {
    if (_context != nullptr) _server.destroyContext(_context);
  }
  // A copy would destroy the same context twice.
  TemporaryContext(const TemporaryContext &) = delete;
  TemporaryContext &operator=(const TemporaryContext &) = delete;
  ::QELContext handle() const { return _context != nullptr ? _context->context() : nullptr; }

 private:
  QELServer &_server;
  QELContext *_context;
};

// 1000: the hiragana readings the engine knows for the text as one clause.
std::optional<PlistReply> getYomiForString(QELServer &server, const PlistRequest &request) {
  std::optional<std::vector<QELUniChar>> text = textArgument(request);
  if (!text) return std::nullopt;
  TemporaryContext context(server);
  ::QELContext h = context.handle();
  if (h == nullptr) return std::nullopt;
  const QELEngineCalls &e = server.engine();
  std::string emoji = VoFileDefaults::builtInEmojiDictionary();
  // Bit 1 means the emoji dictionary is in the set. Its companion is then mounted in this
  // temporary context only, and a failed mount does not stop the request.
  if ((server.dictionaryStatusAtPath(&emoji) & 0x1) != 0) {
    std::string nlpEmoji = VoFileDefaults::pathByExpandingParameter(VoFileDefaults::builtInNlpEmojiDictionary());
    if (!nlpEmoji.empty()) e.mountDictionary(h, nlpEmoji.c_str());
  }
  if (e.textReconversion == nullptr || e.getCandList == nullptr) return statusAnswer(QS_NotImplemented);
  std::vector<QELUniChar> reading(kTextUnits, 0), notation(kTextUnits, 0);
  uint8_t clauses[kClauseBytes] = {};
  uint16_t count = 0;
  QELStatus status = e.textReconversion(h, QELModeNormal, text->data(), reading.data(), kTextUnits, notation.data(),
                                        kTextUnits, clauses, kClauseBytes, &count);
  if (status != QS_Success) return statusAnswer(status);
  // The candidate list below is asked for clause 1 alone, so a text split into several clauses, or
  // none, is answered with status 1.
  if (count != 1) return statusAnswer(1);
  std::vector<QELUniChar> strings(kCandUnits, 0);
  uint8_t pairs[kCandPairBytes] = {};
  count = 0;
  status = e.getCandList(h, 1, strings.data(), kCandUnits, pairs, kCandPairBytes, &count);
  if (status != QS_Success) return statusAnswer(status);
  std::vector<std::string> readings;
  size_t at = 0;
  // Strings lie end to end, each closed by a zero, with pair i describing string i. For "ab", 0,
  // "c", 0 the starts are 0 and 3. The limits on i and at hold even if count exceeds what the
  // buffers can contain.
  for (uint16_t i = 0; i < count && i < kCandPairBytes / 2 && at < kCandUnits; ++i) {
    size_t end = at;
    while (end < kCandUnits && strings[end] != 0) ++end;
    if (end >= kCandUnits) break;  // the last string runs past the buffer
    // An empty string or one of another kind is passed over but still uses up its pair, which
    // keeps strings and pairs in step.
    if (end > at && pairs[i * 2 + 1] == kHiraganaReadingKind) {
      std::string s = utf8(strings.data() + at, end - at);
      // Duplicates are dropped and the engine's order is kept.
      if (std::find(readings.begin(), readings.end(), s) == readings.end()) readings.push_back(std::move(s));
    }
    at = end + 1;
  }
  if (readings.empty()) return std::nullopt;
  PlistReply answer;
  answer.readings = std::move(readings);
  return answer;
}

// 1001: the dictionary form of the text taken as one clause.
std::optional<PlistReply> getEndFormForString(QELServer &server, const PlistRequest &request) {
  std::optional<std::vector<QELUniChar>> text = textArgument(request);
  if (!text) return std::nullopt;
  TemporaryContext context(server);
  ::QELContext h = context.handle();
  if (h == nullptr) return std::nullopt;
  const QELEngineCalls &e = server.engine();
  if (e.textReconversion == nullptr || e.getEndForm == nullptr) return statusAnswer(QS_NotImplemented);
  size_t length = 0;
  while ((*text)[length] != 0) ++length;
  std::vector<QELUniChar> reading(kTextUnits, 0), notation(kTextUnits, 0);
  uint8_t clauses[kClauseBytes] = {};
  // The whole text is given as the first clause's length: a text of 3 units puts 3 in this byte.
  // The cast is lossless only while the text limit stays below 256.
  clauses[0] = static_cast<uint8_t>(length);
  uint16_t count = 0;
  QELStatus status = e.textReconversion(h, QELModeFirstLength, text->data(), reading.data(), kTextUnits,
                                        notation.data(), kTextUnits, clauses, kClauseBytes, &count);
  if (status != QS_Success) return statusAnswer(status);
  // Both buffers are reused for the end form; clearing them keeps the tail of the longer earlier
  // result from showing through.
  std::fill(reading.begin(), reading.end(), 0);
  std::fill(notation.begin(), notation.end(), 0);
  status = e.getEndForm(h, 1, 1, reading.data(), kTextUnits, notation.data(), kTextUnits);
  if (status != QS_Success) return statusAnswer(status);
  PlistReply answer = statusAnswer(0);
  answer.reading = utf8(reading.data(), kTextUnits);
  answer.notation = utf8(notation.data(), kTextUnits);
  return answer;
}

// Folds a missing and an empty result into the same empty reply, so both address handlers can pass
// their lookup straight in.
std::optional<PlistReply> addressAnswer(std::optional<ZvPlistValue::Array> array) {
  if (!array || array->empty()) return std::nullopt;
  PlistReply answer;
  answer.addressProperties = std::move(*array);
  return answer;
}

// 1002: the persons matching the key.
std::optional<PlistReply> addressConversion(const PlistRequest &request) {
  const std::string *key = stringArgument(request);
  if (key == nullptr || key->empty()) return std::nullopt;
  std::u16string units = ZvPlistUTF16(*key);
  return addressAnswer(QELAddressBook::sharedAddressBook()->search(&units));
}

// 1003: the properties of one person.
std::optional<PlistReply> getAddressData(const PlistRequest &request) {
  const std::string *uid = stringArgument(request);
  if (uid == nullptr || uid->empty()) return std::nullopt;
  return addressAnswer(QELAddressBook::sharedAddressBook()->propertiesForUniqueId(uid));
}

// 1005: the words of the user dictionary under the first key at or after the reading that
// holds a word of the mask.
PlistReply findWords(QELServer &server, const PlistRequest &request) {
  // Sizes include the terminator: a reading of 64 units fits, one of 65 is refused below.
  constexpr size_t kWordUnits = 65, kPosUnits = 9;
  const std::string *s = stringArgument(request);
  std::u16string units = s != nullptr ? ZvPlistUTF16(*s) : std::u16string();
  // A missing mask becomes 0 and is refused. The upper bound protects the 16-bit cast below, where
  // 0x10000 would turn into 0.
  const int64_t mask = request.mask.value_or(0);
  if (mask <= 0 || mask > 0xFFFF) return statusAnswer(QS_BadArgument);
  if (units.empty() || units.size() >= kWordUnits) return statusAnswer(223);
  const QELEngineCalls &e = server.engine();
  // getWordComment is not required here; without it words are returned with an empty comment.
  if (e.findWord == nullptr || e.getWordCount == nullptr || e.getWordData == nullptr || e.getWordType == nullptr ||
      e.releaseFoundRecord == nullptr)
    return statusAnswer(QS_NotImplemented);
  TemporaryContext context(server);
  ::QELContext h = context.handle();
  if (h == nullptr) return statusAnswer(31);
  QELUniChar key[kWordUnits] = {};
  std::copy(units.begin(), units.end(), key);
  // A non-null list must be given back through releaseFoundRecord while the context still exists,
  // so any new return path before that call has to release it too.
  QRecList *list = e.findWord(h, static_cast<uint16_t>(mask), key);
  if (list == nullptr) return statusAnswer(212);
  std::vector<qelproto::FoundWord> words;
  uint16_t count = e.getWordCount(list);
  // Records are numbered from 1. The 32-bit counter matters at a count of 65535, where a 16-bit
  // one would wrap and loop forever.
  for (uint32_t i = 1; i <= count; ++i) {
    QELUniChar y[kWordUnits] = {}, n[kWordUnits] = {}, p[kPosUnits] = {}, c[kWordUnits] = {};
    // An unreadable record is skipped, so the answer may hold fewer words than count.
    if (e.getWordData(list, i, y, kWordUnits, n, kWordUnits, p, kPosUnits, nullptr, 0) != QS_Success) continue;
    // A failed comment call may have written part of the buffer; the zero discards it.
    if (e.getWordComment == nullptr || e.getWordComment(list, i, c, kWordUnits) != QS_Success) c[0] = 0;
    words.push_back(qelproto::FoundWord{e.getWordType(list, i), utf8(y, kWordUnits), utf8(n, kWordUnits),
                                        utf8(p, kPosUnits), utf8(c, kWordUnits)});
  }
  // The words are UTF-8 copies by now, so nothing refers to the list any more.
  e.releaseFoundRecord(list);
  // When no record could be read, the answer is the same 212 as for no list at all.
  PlistReply answer = statusAnswer(words.empty() ? 212 : 0);
  answer.words = std::move(words);
  return answer;
}

// 1004: the status bits of a dictionary path, or over all dictionaries without one.
PlistReply getDictionaryStatus(QELServer &server, const PlistRequest &request) {
  return statusAnswer(server.dictionaryStatusAtPath(stringArgument(request)));
}

}  // namespace

// An unknown selector gives the same empty optional as a handler that declines its request, so the
// caller cannot tell them apart.
std::optional<PlistReply> QELRPCPlistDispatch(QELServer &server, const PlistRequest &request) {
  switch (request.selector) {
    case kQELRPCPlistGetYomiForString: return getYomiForString(server, request);
    case kQELRPCPlistGetEndFormForString: return getEndFormForString(server, request);
    case kQELRPCPlistAddressConversion: return addressConversion(request);
    case kQELRPCPlistGetAddressData: return getAddressData(request);
    case kQELRPCPlistGetDictionaryStatus: return getDictionaryStatus(server, request);
    case kQELRPCPlistFindWords: return findWords(server, request);
    default: return std::nullopt;
  }
}

}  // namespace qel2server
