/*
 * Wraps one node of the postal dictionary as a record of its code, the mode it was read with and
 * its address data, and derives texts from them. The factory gives no record when the dictionary
 * cannot supply the data, so the text methods work on filled data. The old province name is the
 * one text that goes back to the dictionary with further searches. The end of the file picks the
 * session that receives typed text: one that was set, or else a shared remote client connected on
 * demand.
 */
#include "Zipwell.h"

#include "VoRemoteInput.h"

#include "ZvPlist.h"

#include <cstring>

namespace {
// Stops at the first zero unit or at max, so a text that fills its array without a terminator is
// still read within bounds.
std::string U8(const QELUniChar *s, size_t max) {
  std::u16string u;
  for (size_t i = 0; i < max && s[i]; ++i) u += static_cast<char16_t>(s[i]);
  return ZvPlistUTF8(u);
}

// Owns a search result and deletes it at the end of the scope. A null list counts as empty, so
// callers need to test only size().
struct AdrList {
  XQVAdrList *list;
  ~AdrList() {
    if (list) QAdrList_Delete(list);
  }
  uint32_t size() const { return list ? QAdrList_GetNum(list) : 0; }
  XQVAdrCode *at(uint32_t n) const { return list ? QAdrList_GetNthCode(list, n) : nullptr; }
};
}  // namespace

std::unique_ptr<ZWAdrRecord> ZWAdrRecord::adrRecordWithAdrCode(XQVAdrCode *node, uint16_t mode, QPostDic *dic) {
  if (!node || !dic) return nullptr;
  auto r = std::make_unique<ZWAdrRecord>();
  // The code bytes are copied, so matching and searching by code still work after the list that
  // held the node is deleted.
  std::memcpy(r->m_code.data(), node->code, 8);
  r->m_mode = mode;
  if (QPostDic_GetAdrData(dic, mode, node, &r->m_data) != 0) return nullptr;
  return r;
}

std::string ZWAdrRecord::hyoki() const { return U8(m_data.szHyouki, 256); }
std::string ZWAdrRecord::yomi() const { return U8(m_data.szYomi, 256); }

// Empty unless the record is an address end. Each character becomes the number of its digit, so
// "06..." is passed on as "0", "6" and so on, seven separate arguments for the format.
std::string ZWAdrRecord::postCode() const {
  if (!isAddressEnd()) return std::string();
  std::vector<std::string> digits;
  for (int i = 0; i < 7; ++i) digits.push_back(std::to_string(int(m_data.szPostCode_7[i]) - '0'));
  return ZWFormat(PostalPreferences::postalPreferences().postCodeFormat(), digits);
}

std::string ZWAdrRecord::displayPostCode() const {
  if (!isAddressEnd()) return std::string();
  std::vector<std::string> digits;
  for (int i = 0; i < 7; ++i) digits.push_back(std::to_string(int(m_data.szPostCode_7[i]) - '0'));
  return ZWFormat(PostalPreferences::postalPreferences().postCodeDisplayFormat(), digits);
}

bool ZWAdrRecord::isMatchToCode(const uint8_t *code) const {
  return code && std::memcmp(code, m_code.data(), 8) == 0;
}

bool ZWAdrRecord::isEqual(const ZWAdrRecord &other) const {
  return isEqualByCode(other) && m_mode == other.m_mode && std::memcmp(&m_data, &other.m_data, sizeof m_data) == 0;
}

std::string ZWAdrRecord::oldKokumei(QPostDic *dic) const {
  if (m_code[0] != 1 || !dic) return std::string();
  // The name test below needs data read with mode 0, so a record of another mode is looked up
  // again by its code. That copy has mode 0, so the recursion goes one step only.
  if (m_mode != 0) {
    AdrList l{QPostDic_SearchB(dic, kQPostSearchCode, m_code.data())};
    std::unique_ptr<ZWAdrRecord> own = l.size() ? adrRecordWithAdrCode(l.at(0), 0, dic) : nullptr;
    return own ? own->oldKokumei(dic) : std::string();
  }
  // Only these two district names get a province to tell them apart; the others give an empty
  // text.
  std::string name = hyoki();
  if (name != "上川郡" && name != "中川郡") return std::string();
  std::string result;
  // Goes down at most eight levels. The code of the last child seen is where the next level
  // starts, and the first level with a post code ends the walk.
  std::array<uint8_t, 8> current = m_code;
  for (int depth = 0; depth < 8; ++depth) {
    AdrList l{QPostDic_SearchB(dic, kQPostSearchChildren, current.data())};
    if (!l.size()) break;
    bool coded = false;
    for (uint32_t n = 0; n < l.size(); ++n) {
      XQVAdrCode *child = l.at(n);
      if (!child) continue;
      std::memcpy(current.data(), child->code, 8);
      QAdrData d;
      if (QPostDic_GetAdrData(dic, 0, child, &d) != 0 || !d.szPostCode_7[0]) continue;
      coded = true;
      // The first two digits decide: a code that starts with 08 gives 十勝国. With several coded
      // children the last match stays, and a code such as 06 leaves the result as it was.
      if (d.szPostCode_7[0] == '0') {
        switch (d.szPostCode_7[1]) {
          case '7': result = "石狩国"; break;
          case '8': result = "十勝国"; break;
          case '9': result = "天塩国"; break;
          default: break;
        }
      }
    }
    if (coded) break;
  }
  return result;
}

namespace {
// Not owned: setCurrent() stores just the pointer, so the session must live until another one or
// null is set.
ZWInputSession *g_session = nullptr;

// The input method's remote-input session (the one a palette server has).
class ZWRemoteInputSession : public ZWInputSession {
 public:
  bool connect() { return m_client.isConnected() || m_client.connect(); }
  void inputText(const std::string &text) override { m_client.inputText(ZvPlistValue::string(text)); }

 private:
  VoRemoteInputClient m_client;
};
}  // namespace

// The shared remote session is made on first use and connected again if the connection has gone.
// Null means that no text can be delivered now.
ZWInputSession *ZWInputSession::current() {
  if (g_session) return g_session;
  static ZWRemoteInputSession remote;
  return remote.connect() ? &remote : nullptr;
}
void ZWInputSession::setCurrent(ZWInputSession *session) { g_session = session; }
