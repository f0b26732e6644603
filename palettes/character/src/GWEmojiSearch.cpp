/*
 * Provides the emoji panel on top of the category search: it drops emoji that the font cannot
 * draw, remembers a skin tone per emoji and finds an emoji from a search key. The category lists
 * are searched with modifiers removed from the key. The tone chosen in the context menu is stored
 * in the user defaults under the emoji without its tone, and is put back when a cell is shown or a
 * search hit is selected. The string helpers work on UTF-16 and step by whole code points, since
 * the modifiers lie outside the BMP.
 */
#include "GWEmojiSearch.h"

#include "GWCharacterAttributes.h"
#include "GWFontManager.h"
#include "GWTextLine.h"
#include "GlyphwellController.h"
#include "ZvBundle.h"
#include "ZvLog.h"

#include <unicode/uchar.h>

#include <cstdio>

#include "ZvUnicode.h"

namespace {

constexpr const char *kTag = "Glyphwell";

// Stores the number of UTF-16 units used, so callers can step with i += n: D83D DC4D gives U+1F44D
// and 2. An unpaired surrogate is returned as it is with length 1, so such loops still move on.
// The index must be inside the string.
uint32_t CodePointAt(const std::u16string &s, size_t i, size_t *length) {
  char16_t u = s[i];
  if (ZvIsHighSurrogate(u) && i + 1 < s.size() && ZvIsLowSurrogate(s[i + 1])) {
    if (length) *length = 2;
    return ZvSurrogatePair(static_cast<uint32_t>(u), s[i + 1]);
  }
  if (length) *length = 1;
  return u;
}

std::u16string FromCodePoint(uint32_t c) {
  std::u16string s;
  if (c >= 0x10000) {
    s += ZvHighSurrogate(c);
    s += ZvLowSurrogate(c);
  } else {
    s += static_cast<char16_t>(c);
  }
  return s;
}

bool IsModifier(uint32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_MODIFIER); }
bool IsModifierBase(uint32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_MODIFIER_BASE); }

std::u16string FirstCluster(const std::u16string &s) {
  std::vector<std::u16string> c = GWComposedCharacters(s);
  return c.empty() ? std::u16string() : c.front();
}

size_t GlyphCount(const GWTextLine &line) {
  size_t n = 0;
  for (const GWLineRun &r : line.runs()) n += r.glyphs.size();
  return n;
}

// "EmojiName.strings" of the bundle: "key" = "value"; lines.
std::map<std::u16string, std::string> ReadStrings(const std::string &path) {
  std::map<std::u16string, std::string> out;
  FILE *f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (!f) return out;
  std::string text;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  // Moves to the next quoted string and leaves i behind its closing quote; whatever stands between
  // strings, such as "=" and ";", is skipped. A backslash is dropped and the character after it
  // kept as it stands, so an escaped quote does not end the string. An unclosed string ends the
  // reading.
  auto quoted = [&](size_t &i, std::string *value) {
    i = text.find('"', i);
    if (i == std::string::npos) return false;
    value->clear();
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      *value += text[i];
    }
    if (i >= text.size()) return false;
    ++i;
    return true;
  };
  size_t i = 0;
  std::string k, v;
  while (quoted(i, &k) && quoted(i, &v)) out[ZvPlistUTF16(k)] = v;
  return out;
}

}  // namespace

GWEmojiSearch::GWEmojiSearch(const std::string &identifier) : GWCategorySearch(identifier) {}

GWEmojiSearch::~GWEmojiSearch() = default;

void GWEmojiSearch::registerClass() {
  GWCategorySearch::registerClass();
  GWPanelClasses::shared().addSearch<GWEmojiSearch>("GWEmojiSearchController");
}

std::string GWEmojiSearch::categoryListPath() const {
  std::shared_ptr<ZvBundle> b = GWPaletteBundle();
  return b ? b->pathForResource("Emoji", "plist") : std::string();
}

const std::vector<ZvPlistValue> &GWEmojiSearch::preparedCategories() { return allCategories(); }

