// Arbitrary frames to the message dispatcher, over the real engine without dictionaries.
// Byte 0: bit 0 picks the message id (12345 or 12346; bit 1 an unknown id), bit 2 puts the
// live context's reference into the record, bit 3 sends the bytes through the frame reader
// (several frames, each dispatched), bit 4 writes this process as the owner of a dictionary
// hold (offset 8); the rest is the message. Messages come from this process.
#include "QELDictionaryManager.h"
#include "QELRPCServer.h"
#include "QELServer.h"

#include "QELProtocol.h"
#include "QELProtocolMessages.h"
#include "QELProtocolNames.h"
#include "wire_bytes.h"
#include "ZvIpc.h"
#include "ZvLog.h"
#include "fuzz_seeds.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

char gHome[] = "/tmp/zvfuzz-server-XXXXXX";

qel2server::QELServer *server() {
  static qel2server::QELServer *s = [] {
    if (mkdtemp(gHome) != nullptr) setenv("ZORIVANE2_HOME", gHome, 1);
    ZvLogSetSink([](int, const char *, const char *) {});
    return new qel2server::QELServer(qel2server::QELEngineCallsDefault(), qel2server::QELServerPaths{});
  }();
  return s;
}

uint64_t baseRef() {
  static uint64_t ref = [] {
    uint64_t r = server()->createContext()->contextRef();
    // Contexts and the engine are released at exit (before the engine's own tables, made
    // by the first context), so that only real leaks are reported.
    std::atexit([] {
      delete server();
      std::error_code ec;
      std::filesystem::remove_all(gHome, ec);
    });
    return r;
  }();
  return ref;
}

bool gOwner = false;

void dispatch(uint32_t msgId, std::vector<uint8_t> body, bool live) {
  if (live && body.size() >= 12) wire::putU64(body.data(), 4, baseRef());
  if (gOwner && body.size() >= 12) wire::putU32(body.data(), 8, static_cast<uint32_t>(getpid()));
  server()->rpcServer()->handleMessage(msgId, body.data(), body.size(), getpid());
  // Holds the input placed are released.
  qel2server::QELDictionaryManager *m = server()->dictionaryManager();
  while (!m->disables().empty()) {
    const qel2server::QELDisabledDictionary hold = m->disables().front();
    if (!m->unholdDictionaryAtPath(hold.path(), hold.ownerHigh(), hold.ownerLow())) break;
  }
  // Contexts the input made are dropped; the base one stays.
  while (server()->contexts().size() > 1) server()->destroyContext(server()->contexts().back().get());
}

template <size_t N>
void setText(qelproto::Text<N> &field, const std::u16string &s) {
  qelproto::SetText(field, reinterpret_cast<const uint16_t *>(s.c_str()));
}

