#include "VoHWRemoteInput.h"

#include "ZvIpcObject.h"

ZvPlistValue VoHWTextToPlist(const VoHWText &text) {
  std::string s = VoHWUtf8(text.string());
  if (!text.attributed) return ZvPlistValue::string(s);
  ZvPlistValue::Array runs;
  const std::u16string &units = text.string();
  for (size_t i = 0; i < units.size();) {
    size_t start = i, length = 1, fs = i, fl = 1;
    const VoGlyphInfo *g = text.value.glyphInfoAtIndex(i, &start, &length);
    CTFontRef f = text.value.fontAtIndex(i, &fs, &fl);
    size_t end = std::min(start + length, fs + fl);
    if (end <= i) end = i + 1;
    ZvPlistValue run = ZvPlistValue::dictionary();
    run.set("location", ZvPlistValue::integer(int64_t(i)));
    run.set("length", ZvPlistValue::integer(int64_t(end - i)));
    if (f) {
      run.set("font", ZvPlistValue::string(VoHWFontName(f)));
      run.set("size", ZvPlistValue::real(CTFontGetSize(f)));
    }
    if (g) {
      run.set("cid", ZvPlistValue::integer(g->cid));
      run.set("collection", ZvPlistValue::integer(g->collection));
    }
    runs.push_back(std::move(run));
    i = end;
  }
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set("string", ZvPlistValue::string(s));
  d.set("runs", ZvPlistValue::array(std::move(runs)));
  return d;
}

namespace {
class IpcSession : public VoHWRemoteInputSession {
 public:
  explicit IpcSession(std::shared_ptr<ZvIpcObjectClient> client) : m_client(std::move(client)) {}
  bool inputText(const VoHWText &text) override { return m_client->send("inputText:", {VoHWTextToPlist(text)}); }

 private:
  std::shared_ptr<ZvIpcObjectClient> m_client;
};
}  // namespace

VoHWRemoteInputProvider VoHWStandardRemoteInput(const std::string &name) {
  auto client = std::make_shared<ZvIpcObjectClient>();
  return [client, name]() -> std::shared_ptr<VoHWRemoteInputSession> {
    if (!client->isConnected() && !client->connect(name, kVoRemoteInputSessionServerProtocol)) return nullptr;
    return std::make_shared<IpcSession>(client);
  };
}