// True if the first cluster holds a modifier base and no second base follows anywhere in the
// string. A family such as U+1F468 U+200D U+1F469 is therefore refused, because one tone could not
// be assigned to a single person. A tone already present does not matter, as modifiers are not
// bases.
bool GWEmojiSearch::characterIsEmojiModifierBase(const std::u16string &string) {
  if (string.empty()) return false;
  std::u16string first = FirstCluster(string);
  size_t i = 0, n = 0;
  for (; i < first.size(); i += n)
    if (IsModifierBase(CodePointAt(first, i, &n))) break;
  if (i >= first.size()) return false;
  // The break above skipped i += n, so n is still the length of the base found and the scan starts
  // right behind it.
  for (i += n; i < string.size(); i += n)
    if (IsModifierBase(CodePointAt(string, i, &n))) return false;
  return true;
}

// Removes the modifiers from the first cluster and reports the first one: U+1F44D U+1F3FD gives
// U+1F44D, with U+1F3FD in modifier. Text behind the first cluster is kept unchanged. Without a
// modifier the string comes back as it was and modifier is left empty.
std::u16string GWEmojiSearch::emojiModifierBaseForString(const std::u16string &string, std::optional<std::u16string> *modifier) {
  if (modifier) modifier->reset();
  // A modifier takes two UTF-16 units, so one unit can't contain any.
  if (string.size() <= 1) return string;
  std::u16string first = FirstCluster(string);
  std::u16string base;
  bool found = false;
  size_t n = 0;
  for (size_t i = 0; i < first.size(); i += n) {
    uint32_t c = CodePointAt(first, i, &n);
    if (IsModifier(c)) {
      if (!found && modifier) *modifier = first.substr(i, n);
      found = true;
      continue;
    }
    base += first.substr(i, n);
  }
  if (!found) return string;
  return base + string.substr(first.size());
}

// Removes an old tone first, so tones replace each other and do not pile up. An absent or empty
// tone, or one that is not exactly one modifier, gives the toneless string.
std::u16string GWEmojiSearch::stringSkinTone(const std::u16string &string, const std::optional<std::u16string> &tone) {
  std::u16string base = emojiModifierBaseForString(string, nullptr);
  if (!tone || tone->empty()) return base;
  size_t n = 0;
  if (!IsModifier(CodePointAt(*tone, 0, &n)) || n != tone->size()) return base;
  std::u16string first = FirstCluster(base);
  for (size_t i = 0; i < first.size(); i += n) {
    uint32_t c = CodePointAt(first, i, &n);
    // The tone goes directly behind its base, not at the end: U+1F469 U+200D U+1F4BB with U+1F3FD
    // becomes U+1F469 U+1F3FD U+200D U+1F4BB.
    if (IsModifierBase(c)) return base.substr(0, i + n) + *tone + base.substr(i + n);
  }
  return base;
}

// Lays the string out and accepts it only if it comes out as one emoji: one glyph, or two with a
// variation selector. With a font given, the layout must also have stayed in that font; with null,
// a substitute will do, except the last-resort font.
bool GWEmojiSearch::canDrawString(const std::u16string &string, CTFontRef font) {
  if (string.empty()) return false;
  std::string fontName = font ? GWFontManager::postScriptName(font) : std::string();
  GWTextLine line(string, font);
  if (!line.isValid() || line.runs().empty()) return false;
  size_t glyphs = GlyphCount(line);
  if (glyphs < 1 || glyphs > 2) return false;
  const GWLineRun &run = line.runs().front();
  if (run.postScriptName.empty() || run.lastResort) return false;
  // Glyph 0 is the font's "missing glyph".
  if (run.glyphs.empty() || run.glyphs.front() == 0) return false;
  if (font && run.postScriptName != fontName) return false;
  if (glyphs == 2) {
    // The second glyph must stand for a variation selector 16 of the text.
    if (run.glyphs.size() != 2) return false;
    size_t n = 0;
    CodePointAt(string, 0, &n);
    if (string.find(u'\uFE0F', n) == std::u16string::npos) return false;
  }
  std::u16string first = FirstCluster(string);
  if (first == string) return true;
  if (first.size() >= string.size() || string[first.size()] == u'\uFE0F') return true;
  // The string goes on behind its first cluster. If the cluster alone gives the same first glyph
  // in the same font, the rest had no effect on the picture, so the sequence as such is not
  // supported.
  GWTextLine alone(first, font);
  if (alone.isValid() && alone.runs().size() == 1 && alone.runs().front().postScriptName == run.postScriptName &&
      !alone.runs().front().glyphs.empty())
    return alone.runs().front().glyphs.front() != run.glyphs.front();
  return true;
}