void appendFrame(std::vector<uint8_t> &out, const std::vector<uint8_t> &r) {
  const uint8_t head[8] = {0, 0, static_cast<uint8_t>(r.size() >> 8), static_cast<uint8_t>(r.size()), 0, 0, 0x30, 0x39};
  for (uint8_t b : head) out.push_back(b);
  for (uint8_t b : r) out.push_back(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  baseRef();
  uint8_t mode = data[0];
  uint32_t msgId = (mode & 2) ? 12347u : (mode & 1) ? uint32_t{kQELRPCMsgIdPlist} : uint32_t{kQELRPCMsgIdParam};
  bool live = (mode & 4) != 0;
  gOwner = (mode & 16) != 0;
  std::vector<uint8_t> body(data + 1, data + size);
  if (mode & 8) {
    ZvIpcFrameReader reader(64 * 1024);
    if (!reader.append(body.data(), body.size())) return 0;
    uint32_t id = 0;
    std::vector<uint8_t> frame;
    while (reader.next(&id, &frame)) dispatch(id, frame, live);
    return 0;
  }
  dispatch(msgId, std::move(body), live);
  return 0;
}

// Seeds from the protocol's encoders (the context reference is set by the input's mode).
zvfuzz::Seeds ZvFuzzSeeds() {
  using namespace qelproto;
  zvfuzz::Seeds seeds;
  auto add = [&](const std::string &name, uint8_t mode, const std::vector<uint8_t> &r) {
    seeds.push_back({name, zvfuzz::Tagged(mode, r)});
  };
  add("create", 0, Encode(CreateContextRequest{}));
  add("destroy", 4, Encode(ContextRequest{}));
  TextConversionRequest conv;
  conv.mode = 1;
  setText(conv.reading, u"きょうはいいてんき");
  add("conversion", 4, Encode(conv));
  TextConversionRequest first = conv;
  first.mode = 5;
  first.hint = 2;
  add("conversion-first-clause", 4, Encode(first));
  TextReconversionRequest recon;
  recon.mode = 1;
  setText(recon.text, u"今日");
  add("reconversion", 4, Encode(recon));
  GetCandListRequest list;
  list.clause = 1;
  add("candlist", 4, Encode(list));
  ClauseConversionRequest clause;
  clause.mode = 5;
  setText(clause.reading, u"き");
  add("clauseconversion", 4, Encode(clause));
  InfoRequest info;
  info.size = 100;
  add("candinfo", 4, Encode(info));
  add("tkw", 4, Encode(CandRequest{kQELRPCSelectorGetTkwData}));
  add("hyoki", 4, Encode(SetHyokiRequest{}));
  add("end", 4, Encode(ClauseRequest{kQELRPCSelectorEndConversion}));
  RegisterWordRequest word;
  setText(word.reading, u"かわ");
  setText(word.notation, u"川");
  setText(word.partOfSpeech, u"名詞");
  add("registerword", 4, Encode(word));
  UnregisterWordRequest unword;
  setText(unword.reading, u"かわ");
  setText(unword.notation, u"川");
  add("unregisterword", 4, Encode(unword));
  RirekiRequest rireki;
  setText(rireki.reading, u"きょう");
  setText(rireki.notation, u"今日");
  add("learnrireki", 4, Encode(rireki));
  RirekiRequest deleted = rireki;
  deleted.selector = kQELRPCSelectorDeleteRireki;
  deleted.flags = 4;
  add("deleterireki", 4, Encode(deleted));
  for (uint16_t selector : {kQELRPCSelectorClearRireki, kQELRPCSelectorCountRireki})
    add(selector == kQELRPCSelectorClearRireki ? "clearrireki" : "countrireki", 4,
        Encode(RirekiScopeRequest{selector, 0, 2}));
  DictionaryRequest hold{kQELRPCSelectorDisableDictionary, 0, 0, std::string("/tmp/x.dic")};
  add("hold", 16, Encode(hold));
  DictionaryRequest unhold = hold;
  unhold.selector = kQELRPCSelectorEnableDictionary;
  add("unhold", 16, Encode(unhold));
  // The same conversion from the other byte order.
  add("swapped", 0, Encode(conv, Order::Swapped));
  std::vector<uint8_t> plist;
  Encode(PlistRequest{kQELRPCPlistGetDictionaryStatus, std::string("x"), std::nullopt}, &plist);
  add("plist", 1, plist);
  for (int32_t selector : {1000, 1001, 1002, 1003}) {
    std::vector<uint8_t> request;
    Encode(PlistRequest{selector, std::string("きょう"), std::nullopt}, &request);
    add("plist" + std::to_string(selector), 1, request);
  }
  std::vector<uint8_t> find;
  Encode(PlistRequest{kQELRPCPlistFindWords, std::string("みかん"), 3}, &find);
  add("plist1005", 1, find);
  // Two frames in a row.
  std::vector<uint8_t> frames;
  appendFrame(frames, Encode(CreateContextRequest{}));
  appendFrame(frames, Encode(list));
  add("frames", 8 | 4, frames);
  return seeds;
}
