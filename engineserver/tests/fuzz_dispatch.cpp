// Arbitrary frames to the message dispatcher, over the real engine without dictionaries.
// Byte 0: bit 0 picks the message id (12345 or 12346; bit 1 an unknown id), bit 2 puts the
// live context's reference into the record, bit 3 sends the bytes through the frame reader
// (several frames, each dispatched), bit 4 writes this process as the owner of a dictionary
// hold (offset 8); the rest is the message. Messages come from this process.
#include "QELDictionaryManager.h"
#include "QELRPCServer.h"
#include "QELServer.h"

#include "QELRPC.h"
#include "QELRPCParam.h"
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
  if (live && body.size() >= 12) qelrpc::putU64(body.data(), 4, baseRef());
  if (gOwner && body.size() >= 12) qelrpc::putU32(body.data(), 8, static_cast<uint32_t>(getpid()));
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

std::vector<uint8_t> record(uint16_t selector, size_t length) {
  std::vector<uint8_t> r(length, 0);
  QELRPCInitParam(r.data(), selector);
  return r;
}

void putText(std::vector<uint8_t> &r, size_t offset, const std::u16string &s) {
  for (size_t i = 0; i < s.size(); ++i) qelrpc::putU16(r.data(), offset + i * 2, s[i]);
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

zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds;
  auto add = [&](const std::string &name, uint8_t mode, const std::vector<uint8_t> &r) {
    seeds.push_back({name, zvfuzz::Tagged(mode, r)});
  };
  add("create", 0, record(kQELRPCSelectorCreateContext, 4));
  add("destroy", 4, record(kQELRPCSelectorDestroyContext, 16));
  auto conv = record(kQELRPCSelectorTextConversion, 420);
  qelrpc::putU16(conv.data(), 12, 1);
  putText(conv, 18, u"きょうはいいてんき");
  add("conversion", 4, conv);
  auto first = conv;
  qelrpc::putU16(first.data(), 12, 5);
  first[14] = 2;
  add("conversion-first-clause", 4, first);
  auto recon = record(kQELRPCSelectorTextReconversion, 418);
  qelrpc::putU16(recon.data(), 12, 1);
  putText(recon, 16, u"今日");
  add("reconversion", 4, recon);
  auto list = record(kQELRPCSelectorGetCandList, 1040);
  qelrpc::putU16(list.data(), 12, 1);
  add("candlist", 4, list);
  auto clause = record(kQELRPCSelectorClauseConversion, 418);
  qelrpc::putU16(clause.data(), 12, 5);
  putText(clause, 14, u"き");
  add("clauseconversion", 4, clause);
  auto info = record(kQELRPCSelectorGetCandInfo, 20);
  qelrpc::putU16(info.data(), 18, 100);
  add("candinfo", 4, info);
  add("tkw", 4, record(kQELRPCSelectorGetTkwData, 16));
  add("hyoki", 4, record(kQELRPCSelectorSetHyoki, 218));
  add("end", 4, record(kQELRPCSelectorEndConversion, 14));
  auto word = record(kQELRPCSelectorRegisterWord, 422);
  putText(word, 14, u"かわ");
  putText(word, 144, u"川");
  putText(word, 274, u"名詞");
  add("registerword", 4, word);
  auto unword = record(kQELRPCSelectorUnregisterWord, 292);
  putText(unword, 14, u"かわ");
  putText(unword, 144, u"川");
  add("unregisterword", 4, unword);
  auto rireki = record(kQELRPCSelectorLearnRireki, 418);
  putText(rireki, 14, u"きょう");
  putText(rireki, 216, u"今日");
  add("learnrireki", 4, rireki);
  auto deleted = rireki;
  qelrpc::putU16(deleted.data(), 2, kQELRPCSelectorDeleteRireki);
  qelrpc::putU16(deleted.data(), 12, 4);
  add("deleterireki", 4, deleted);
  for (uint16_t selector : {kQELRPCSelectorClearRireki, kQELRPCSelectorCountRireki}) {
    auto scope = record(selector, 14);
    qelrpc::putU16(scope.data(), 12, 2);
    add(selector == kQELRPCSelectorClearRireki ? "clearrireki" : "countrireki", 4, scope);
  }
  auto hold = record(kQELRPCSelectorDisableDictionary, 24);
  std::memcpy(hold.data() + 12, "/tmp/x.dic", 11);
  add("hold", 16, hold);
  auto unhold = hold;
  qelrpc::putU16(unhold.data(), 2, kQELRPCSelectorEnableDictionary);
  add("unhold", 16, unhold);
  // The same conversion from the other byte order.
  auto swapped = conv;
  QELRPCSwapInParamForSelector(static_cast<uint16_t>(kQELRPCSelectorTextConversion << 8), swapped.data(),
                               swapped.size());
  add("swapped", 0, swapped);
  const std::string plist =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>SELECTOR</key><integer>1004</integer>"
      "<key>STRING</key><string>x</string></dict></plist>";
  add("plist", 1, zvfuzz::Text(plist));
  for (const char *selector : {"1000", "1001", "1002", "1003"}) {
    const std::string request = std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>SELECTOR</key>"
                                            "<string>") + selector + "</string><key>STRING</key><string>\u304D\u3087\u3046</string>"
                                            "</dict></plist>";
    add(std::string("plist") + selector, 1, zvfuzz::Text(request));
  }
  // Two frames in a row.
  std::vector<uint8_t> frames;
  appendFrame(frames, record(kQELRPCSelectorCreateContext, 4));
  appendFrame(frames, list);
  add("frames", 8 | 4, frames);
  return seeds;
}