// Does its work once; later calls return at once. Names that are already set are used in place of
// the bundle's file.
void GWEmojiSearch::prepareEmoji() {
  if (m_prepared) return;
  m_prepared = true;
  if (!m_names) {
    std::shared_ptr<ZvBundle> b = GWPaletteBundle();
    m_names = ReadStrings(b ? b->pathForResource("EmojiName", "strings") : std::string());
  }
  // The detail panel shows the same names.
  if (!m_names->empty()) CharacterAttributes::setEmojiNameTable(*m_names);
  const std::vector<ZvPlistValue> &all = allCategories();
  std::vector<ZvPlistValue> rebuilt;
  size_t kept = 0, dropped = 0;
  for (const ZvPlistValue &category : all) {
    // Works on copies and swaps them in after the loop, because the loop is still reading the
    // current category list.
    ZvPlistValue copy = category;
    GWFont font = fontOfCategory(category);
    const ZvPlistValue *members = category.get("Characters");
    if (members && members->arrayValue()) {
      ZvPlistValue::Array list;
      for (const ZvPlistValue &item : *members->arrayValue()) {
        if (!item.stringValue()) {
          list.push_back(item);
          continue;
        }
        std::u16string s = ZvPlistUTF16(*item.stringValue());
        // Entries that are empty or hold only line breaks have nothing to draw, so they stay in
        // the list untested and uncounted.
        if (s.find_first_not_of(u"\n\r") == std::u16string::npos) {
          list.push_back(item);
          continue;
        }
        auto name = m_names->find(s);
        // The table may list an emoji without its trailing variation selector, so U+2764 U+FE0F is
        // also looked up as U+2764.
        if (name == m_names->end() && s.size() > 1 && s.back() == u'\uFE0F') name = m_names->find(s.substr(0, s.size() - 1));
        std::string nameText = name == m_names->end() ? "no name" : name->second;
        if (canDrawString(s, font.get())) {
          list.push_back(item);
          ++kept;
          if (name == m_names->end()) ZvLog(ZvLogDebug, kTag, "Emoji : not found name: %s", item.stringValue()->c_str());
        } else {
          ++dropped;
          std::string codes;
          size_t n = 0;
          for (size_t i = 0; i < s.size(); i += n) {
            char hex[16];
            // Builds notes such as "U+2764 U+FE0F"; only the first code goes without the leading
            // space.
            std::snprintf(hex, sizeof hex, i == 0 ? "U+%04X" : " U+%04X", CodePointAt(s, i, &n));
            codes += hex;
          }
          m_dropNotes.push_back(*item.stringValue() + ":" + nameText + " (" + codes + ")");
        }
      }
      copy.set("Characters", ZvPlistValue::array(std::move(list)));
    }
    rebuilt.push_back(std::move(copy));
  }
  // With nothing dropped the lists would be the same, so they are left alone. Otherwise
  // m_categories is reset too, so that it does not keep the unfiltered entries.
  if (dropped) {
    m_allCategories = rebuilt;
    m_categories.reset();
  }
  ZvLog(ZvLogInfo, kTag, "emoji count = %lu", static_cast<unsigned long>(kept));
  if (!m_dropNotes.empty()) {
    std::string joined;
    for (size_t i = 0; i < m_dropNotes.size(); ++i) joined += (i ? "\n\t" : "") + m_dropNotes[i];
    std::printf("not found emoji glyphs (%lu) = (\n\t%s\n)\n", static_cast<unsigned long>(m_dropNotes.size()), joined.c_str());
    std::fflush(stdout);
  }
}

// The lookup uses the string exactly as given, so callers must pass the toneless form under which
// selectEmojiModifier stores it.
std::optional<std::u16string> GWEmojiSearch::storedTone(const std::u16string &base) const {
  ZvPlistValue tones = GWUserDefaults::standard().objectForKey(kGWEmojiFitzPatriksKey);
  const ZvPlistValue *t = tones.get(ZvPlistUTF8(base));
  if (!t || !t->stringValue()) return std::nullopt;
  return ZvPlistUTF16(*t->stringValue());
}

