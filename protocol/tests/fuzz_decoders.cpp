// Arbitrary frames to the protocol's decoders. Byte 0 picks the record (its value modulo
// the number of decoders); the rest is the frame. A frame that decodes is encoded again in
// its writer's order and must decode to the same bytes once more; the in-place conversions
// run on it too.
#include "QELProtocol.h"
#include "QELProtocolMessages.h"

#include "fuzz_seeds.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <type_traits>

using namespace qelproto;

namespace {

using Bytes = std::vector<uint8_t>;

// Decode, encode again, decode the encoding: the second encoding equals the first.
template <class R>
void roundTrip(const Bytes &frame) {
  R record;
  const ZvBytes view(frame.data(), frame.size());
  // Just BadLength ends the run here. A frame reported as BadText goes on, so its record must
  // survive the round trip as well.
  if (Decode(view, &record) == Decoded::BadLength) return;
  const Order order = OrderOf(view);
  // The first encoding, not the input frame, is the reference. The two may differ rightly: a
  // history scope request of 20 bytes is accepted but encodes to 14.
  const Bytes once = Encode(record, order);
  R again;
  // An abort is how the fuzzer learns of a broken rule: what Encode writes must be accepted by
  // Decode.
  if (Decode(ZvBytes(once.data(), once.size()), &again) == Decoded::BadLength) std::abort();
  if (Encode(again, order) != once) std::abort();
}

// The order is part of the seed format: first the records in the order of QEL_PROTOCOL_RECORDS,
// then the four message decoders, then the in-place conversions. indexOf() counts along the same
// macro, and ZvFuzzSeeds() finds the last five entries from the end.
const std::vector<std::function<void(const Bytes &)>> &decoders() {
  static const std::vector<std::function<void(const Bytes &)>> all = {
#define QEL_PROTOCOL_FUZZ(R) roundTrip<R>,
      QEL_PROTOCOL_RECORDS(QEL_PROTOCOL_FUZZ)
#undef QEL_PROTOCOL_FUZZ
      [](const Bytes &b) { DecodePlistRequest(b.data(), b.size()); },
      [](const Bytes &b) { DecodePlistReply(b.data(), b.size()); },
      [](const Bytes &b) { DecodeObjectMessage(b.data(), b.size()); },
      [](const Bytes &b) { DecodeObjectReply(b.data(), b.size()); },
      [](const Bytes &b) {
        Bytes copy = b;
        // The selector occupies bytes 2 and 3, after the two bytes of the order mark, so shorter
        // frames have none to read.
        if (copy.size() < 4) return;
        uint16_t selector;
        // Copied rather than read through a cast pointer, which avoids alignment and aliasing
        // trouble; the bytes are taken as this host orders them.
        std::memcpy(&selector, copy.data() + 2, 2);
        QELRPCSwapInParamForSelector(selector, copy.data(), copy.size());
        // The first conversion changed the copy in place, so the second starts again from the
        // original frame.
        copy = b;
        QELRPCSwapOutParamForSelector(selector, copy.data(), copy.size());
      },
  };
  return all;
}

// The index of a record's decoder in decoders().
template <class R>
uint8_t indexOf() {
  // The macro adds one comparison and one increment for each record, so i runs in step with the
  // head of decoders(). A type that is not in the macro would yield 0, the index of the first
  // record.
  uint8_t i = 0, found = 0;
#define QEL_PROTOCOL_INDEX(T) \
  if (std::is_same_v<R, T>) found = i; \
  ++i;
  QEL_PROTOCOL_RECORDS(QEL_PROTOCOL_INDEX)
#undef QEL_PROTOCOL_INDEX
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const auto &all = decoders();
  // The modulo makes each first byte valid: a value equal to the number of decoders picks entry 0
  // again. A one-byte input gives its decoder an empty frame.
  all[data[0] % all.size()](Bytes(data + 1, data + size));
  return 0;
}

// Seeds from the encoders, in both byte orders.
zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds;
  // Adds two seeds for a record, the plain name in host order and the "-swapped" one in the other,
  // so both paths of the decoder start with a valid frame.
  auto both = [&](const std::string &name, uint8_t index, auto record) {
    seeds.push_back({name, zvfuzz::Tagged(index, Encode(record, Order::Host))});
    seeds.push_back({name + "-swapped", zvfuzz::Tagged(index, Encode(record, Order::Swapped))});
  };
  TextConversionRequest conversion;
  conversion.mode = 1;
  SetText(conversion.reading, reinterpret_cast<const uint16_t *>(u"きょう"));
  both("conversion", indexOf<TextConversionRequest>(), conversion);
  RegisterWordRequest word;
  SetText(word.reading, reinterpret_cast<const uint16_t *>(u"かわ"));
  both("word", indexOf<RegisterWordRequest>(), word);
  both("hold", indexOf<DictionaryRequest>(),
       DictionaryRequest{kQELRPCSelectorDisableDictionary, 0, 42, std::string("/tmp/x.dic")});
  both("scope", indexOf<RirekiScopeRequest>(), RirekiScopeRequest{kQELRPCSelectorCountRireki, 7, 1});
  both("context", indexOf<CreateContextReply>(), CreateContextReply{kQELRPCSelectorCreateContext, 9, 0});
  ConversionReply converted;
  SetText(converted.text, reinterpret_cast<const uint16_t *>(u"今日"));
  converted.count = 1;
  converted.clauses[0] = 3;
  converted.clauses[1] = 2;
  both("converted", indexOf<ConversionReply>(), converted);
  CandListReply list;
  list.infos = {QELRPCCandInf{2, 0xF2, 1, 1, 0x4000, 7}, QELRPCCandInf{1, 0, 0, 1, 0x0400, 0}};
  // Two strings laid end to end, one for each of the two records, each closed by its own 0.
  list.texts = {u'き', u'ょ', 0, u'木', 0};
  both("candidates", indexOf<CandListReply>(), list);
  InfoReply info;
  info.size = 2;
  info.info = {1, 2, 0, 0};
  both("info", indexOf<InfoReply>(), info);
  TkwDataReply tkw;
  SetText(tkw.meaning, reinterpret_cast<const uint16_t *>(u"意味"));
  both("tkw", indexOf<TkwDataReply>(), tkw);
  both("count", indexOf<CountRirekiReply>(), CountRirekiReply{kQELRPCSelectorCountRireki, 3, 100});
  // Entry size - 5 is the request decoder; +1 is the reply, +2 the object message, +3 the object
  // reply and +4 the in-place conversions. Another entry at the end of decoders() shifts these
  // numbers.
  const uint8_t plistRequest = static_cast<uint8_t>(decoders().size() - 5);
  Bytes bytes;
  Encode(PlistRequest{kQELRPCPlistGetYomiForString, std::string("きょう"), std::nullopt}, &bytes);
  seeds.push_back({"plist-request", zvfuzz::Tagged(plistRequest, bytes)});
  PlistReply reply;
  reply.status = 0;
  reply.readings = std::vector<std::string>{"きょう"};
  Encode(reply, &bytes);
  seeds.push_back({"plist-reply", zvfuzz::Tagged(plistRequest + 1, bytes)});
  Encode(ObjectMessage{kQELObjectTerminate, std::string("/tmp/x.dic")}, &bytes);
  seeds.push_back({"object", zvfuzz::Tagged(plistRequest + 2, bytes)});
  Encode(ObjectReply{22}, &bytes);
  seeds.push_back({"object-reply", zvfuzz::Tagged(plistRequest + 3, bytes)});
  seeds.push_back(
      {"swap", zvfuzz::Tagged(plistRequest + 4, Encode(conversion, Order::Swapped))});
  return seeds;
}
