/*
 * Keeps the part-of-speech side of a dictionary word: its starting name, its hint and the text
 * shown for it. Lookups go through one program-wide manager, which setHinshiManager can replace
 * and a null gives back to the shared one. Suppression sits in the type bits, apart from the name,
 * and joins it for display.
 */
#include "LRRecord.h"

#include "LXSupport.h"
#include "Votra/VoGlyphInfoString.h"
#include "Votra/VoHinshiManager.h"

std::u16string LRLocalizedString(const std::string &key) { return LXLocalizedString(key, "Lemmary"); }

std::u16string LRLocalizedFormat(const std::string &key, const std::vector<std::u16string> &arguments) {
  return LXFormat(LRLocalizedString(key), arguments);
}

namespace {

const VoHinshiManager *g_manager = nullptr;

// Word types of suppressed words (registered and automatic).
constexpr int64_t kSuppressed = 2, kAutoSuppressed = 8;

}  // namespace

const VoHinshiManager &LRRecord::hinshiManager() {
  return g_manager ? *g_manager : VoHinshiManager::sharedHinshiManager();
}

// Stores the pointer and no copy, so the manager must outlive its use here.
void LRRecord::setHinshiManager(const VoHinshiManager *manager) { g_manager = manager; }

LRRecord::LRRecord() {
  const VoHinshi *first = hinshiManager().hinshiAt(0, 0);
  if (first) m_hinshi = first->name;
}

VoAttributedString LRRecord::attributedHyokiWithFont(CTFontRef font) const {
  return attributedStringWithGlyphInfoString(m_hyoki, font);
}

std::optional<std::u16string> LRRecord::hinshiHint() const {
  const VoHinshi *h = hinshiManager().hinshiForName(m_hinshi);
  if (!h) return std::nullopt;
  return LRLocalizedFormat(lrkey::kHinshiHint, {h->description, h->example});
}

std::u16string LRRecord::displayHinshi() const {
  // Bit 2 or 8 marks suppression: type 8 with 人名 shows 抑制語：人名, while plain 名詞 shows just 抑制語.
  if ((m_type & (kSuppressed | kAutoSuppressed)) == 0) return m_hinshi;
  static const std::u16string kYokusei = u"\u6291\u5236\u8A9E";  // 抑制語
  if (m_hinshi == kYokusei || m_hinshi == u"\u3010" + kYokusei + u"\u3011") return m_hinshi;
  if (m_hinshi == u"\u540D\u8A5E" || m_hinshi == u"\u3010\u540D\u8A5E\u3011") return kYokusei;  // 名詞
  return kYokusei + u"\uFF1A" + m_hinshi;
}
