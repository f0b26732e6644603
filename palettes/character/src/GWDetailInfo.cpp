/*
 * Fills an RTF template with facts about the palette's current character and draws the result as
 * plain lines. updateInformation takes the character from the controller, collects its attributes
 * and replaces the "%@" marks of the template one after another, in the order given by keys(). The
 * reading is no attribute: reconvertedYomiForCharacter gets it through QELRPC. The template is
 * shared by all instances and stays in memory once read, until setTemplatePath drops it.
 */
#include "GWCategorySearch.h"
#include "GWPanels.h"
#include "GWCharacterAttributes.h"
#include "GWCodeSource.h"
#include "GWEmojiSearch.h"
#include "GWFontManager.h"
#include "GWInfoPanels.h"
#include "GWTankanDictionary.h"
#include "GlyphwellController.h"
#include "VoFont.h"
#include "QELRPC.h"
#include "ZvBundle.h"
#include "ZvCFUtil.h"
#include "ZvLog.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

constexpr const char *kTag = "Glyphwell";
constexpr const char *kYomiKey = "$YOMI$";

struct Template {
  std::optional<std::string> path;
  std::optional<ZvRTFText> text;
};

Template &SharedTemplate() {
  static Template t;
  return t;
}

// A failed read is not remembered, so the next call tries again. A path set by setTemplatePath
// replaces the bundle's DetailInfo.rtf entirely; if it can't be read, the bundle's file is not
// tried.
std::optional<ZvRTFText> LoadTemplate() {
  Template &t = SharedTemplate();
  if (t.text) return t.text;
  std::string path = t.path ? *t.path : std::string();
  if (!t.path)
    if (std::shared_ptr<ZvBundle> b = GWPaletteBundle()) path = b->pathForResource("DetailInfo", "rtf");
  if (path.empty()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // A failed open leaves the stream in its fail state and copying from rdbuf() does not clear
  // that, so testing after the copy still catches a missing file.
  if (!in) return std::nullopt;
  t.text = ZvRTFRead(ss.str());
  return t.text;
}

std::u16string U16(const std::string &s) { return ZvPlistUTF16(s); }

// A text of the palette bundle's strings table "Detail".
std::string Localized(const std::string &key) {
  std::shared_ptr<ZvBundle> b = GWPaletteBundle();
  return b ? b->localizedStringForKey(key, key, "Detail") : key;
}

// A property-list value as text: arrays joined by ", ", numbers written out.
std::string TextOf(const ZvPlistValue &v) {
  if (const std::string *s = v.stringValue()) return *s;
  if (const ZvPlistValue::Array *a = v.arrayValue()) {
    std::string out;
    for (size_t i = 0; i < a->size(); ++i) out += (i ? ", " : "") + TextOf((*a)[i]);
    return out;
  }
  int64_t n = 0;
  double d = 0;
  // Integers are written out before the general number case because "%g" keeps only six
  // significant digits: 1234567 would become 1.23457e+06.
  if (v.type() == ZvPlistValue::Type::Integer && v.integerValue(&n)) return std::to_string(n);
  if (v.type() == ZvPlistValue::Type::Boolean && v.integerValue(&n)) return n ? "1" : "0";
  if (v.numberValue(&d)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", d);
    return buf;
  }
  return std::string();
}

bool IsTrue(const ZvPlistValue *v) {
  double d = 0;
  return v && v->numberValue(&d) && d != 0;
}

}  // namespace

// The order is a contract with the template: the first "%@" gets the first key, the seventh gets
// the reading. Adding or moving a key means changing the RTF file in step.
const std::vector<std::string> &GWDetailInfo::keys() {
  static const std::vector<std::string> k = {
      kGWCharacterNameAttributeName,       kGWCharacterUnicodeAttributeName,
      kGWCharacterUTF8AttributeName,       kGWCharacterMacJapaneseAttributeName,
      kGWCharacterJISX0213MenKuTenAttributeName, kGWCharacterAdobeJapan1AttributeName,
      kYomiKey,                            kGWTankanOnYomiKey,
      kGWTankanKunYomiKey,                 kGWTankanSpecialYomiKey,
      kGWTankanLocalizedPrimaryRadicalsKey, kGWTankanLocalizedTotalStrokesKey,
      kGWTankanLocalizedJISLevelKey,       kGWTankanLocalizedGakunenKey,
      kGWTankanJoyoKey,                    kGWTankanJinmeiKey,
  };
  return k;
}

void GWDetailInfo::setTemplatePath(std::optional<std::string> path) {
  SharedTemplate().path = std::move(path);
  // Without this, LoadTemplate would go on returning the text of the old path.
  SharedTemplate().text.reset();
}

void GWDetailInfo::viewDidLoad() { GWInfoController::viewDidLoad(); }

// Draws the whole text whatever part is asked for, in one font and in black; the run attributes of
// the RTF are not used here. An empty line is skipped without moving y, so it takes no height.
void GWDetailInfoView::drawRect(ZvCanvas &canvas, const ZvRect &) {
  canvas.fillRect(bounds(), ZvColor::white(1));
  std::u16string text = m_text.string();
  double y = bounds().minY() + 4;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(start, end - start);
    for (char16_t &c : line)
      if (c == u'\t') c = u' ';
    if (!line.empty()) {
      ZvTextLayout layout(line, ZvFont::systemFont(ZvFont::smallSystemFontSize()), false);
      layout.setColor(ZvColor::black());
      canvas.drawLayout(layout, ZvPoint{bounds().minX() + 4, y});
      y += layout.lineSize().height + 2;
    }
    if (end == text.size()) break;
    start = end + 1;
  }
}