// The tone is applied as each cell is asked for; the category lists themselves stay toneless. A
// new choice therefore needs only a redraw.
std::optional<GWCharacter> GWEmojiSearch::characterMatrixViewCharacterValue(GWCharacterMatrixView &view, int64_t row, int64_t column) {
  std::optional<GWCharacter> c = GWCategorySearch::characterMatrixViewCharacterValue(view, row, column);
  if (!c || !characterIsEmojiModifierBase(c->string())) return c;
  std::optional<std::u16string> tone = storedTone(c->string());
  if (!tone) return c;
  GWFont font = c->hasOwnFont() ? c->font() : GWFont();
  return GWCharacter::characterWithString(stringSkinTone(c->string(), tone), font.get(), c->isArbitrarilyFont());
}

// Adds a separator and six forms, the plain emoji and its five skin tones, with a check mark on
// the one shown. It does so only for this panel's own result matrix.
bool GWEmojiSearch::characterMatrixViewMenu(GWCharacterMatrixView &view, ZvMenu &menu, const GWCharacter &character, int64_t,
                                            int64_t) {
  if (&view != m_resultMatrixView.get() || !characterIsEmojiModifierBase(character.string())) return false;
  std::u16string base = emojiModifierBaseForString(character.string(), nullptr);
  ZvMenuItem separator;
  separator.title = "-";
  separator.enabled = false;
  menu.items.push_back(separator);
  std::vector<std::u16string> forms{base};
  for (uint32_t m = 0x1F3FB; m <= 0x1F3FF; ++m) forms.push_back(stringSkinTone(base, FromCodePoint(m)));
  for (const std::u16string &f : forms) {
    ZvMenuItem item;
    item.title = ZvPlistUTF8(f);
    item.checked = f == character.string();
    // The title is the emoji itself, and selectEmojiModifier reads both base and tone back from
    // it. The action holds a bare this, so the panel must outlive the menu.
    item.action = [this](const ZvMenuItem &it) { selectEmojiModifier(it.title); };
    menu.items.push_back(std::move(item));
  }
  return false;
}

void GWEmojiSearch::selectEmojiModifier(const std::string &title) {
  std::optional<std::u16string> modifier;
  std::u16string base = emojiModifierBaseForString(ZvPlistUTF16(title), &modifier);
  GWUserDefaults &defaults = GWUserDefaults::standard();
  ZvPlistValue tones = defaults.objectForKey(kGWEmojiFitzPatriksKey);
  if (!tones.dictionaryValue()) tones = ZvPlistValue::dictionary();
  // Choosing the plain form removes the entry, which is how storedTone knows that no tone applies.
  if (modifier) tones.set(ZvPlistUTF8(base), ZvPlistValue::string(ZvPlistUTF8(*modifier)));
  else tones.remove(ZvPlistUTF8(base));
  defaults.setObject(kGWEmojiFitzPatriksKey, tones);
  defaults.synchronize();
  if (m_resultMatrixView) m_resultMatrixView->setNeedsDisplay();
  selectedCharacterDidChange(true);
}

// Looks in one category for the exact key, else for the longest entry the key begins with. With
// U+2764 and U+2764 U+FE0F in the list, the key U+2764 U+FE0F U+0021 finds the second.
std::optional<GWCharacter> GWEmojiSearch::characterForSearchKey(const std::u16string &key, size_t index) {
  const std::vector<ZvPlistValue> &all = preparedCategories();
  if (index >= all.size()) return std::nullopt;
  const ZvPlistValue *members = all[index].get("Characters");
  if (!members || !members->arrayValue()) return std::nullopt;
  GWFont font = fontOfCategory(all[index]);
  std::optional<std::u16string> best;
  for (const ZvPlistValue &m : *members->arrayValue()) {
    if (!m.stringValue()) continue;
    std::u16string s = ZvPlistUTF16(*m.stringValue());
    // An empty entry would count as the beginning of any key.
    if (s.empty() || s[0] == u'\n') continue;
    if (s == key) return GWCharacter::characterWithString(s, font.get(), false);
    if (key.compare(0, s.size(), s) == 0 && (!best || s.size() > best->size())) best = s;
  }
  if (!best) return std::nullopt;
  return GWCharacter::characterWithString(*best, font.get(), false);
}

// Accepts a string or a dictionary with "string", and returns true once the emoji is selected
// here. False means that the key was not handled.
bool GWEmojiSearch::searchAndSelect(const ZvPlistValue &key, GlyphwellController *controller) {
  std::u16string text;
  if (const std::string *s = key.stringValue()) {
    text = ZvPlistUTF16(*s);
  } else if (key.dictionaryValue()) {
    if (key.get("glyphInfo") || key.get("GlyphInfo")) return false;
    const ZvPlistValue *s2 = key.get("string");
    if (!s2 || !s2->stringValue()) return false;
    text = ZvPlistUTF16(*s2->stringValue());
  } else {
    if (!key.isNull()) ZvLog(ZvLogError, kTag, "key is invalid class: %d", static_cast<int>(key.type()));
    return false;
  }
  if (text.empty()) return false;
  if (!isSelected()) {
    size_t n = 0;
    CodePointAt(text, 0, &n);
    if (n == text.size()) return false;  // single characters are left to the code search
  }
  // The wanted emoji is already selected, so neither category nor list is disturbed.
  if (auto sel = selectedCharacter(); sel && !sel->isGlyphCharacter() && sel->string() == text) return true;

  std::u16string base = emojiModifierBaseForString(text, nullptr);
  const std::vector<ZvPlistValue> &all = preparedCategories();
  size_t first = 0;
  if (m_categoryTableView && !m_categoryTableView->selectedRowIndexes().empty()) {
    const ZvPlistValue *c = selectedCategory();
    for (size_t i = 0; c && i < all.size(); ++i)
      if (all[i] == *c) first = i;
  }
  std::optional<GWCharacter> found;
  size_t where = 0;
  // Tries the selected category first, then the others in order. With three categories and the
  // second selected, the indexes are 1, 0, 2. This way an emoji listed twice does not move the
  // user to another category.
  for (size_t k = 0; k <= all.size() && !found; ++k) {
    size_t i = k == 0 ? first : k - 1;
    if (k > 0 && i == first) continue;
    if ((found = characterForSearchKey(base, i))) where = i;
  }
  if (!found) return false;
  // The matrix shows the stored tone, so the character to select must carry it as well. A tone in
  // the key itself was removed above and has no influence.
  if (characterIsEmojiModifierBase(found->string()))
    if (auto tone = storedTone(found->string()))
      found = GWCharacter::characterWithString(stringSkinTone(found->string(), tone), found->hasOwnFont() ? found->font().get() : nullptr,
                                               found->isArbitrarilyFont());
  GlyphwellController *c = controller ? controller : glyphwellController();
  if (c) c->selectSearchControllerWithIdentifier(identifier());
  if (!isSelected()) return false;
  // Clears the search text before the row is looked up, as categories() is the list the table
  // shows. The count is set before the selection so that the row exists.
  searchString(std::u16string());
  int64_t row = -1;
  for (size_t i = 0; i < categories().size(); ++i)
    if (categories()[i] == all[where]) row = static_cast<int64_t>(i);
  if (m_categoryTableView) {
    m_categoryTableView->setNumberOfRows(static_cast<int64_t>(categories().size()));
    if (row >= 0) m_categoryTableView->selectRowIndexes({row});
  }
  updateResults();
  if (m_resultMatrixView) {
    m_resultMatrixView->reloadData();
    m_resultMatrixView->selectCharacter(*found);
  }
  selectedCharacterDidChange(false);
  return true;
}

std::string GWEmojiSearch::properCharacterAttributeName(const std::string &name) const {
  return name == kGWCharacterNameAttributeName ? kGWCharacterEmojiNameAttributeName : name;
}

// For panels other than the emoji panel, and for null, the cast fails and the name is returned
// unchanged.
std::string GWProperCharacterAttributeName(const GWSearchController *panel, const std::string &name) {
  if (const auto *emoji = dynamic_cast<const GWEmojiSearch *>(panel)) return emoji->properCharacterAttributeName(name);
  return name;
}