// Gives the readings joined by ", ", or nullopt when there is no text to ask about or no answer.
std::optional<std::u16string> GWDetailInfo::reconvertedYomiForCharacter(const std::optional<GWCharacter> &character) {
  if (!character || character->string().empty()) {
    ZvLog(ZvLogInfo, kTag, "character has no string");
    return std::nullopt;
  }
  std::u16string text = character->string();
  // U+FFFD stands in for a glyph without text of its own. For Adobe-Japan1 the CID is turned into
  // a glyph and the font is asked for a related string; for other collections the text stays empty
  // and the method gives up below.
  if (character->isGlyphCharacter() && text[0] == 0xFFFD) {
    text.clear();
    if (character->collection() == kCTCharacterCollectionAdobeJapan1) {
      GWFont font = character->font();
      CGGlyph glyph = VoCTFontGetGIDFromCID(font.get(), static_cast<uint16_t>(character->characterIdentifier()));
      ZvCFRef<CTFontRef> relations(VoCTFontCreateFontForRelations(nullptr, 0));
      ZvCFRef<CFStringRef> s(relations ? VoCTFontCopyRelationUnicodeForGlyph(font.get(), glyph)
                                       : VoCTFontCopyAlternateStringForGlyph(font.get(), glyph));
      if (s) text = ZvCFStringGetUTF16(s.get());
    }
  }
  if (text.empty()) return std::nullopt;
  // Two or more UTF-16 units are accepted only if they form one composed character, such as a
  // surrogate pair; a longer text has no single reading to show.
  if (text.size() >= 2) {
    std::vector<std::u16string> seqs = GWComposedCharacters(text);
    if (seqs.empty() || seqs.front() != text) return std::nullopt;
  }
  ZvCFRef<CFStringRef> request(ZvCFStringCreateWithUTF16(text));
  ZvCFRef<CFArrayRef> readings(QELRPCGetYomiForString(request.get()));
  if (!readings) return std::nullopt;
  CFIndex n = CFArrayGetCount(readings.get());
  if (n == 0) {
    ZvLog(ZvLogInfo, kTag, "yomi count is 0");
    return std::nullopt;
  }
  std::u16string out;
  for (CFIndex i = 0; i < n; ++i) {
    auto s = static_cast<CFStringRef>(CFArrayGetValueAtIndex(readings.get(), i));
    if (i) out += u", ";
    out += ZvCFStringGetUTF16(s);
  }
  // The note tells the user which character the reading belongs to. A translation without "%@" is
  // appended unchanged.
  if (character->collection() == kCTCharacterCollectionAdobeJapan1 && character->isGlyphCharacter()) {
    std::string format = Localized(" (Convert \"%@\" to related characters)");
    std::u16string f = U16(format);
    size_t at = f.find(u"%@");
    if (at != std::u16string::npos) f.replace(at, 2, text);
    out += f;
  }
  return out;
}

void GWDetailInfo::updateInformation() {
  GlyphwellController *palette = GWGlyphwellControllerForView(m_infoTextView.get());
  std::optional<GWCharacter> character = palette ? palette->currentCharacter() : std::nullopt;
  if (character) {
    // If displayFont gives a font other than the one the character names, the attributes are
    // collected for that font instead.
    GWFont shown = character->displayFont(true);
    if (shown && GWFontManager::postScriptName(shown.get()) != character->fontName())
      character = character->characterByReplacingFont(shown.get());
  }
  ZvPlistValue attributes = character ? CharacterAttributes::attributes(*character) : ZvPlistValue::dictionary();
  if (!attributes.dictionaryValue()) attributes = ZvPlistValue::dictionary();
  std::optional<ZvRTFText> templ = LoadTemplate();
  if (!templ) {
    if (m_infoTextView) m_infoTextView->setText(ZvRTFText());
    return;
  }
  GWSearchController *panel = palette ? palette->selectedSearchController() : nullptr;
  const std::vector<std::string> &k = keys();
  // Counts across runs, not per run: if the first run holds two marks, the second run starts with
  // the third key. Once the keys are used up, further marks stay in the text as they are.
  size_t next = 0;
  ZvRTFText filled;
  for (const ZvRTFRun &run : templ->runs()) {
    std::u16string text = run.text;
    size_t position = 0;
    while (next < k.size()) {
      size_t at = text.find(u"%@", position);
      if (at == std::u16string::npos) break;
      std::string key = panel ? GWProperCharacterAttributeName(panel, k[next]) : k[next];
      std::u16string value;
      try {
        if (key == kYomiKey) {
          value = reconvertedYomiForCharacter(character).value_or(std::u16string());
        } else if (const ZvPlistValue *v = attributes.get(key)) {
          if (key == kGWTankanJoyoKey) value = IsTrue(v) ? U16(Localized("In Case")) : std::u16string();
          else if (key == kGWTankanJinmeiKey) value = IsTrue(v) ? U16(Localized("Usable")) : std::u16string();
          else value = U16(TextOf(*v));
        }
      } catch (const std::exception &) {
        value.clear();
      }
      if (value.empty()) value = u"-";
      text.replace(at, 2, value);
      // Continues behind the inserted value, so a "%@" inside a value is not taken for the next
      // mark.
      position = at + value.size();
      ++next;
    }
    ZvRTFAttributes a = run.attributes;
    a.color = ZvRTFColor{0, 0, 0};
    filled.append(text, a);
  }
  if (m_infoTextView) m_infoTextView->setText(std::move(filled));
}
