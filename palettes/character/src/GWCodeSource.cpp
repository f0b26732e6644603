/*
 * Maps the cells of five character charts to characters and searches them in the other direction.
 * The base source keeps a full block list, a shown list filtered by name, and the index of the
 * selected block within the shown one. The Unicode source lays out one selected block at a time
 * and posts a notification when that changes; the other four compute a code from row and column
 * across the whole chart. Searches read the text as a code where its form allows, else convert its
 * first character, and then look for the cell. Fonts come from the font manager at the time of
 * each call, so cells and row counts can change with the default font.
 */
#include "GWCodeSource.h"
#include "GWPanels.h"

#include "GWCategorySearch.h"
#include "GWFontManager.h"
#include "VoFont.h"
#include "VoFontCMapTable.h"
#include "Votra/VoCodeConvertMenKuTen.h"
#include "Votra/VoFileDefaults.h"
#include "ZvBundle.h"
#include "ZvLog.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"
#include "ZvTextEncoding.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ZvUnicode.h"

namespace {

constexpr const char *kTag = "Glyphwell";

// Start of the row of sixteen that holds x: 0x1F5 gives 0x1F0.
uint64_t Floor16(uint64_t x) { return x & ~static_cast<uint64_t>(0xF); }

// The format must consume exactly one long; output beyond 31 characters is cut.
std::string Format(const char *format, long value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }
// Testing single UTF-16 units is enough, as Unicode has no white space outside the BMP. The
// ideographic space U+3000 counts too, so text typed with a Japanese keyboard scans alike.
bool IsWhite(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The result -1 serves as the stop signal in the scanning loops.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// A hexadecimal number after leading white space and an optional "0x"; the position after
// it. Fails without digits or above 32 bits.
bool ScanHex(const std::u16string &s, size_t *pos, uint32_t *value) {
  // Works on a copy of the position. The caller's position and value are written only on success,
  // and the other two scanners treat their position the same way, so scans can be chained with &&.
  size_t i = *pos;
  while (i < s.size() && IsWhite(s[i])) ++i;
  // The prefix is dropped only if a digit follows it. "0x41" gives 0x41, while "0x" alone reads as
  // the number 0 and stops before the x.
  if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X') && i + 2 < s.size() &&
      HexDigit(s[i + 2]) >= 0)
    i += 2;
  uint64_t v = 0;
  size_t start = i;
  for (; i < s.size() && HexDigit(s[i]) >= 0; ++i) {
    v = v * 16 + static_cast<uint64_t>(HexDigit(s[i]));
    // Tested after each digit, so v cannot outgrow its 64 bits however long the text is:
    // "1FFFFFFFF" fails at its ninth digit.
    if (v > 0xFFFFFFFFu) return false;
  }
  if (i == start) return false;
  *pos = i;
  *value = static_cast<uint32_t>(v);
  return true;
}

// A decimal integer after leading white space, with an optional sign.
bool ScanInteger(const std::u16string &s, size_t *pos, int64_t *value) {
  size_t i = *pos;
  while (i < s.size() && IsWhite(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  size_t start = i;
  int64_t v = 0;
  // Large numbers stick at 2147483648 rather than overflow. That is beyond the ranges the callers
  // accept, so they refuse it like any other number that is too big.
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) v = std::min<int64_t>(v * 10 + (s[i] - u'0'), INT32_MAX + 1LL);
  if (i == start) return false;
  *pos = i;
  *value = negative ? -v : v;
  return true;
}

bool ScanText(const std::u16string &s, size_t *pos, std::u16string_view text) {
  size_t i = *pos;
  while (i < s.size() && IsWhite(s[i])) ++i;
  // White space is skipped in front of the text only. At the end of the string the comparison
  // simply fails, since a position equal to the size is allowed.
  if (s.compare(i, text.size(), text.data(), text.size()) != 0) return false;
  *pos = i + text.size();
  return true;
}

// An unpaired surrogate is returned as it stands, and empty text gives 0.
uint32_t FirstCodePoint(const std::u16string &s) {
  if (s.size() >= 2 && ZvIsHighSurrogate(s[0]) && ZvIsLowSurrogate(s[1]))
    return ZvSurrogatePair(static_cast<uint32_t>(s[0]), s[1]);
  return s.empty() ? 0 : s[0];
}

std::u16string FirstComposed(const std::u16string &s) {
  std::vector<std::u16string> c = GWComposedCharacters(s);
  return c.empty() ? std::u16string() : c.front();
}

// The radicals lie in the BMP, so the first UTF-16 unit decides.
bool IsKangxiRadical(const std::u16string &s) { return !s.empty() && s[0] >= 0x2F00 && s[0] <= 0x2FDF; }

// Makes matching blind to case and to compatibility forms, so full-width "ＬＡＴＩＮ" meets "Latin". If
// ICU reports an error the text comes back unfolded, and matching then needs the same spelling.
std::u16string FoldForMatch(const std::u16string &s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2 *n = icu::Normalizer2::getNFKCCasefoldInstance(status);
  icu::UnicodeString u(reinterpret_cast<const UChar *>(s.data()), static_cast<int32_t>(s.size()));
  if (U_FAILURE(status)) return s;
  icu::UnicodeString out = n->normalize(u, status);
  if (U_FAILURE(status)) return s;
  return std::u16string(reinterpret_cast<const char16_t *>(out.getBuffer()), static_cast<size_t>(out.length()));
}

std::optional<std::string> &BlocksPathOverride() {
  // A static inside the function is made on first use, so it is ready even for code that runs
  // during start-up.
  static std::optional<std::string> path;
  return path;
}

ZvMacJapaneseVariant VariantOf(uint32_t encoding) {
  // The variant sits above the low sixteen bits of the encoding: 0x00030001 gives 3 and picks the
  // PostScript screen variant, while plain 1 gives 0 and the standard one.
  return ((encoding >> 16) & 0x3FF) == 3 ? ZvMacJapanesePostScriptScrnVariant : ZvMacJapaneseStandardVariant;
}

std::u16string Utf16(const std::string &s) { return ZvPlistUTF16(s); }

}  // namespace

// ---- helpers

std::shared_ptr<ZvBundle> GWPaletteBundle() {
  // Found once for the class's bundle and the data folder's setting: finding it reads the
  // file system (the executable's path, the bundle's files), and the palette asks for it
  // for every text it shows. Holding it also keeps its string tables read.
  static std::mutex lock;
  static std::shared_ptr<ZvBundle> found, foundFor;
  static std::string foundSetting;
  std::shared_ptr<ZvBundle> b = ZvBundle::bundleForClass(typeid(GWCodeSource));
  const char *setting = std::getenv("ZORIVANE2_DATA_DIR");
  {
    // The lock covers only the comparison and, further down, the store. Two threads may both do
    // the search; the later store then wins.
    std::lock_guard<std::mutex> guard(lock);
    // The kept bundle counts only while the class's bundle and the setting are those it was found
    // for. An unset variable and an empty one are treated alike.
    if (found && foundFor == b && foundSetting == (setting ? setting : "")) return found;
  }
  std::shared_ptr<ZvBundle> result = b;
  // The class's bundle is used only if it holds the Panels list. Otherwise the palette in the data
  // folder is tried, and the class's bundle remains the answer if that one cannot be opened.
  if (!b || b->pathForResource("Panels", "plist").empty()) {
    std::shared_ptr<ZvBundle> data =
        ZvBundle::bundleWithPath(VoFileDefaults::standardDataPath() + "/Tilehost/PlugIns/Glyphwell.palette");
    if (data) result = data;
  }
  // A failed search is not kept, so the next call tries again.
  if (result) {
    std::lock_guard<std::mutex> guard(lock);
    found = result;
    foundFor = b;
    foundSetting = setting ? setting : "";
  }
  return result;
}

// Finds the text that leads to a glyph, preferring an ordinary character to a Kangxi radical. Many
// fonts use one glyph for both, as for U+2F00 and U+4E00.
std::u16string GWTextForGlyph(CTFontRef font, uint16_t glyph, int step) {
  std::unique_ptr<VoFontCMapTable> cmap = VoFontCMapTable::CMapTableForFont(font);
  if (!cmap) return std::u16string();
  std::u16string first = cmap->stringForGlyph(glyph, 0, 0);
  if (first.empty() || !IsKangxiRadical(first)) return first;
  // Walks the glyph's further texts until one is no radical. The walk ends at the first empty
  // text, when the radical itself is returned. The step must be positive, or the loop would not
  // advance.
  for (CFIndex i = step;; i += step) {
    std::u16string t = cmap->stringForGlyph(glyph, i, 0);
    if (t.empty()) return first;
    if (!IsKangxiRadical(t)) return t;
  }
}

uint16_t GWFirstGlyphOfText(CTFontRef font, const std::u16string &text) {
  std::u16string first = FirstComposed(text);
  if (!font || first.empty()) return 0;
  std::vector<CGGlyph> glyphs(first.size(), 0);
  uint32_t n = VoCTFontGetGlyphsForCharacters(font, reinterpret_cast<const UniChar *>(first.data()), glyphs.data(),
                                              static_cast<uint32_t>(first.size()));
  // Every UTF-16 unit of the first composed character must be accounted for, else the answer is 0.
  // Callers read 0 as "not found", which also covers a missing font and empty text.
  return n == first.size() ? glyphs[0] : 0;
}

// ---- blocks

int GWBlockDescriptor::compare(const GWBlockDescriptor &other) const {
  // Only the starting code counts, so two blocks of different length with the same start compare
  // as equal.
  if (this == &other || m_range.location == other.m_range.location) return 0;
  return m_range.location < other.m_range.location ? -1 : 1;
}

std::u16string GWBlockDescriptor::localizedName() const {
  std::shared_ptr<ZvBundle> b = GWPaletteBundle();
  if (!b) return m_name;
  std::string key = ZvPlistUTF8(m_name);
  return Utf16(b->localizedStringForKey(key, key, "Code"));
}

// Takes out white space only, so "Basic Latin" becomes "BasicLatin"; case is left for
// FoldForMatch. No text stays no text and does not turn into an empty string.
std::optional<std::u16string> GWBlockDescriptor::normalizeForName(const std::optional<std::u16string> &text) {
  if (!text) return std::nullopt;
  std::u16string out;
  for (char16_t c : *text)
    if (!IsWhite(c)) out += c;
  return out;
}

bool GWBlockPredicate::evaluate(const GWBlockDescriptor *block) const {
  if (!block) return false;
  std::u16string needle = FoldForMatch(m_text);
  // An empty name lets each block pass.
  if (needle.empty()) return true;
  // Either name may match, so a block can be found by its own name or by the one shown in the
  // user's language.
  return FoldForMatch(block->normalizedName()).find(needle) != std::u16string::npos ||
         FoldForMatch(block->normalizedLocalizedName()).find(needle) != std::u16string::npos;
}

// ---- base source

void GWCodeSource::refilter() {
  if (!m_allBlocks) return;
  // Must be read before setBlocks, since the index refers to the list that is about to be
  // replaced.
  GWBlock selected = blockAtIndex(m_selectedBlockIndex);
  std::vector<GWBlock> shown;
  for (const GWBlock &b : *m_allBlocks)
    if (!m_groupPredicate || m_groupPredicate->evaluate(b.get())) shown.push_back(b);
  setBlocks(std::move(shown));
  int64_t found = -1;
  for (size_t i = 0; selected && i < m_blocks->size(); ++i)
    if ((*m_blocks)[i]->isEqual(*selected)) {
      found = static_cast<int64_t>(i);
      break;
    }
  // Passes -1 if the filter removed the block; the base method ignores that value.
  selectBlockAtIndex(found);
}

// Passing no list at all is how a chart says it has no blocks; refilter then does nothing.
void GWCodeSource::setAllBlocks(std::optional<std::vector<GWBlock>> all) {
  m_allBlocks = std::move(all);
  refilter();
}

void GWCodeSource::setGroupPredicate(std::optional<GWBlockPredicate> predicate) {
  m_groupPredicate = std::move(predicate);
  refilter();
}

void GWCodeSource::selectBlockAtIndex(int64_t index) {
  // An index outside the shown list is ignored rather than moved to the nearest one, so the
  // earlier selection number stays.
  if (!m_blocks || index < 0 || index >= static_cast<int64_t>(m_blocks->size())) return;
  m_selectedBlockIndex = index;
}

GWBlock GWCodeSource::blockAtIndex(int64_t index) const {
  // Gives a null block for any index outside the list, so callers can pass a selection index
  // unchecked and test the result.
  if (!m_blocks || index < 0 || index >= static_cast<int64_t>(m_blocks->size())) return nullptr;
  return (*m_blocks)[static_cast<size_t>(index)];
}

int64_t GWCodeSource::blockIndexForRow(int64_t row) const {
  if (!m_blocks || row < 0) return -1;
  for (size_t i = 0; i < m_blocks->size(); ++i) {
    const GWBlock &b = (*m_blocks)[i];
    // Blocks without a layout have no rows to compare and are passed over.
    if (b->isLaidOut() && b->rowRange().contains(static_cast<uint64_t>(row))) return static_cast<int64_t>(i);
  }
  return -1;
}

int64_t GWCodeSource::blockIndexForName(const std::u16string &text) const {
  if (!m_blocks) return -1;
  GWBlockPredicate p = GWBlockPredicate::predicateForName(text);
  for (size_t i = 0; i < m_blocks->size(); ++i)
    if (p.evaluate((*m_blocks)[i].get())) return static_cast<int64_t>(i);
  return -1;
}

int64_t GWCodeSource::rowForBlock(const GWBlock &block) const {
  if (!block || !m_blocks) return -1;
  // Accepts an equal block as well as the same object, so a block taken from another list can
  // still be found.
  for (size_t i = 0; i < m_blocks->size(); ++i)
    if ((*m_blocks)[i] == block || (*m_blocks)[i]->isEqual(*block)) return rowForBlockAtIndex(static_cast<int64_t>(i));
  return -1;
}

int64_t GWCodeSource::rowForBlockAtIndex(int64_t index) const {
  GWBlock b = blockAtIndex(index);
  if (!b || !b->isLaidOut()) return -1;
  return static_cast<int64_t>(b->rowRange().location);
}

bool GWCodeSource::searchString(const std::u16string &text, int64_t *blockIndex, int64_t *row, int64_t *column) {
  // For sources that do not deal in blocks: the block index is reported as -1 and the search
  // itself is left to the version without it.
  if (blockIndex) *blockIndex = -1;
  return searchString(text, row, column);
}

bool GWCodeSource::searchCharacter(const GWCharacter *character, int64_t *row, int64_t *column) {
  // A glyph character stands for a glyph number, not a code, so the search by text does not apply;
  // the glyph-based sources replace this method.
  if (!character || character->isGlyphCharacter()) return false;
  return searchString(character->string(), row, column);
}

bool GWCodeSource::searchCharacter(const GWCharacter *character, int64_t *blockIndex, int64_t *row, int64_t *column) {
  if (blockIndex) *blockIndex = -1;
  return searchCharacter(character, row, column);
}

void GWCodeSource::noteDidChangeCharacters() {
  // The source sends itself as the object, which lets each panel pick out its own.
  ZvNotificationCenter::defaultCenter().post(kGWCodeSourceDidChangeCharactersNotification, this);
}

// ---- Unicode

void GWUnicodeSource::setBlocksPath(std::optional<std::string> path) { BlocksPathOverride() = std::move(path); }

// Reads lines such as "0370..03FF; Greek and Coptic", which gives the start 0x370 and the length
// 0x90. Comments, blank lines and lines of any other shape are skipped without an error.
std::vector<GWBlock> GWUnicodeSource::blocksOfText(const std::string &text8) {
  std::vector<GWBlock> out;
  std::u16string text = Utf16(text8);
  size_t start = 0;
  while (start < text.size()) {
    // Either line-end character ends a line, so a CR LF pair yields one extra empty line, which is
    // skipped below.
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == u'#') continue;
    size_t i = 0;
    uint32_t first = 0, last = 0;
    if (!ScanHex(line, &i, &first) || !ScanText(line, &i, u"..") || !ScanHex(line, &i, &last) ||
        !ScanText(line, &i, u"; "))
      continue;
    while (i < line.size() && IsSpace(line[i])) ++i;
    // The name runs up to the first control character or the end of the line.
    size_t nameEnd = i;
    while (nameEnd < line.size() && line[nameEnd] >= 0x20 && line[nameEnd] != 0x7F) ++nameEnd;
    if (nameEnd == i || last < first) continue;
    // Widened to 64 bits before adding 1, so a range reaching 0xFFFFFFFF does not wrap to length
    // 0.
    out.push_back(GWBlockDescriptor::blockDescriptorWithName(line.substr(i, nameEnd - i), {first, uint64_t(last) - first + 1}));
  }
  // A stable sort keeps blocks with the same start in the order of the text.
  std::stable_sort(out.begin(), out.end(), [](const GWBlock &a, const GWBlock &b) { return a->compare(*b) < 0; });
  return out;
}

std::vector<GWBlock> GWUnicodeSource::unicodeBlocks() {
  std::string path;
  if (BlocksPathOverride()) {
    path = *BlocksPathOverride();
  } else if (std::shared_ptr<ZvBundle> b = GWPaletteBundle()) {
    path = b->pathForResource("Blocks", "txt");
  }
  std::vector<GWBlock> list;
  if (!path.empty()) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // An unreadable file leaves the list empty; the plane entries below are added all the same, so
    // the chart still has something to show.
    if (in) list = blocksOfText(ss.str());
  }
  std::vector<GWBlock> out;
  for (auto [name, location] : {std::pair<const char16_t *, uint64_t>{u"BMP", 0x0}, {u"Plane-1", 0x10000}, {u"Plane-2", 0x20000}}) {
    GWBlock b = GWBlockDescriptor::blockDescriptorWithName(name, {location, 0xFFFF});
    // Marks the planes as a last resort for searches: they overlap the named blocks, which are to
    // be preferred.
    b->setSkipsSearch(true);
    out.push_back(b);
  }
  // The planes come first, outside the sorted part, so row 0 of the unfiltered list is "BMP".
  out.insert(out.end(), list.begin(), list.end());
  return out;
}

GWUnicodeSource::GWUnicodeSource() { setAllBlocks(unicodeBlocks()); }

// Gives each block its own row numbers from 0, because the grid shows a single block at a time.
void GWUnicodeSource::setBlocks(std::optional<std::vector<GWBlock>> blocks) {
  GWCodeSource::setBlocks(std::move(blocks));
  if (m_blocks)
    for (const GWBlock &b : *m_blocks) {
      const GWRange &r = b->range();
      // Counts from the start of the first row of sixteen, not from the block's own start. A block
      // at 0x1F5 of length 0x20 ends before 0x215; from 0x1F0 that is 37 cells, so (37 + 15) / 16
      // gives 3 rows.
      uint64_t span = r.location + r.length - Floor16(r.location);
      b->setRowRange({0, (span + 15) / 16});
      b->setHasTitleRow(false);
    }
  // Comes last, as the count is taken from the row ranges just set.
  updateNumberOfRows();
}

void GWUnicodeSource::updateNumberOfRows() {
  GWBlock b = blockAtIndex(m_selectedBlockIndex);
  // Without a selected block the grid has no rows.
  m_numOfRows = b ? b->rowRange().length : 0;
}

void GWUnicodeSource::selectBlockAtIndex(int64_t index) {
  // This test also ends a loop: the notification makes the panel select a cell, which can lead
  // back here with the same index.
  if (index == m_selectedBlockIndex) return;
  GWCodeSource::selectBlockAtIndex(index);
  // The new row count must be in place before the notification, because listeners reload from it
  // at once.
  updateNumberOfRows();
  noteDidChangeCharacters();
}

// Turns a cell of the selected block into a code point. 0 means "no cell", so callers that must
// tell it from U+0000 check the row themselves.
uint32_t GWUnicodeSource::unicharScalarValueForRow(int64_t row, int64_t column, bool *isGroup, GWBlock *block) const {
  if (isGroup) *isGroup = false;
  GWBlock b = blockAtIndex(m_selectedBlockIndex);
  if (row < 0 || column < 0 || column >= 16 || static_cast<uint64_t>(row) >= m_numOfRows || !b || !b->isLaidOut() ||
      !b->rowRange().contains(static_cast<uint64_t>(row)))
    return 0;
  if (block) *block = b;
  // In a block at 0x3040, row 2 and column 3 give 0x3040 + 32 + 3 = 0x3063. If a block starts in
  // the middle of a row, the cells before it hold the codes that precede the block.
  return static_cast<uint32_t>(Floor16(b->range().location) + 16 * (static_cast<uint64_t>(row) - b->rowRange().location) +
                               static_cast<uint64_t>(column));
}

std::optional<GWCharacter> GWUnicodeSource::characterForRow(int64_t row, int64_t column) const {
  uint32_t c = unicharScalarValueForRow(row, column, nullptr, nullptr);
  // Leaves the cell of U+0000 empty along with those outside the block.
  if (c == 0) return std::nullopt;
  return GWCharacter::characterWithUTF32(c, GWFontManager::defaultFont().get(), true);
}

std::optional<std::string> GWUnicodeSource::labelForRow(int64_t row) const {
  GWBlock b = blockAtIndex(m_selectedBlockIndex);
  // Checked here because the lookup answers 0 both for a bad row and for the row that really
  // starts at 0000.
  if (!b || row < 0 || static_cast<uint64_t>(row) >= m_numOfRows) return std::nullopt;
  uint32_t c = unicharScalarValueForRow(row, 0, nullptr, nullptr);
  return Format("%04lX", static_cast<long>(c));
}

std::optional<std::string> GWUnicodeSource::labelForColumn(int64_t column) const { return Format("%lX", static_cast<long>(column)); }

// Searches the shown blocks for the code, taking a named block over a plane. U+3042 is first noted
// in "BMP" at row 772, column 2; a later block starting at 0x3040 then replaces that with row 0,
// column 2. The plane's position stands only if no named block has the code.
bool GWUnicodeSource::searchCodePoint(uint32_t cp, int64_t *blockIndex, int64_t *row, int64_t *column) const {
  if (!m_blocks) return false;
  bool recorded = false;
  for (size_t i = 0; i < m_blocks->size(); ++i) {
    const GWBlock &b = (*m_blocks)[i];
    if (!b->range().contains(cp)) continue;
    // Once one plane has been noted, later ones cannot replace it.
    if (b->isSkipsSearch() && recorded) continue;
    uint64_t rowLocation = b->isLaidOut() ? b->rowRange().location : 0;
    int64_t r = static_cast<int64_t>(rowLocation + (cp - Floor16(b->range().location)) / 16) + (b->hasTitleRow() ? 1 : 0);
    if (row) *row = r;
    if (column) *column = cp % 16;
    if (blockIndex) *blockIndex = static_cast<int64_t>(i);
    if (!b->isSkipsSearch()) return true;
    recorded = true;
  }
  return recorded;
}

bool GWUnicodeSource::searchString(const std::u16string &text, int64_t *blockIndex, int64_t *row, int64_t *column) {
  if (text.empty()) return false;
  uint32_t cp = 0;
  size_t pos = 0;
  // Read as hexadecimal only with at least four units and nothing left over: "3042" means U+3042,
  // while "304" looks for the character "3". A word like "face" therefore counts as a code.
  if (!(text.size() > 3 && ScanHex(text, &pos, &cp) && pos == text.size())) cp = FirstCodePoint(text);
  return searchCodePoint(cp, blockIndex, row, column);
}

bool GWUnicodeSource::searchString(const std::u16string &text, int64_t *row, int64_t *column) {
  int64_t b = -1, r = -1, c = -1;
  // Row numbers are relative to a block, so a hit in a block other than the selected one would
  // point at the wrong cell and counts as a miss. The outputs are then left alone.
  if (!searchString(text, &b, &r, &c) || b != m_selectedBlockIndex) return false;
  *row = r;
  *column = c;
  return true;
}

bool GWUnicodeSource::searchCharacter(const GWCharacter *character, int64_t *blockIndex, int64_t *row, int64_t *column) {
  // Cleared first, so a miss leaves -1 rather than an old position.
  if (row) *row = -1;
  if (column) *column = -1;
  if (!character || character->isGlyphCharacter()) return false;
  return searchCodePoint(character->utf32(), blockIndex, row, column);
}

bool GWUnicodeSource::searchCharacter(const GWCharacter *character, int64_t *row, int64_t *column) {
  int64_t b = -1, r = -1, c = -1;
  if (!searchCharacter(character, &b, &r, &c) || b != m_selectedBlockIndex) return false;
  *row = r;
  *column = c;
  return true;
}

int64_t GWUnicodeSource::blockIndexForCharacter(const GWCharacter *character) const {
  if (!character || character->isGlyphCharacter() || !m_blocks) return -1;
  uint32_t cp = character->utf32();
  int64_t pseudo = -1;
  for (size_t i = 0; i < m_blocks->size(); ++i) {
    const GWBlock &b = (*m_blocks)[i];
    if (!b->range().contains(cp)) continue;
    if (!b->isSkipsSearch()) return static_cast<int64_t>(i);
    // Notes the first plane that holds the code and keeps looking for a named block.
    if (pseudo < 0) pseudo = static_cast<int64_t>(i);
  }
  return pseudo;
}

int64_t GWUnicodeSource::rowForBlock(const GWBlock &block) const {
  // Needs only the block's own layout; unlike the base method it does not ask whether the block is
  // in the shown list.
  if (!block || !block->isLaidOut()) return -1;
  return static_cast<int64_t>(block->rowRange().location);
}

std::optional<GWCharacter> GWUnicodeSource::firstCharacterForBlockAtIndex(int64_t index) const {
  GWBlock b = blockAtIndex(index);
  // Only the selected block can be asked, since characterForRow reads its cells from that one.
  if (!b || !b->isLaidOut() || index != m_selectedBlockIndex) return std::nullopt;
  for (uint64_t r = b->rowRange().location; r < b->rowRange().location + b->rowRange().length; ++r) {
    if (isGroupRow(static_cast<int64_t>(r))) continue;
    for (int64_t c = 0; c < 16; ++c)
      if (auto ch = characterForRow(static_cast<int64_t>(r), c)) return ch;
  }
  return std::nullopt;
}

// ---- JIS X 0213

const uint8_t GWJISX0213Source::sKuOf2ndPlane[26] = {1,  3,  4,  5,  8,  12, 13, 14, 15, 78, 79, 80, 81,
                                                     82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94};

// Ten cells to a row and ten rows to a ku: the first 94 ku fill rows 0 to 939. Row 37, column 4 is
// men 1, ku 4, ten 74. Rows from 940 on belong to men 2, whose ku comes from the table; row 955,
// column 2 takes the table's second entry and ten 52. A ku of 0 means there is no code.
VoMenKuTen GWJISX0213Source::menKuTenForRow(int64_t row, int64_t column) const {
  VoMenKuTen m{0, 0, 0};
  if (row < 0 || column < 0) return m;
  uint8_t ten = static_cast<uint8_t>(column + 10 * (row % 10));
  if (row < 940) {
    m.men = 1;
    m.ku = static_cast<uint8_t>(row / 10 + 1);
    m.ten = ten;
  } else {
    m.men = 2;
    int64_t index = (row - 940) / 10;
    // Keeps the index within the 26 entries of the table; from row 1200 on, ku and ten stay 0.
    if (index <= 25) {
      m.ku = sKuOf2ndPlane[index];
      m.ten = ten;
    }
  }
  return m;
}

std::optional<GWCharacter> GWJISX0213Source::characterForRow(int64_t row, int64_t column) const {
  VoMenKuTen m = menKuTenForRow(row, column);
  // The first cell of each ku has ten 0, which is no code, and so stays empty.
  if ((m.men != 1 && m.men != 2) || m.ku == 0 || m.ten == 0) return std::nullopt;
  // Room for several units, as some JIS X 0213 codes become a surrogate pair or a character with a
  // combining mark.
  uint16_t buffer[16];
  size_t n = VoCodeConvertMenKutenToUnicode(m.men, m.ku, m.ten, buffer, 16, 0);
  if (n == 0) return std::nullopt;
  return GWCharacter::characterWithString(std::u16string(reinterpret_cast<const char16_t *>(buffer), n),
                                          GWFontManager::defaultFont().get(), true);
}

std::optional<std::string> GWJISX0213Source::labelForRow(int64_t row) const {
  VoMenKuTen m = menKuTenForRow(row, 0);
  char buf[32];
  // Names the row by its column 0: row 37 is labelled "1-04-70".
  std::snprintf(buf, sizeof buf, "%d-%02d-%02d", m.men, m.ku, m.ten);
  return std::string(buf);
}

std::optional<std::string> GWJISX0213Source::labelForColumn(int64_t column) const { return Format("%ld", static_cast<long>(column)); }

bool GWJISX0213Source::searchString(const std::u16string &text, int64_t *row, int64_t *column) {
  if (text.empty()) return false;
  VoMenKuTen code{0, 0, 0};
  size_t pos = 0;
  int64_t men = 0, ku = 0, ten = 0;
  // Tries the written form first, such as "1-4-74"; spaces around the parts are accepted. Each
  // hyphen is taken before the next number is scanned, so it is not mistaken for a minus sign.
  if (ScanInteger(text, &pos, &men) && ScanText(text, &pos, u"-") && ScanInteger(text, &pos, &ku) &&
      ScanText(text, &pos, u"-") && ScanInteger(text, &pos, &ten)) {
    // Each part must fit the byte it names: "1-300-01" is no code.
    if (men < 0 || men > 255 || ku < 0 || ku > 255 || ten < 0 || ten > 255) return false;
    code = {static_cast<uint8_t>(men), static_cast<uint8_t>(ku), static_cast<uint8_t>(ten)};
  } else {
    std::u16string first = FirstComposed(text);
    uint32_t consumed = 0;
    uint16_t sjis = VoCodeConvertUnicodeToSJIS(reinterpret_cast<const uint16_t *>(first.data()), first.size(),
                                               kVoCodeConvertSJISX0213, &consumed);
    // Single-byte codes have no place in the men-ku-ten table, so ASCII text is not found here.
    if (sjis <= 0xFF) return false;
    // A failed conversion is set to men 0, which the test below turns away.
    if (!VoCodeConvertSJISX0213ToMenKuTen(sjis, &code)) code = {0, 0, 0};
    ZvLog(ZvLogInfo, kTag, "sjis = %X, menkuten = (%d-%d-%d)", sjis, code.men, code.ku, code.ten);
  }
  if (code.men == 0 || code.men > 2) return false;
  // Compares against each row's first cell, so the order of the second plane needs no table for
  // the way back. For 1-4-74, ku 4 and tens digit 7 match row 37, and the last digit gives column
  // 4.
  for (int64_t r = 0; r < static_cast<int64_t>(numberOfRows()); ++r) {
    VoMenKuTen m = menKuTenForRow(r, 0);
    if (m.men == code.men && m.ku == code.ku && m.ten / 10 == code.ten / 10) {
      *row = r;
      *column = code.ten % 10;
      return true;
    }
  }
  return false;
}

// ---- MacJapanese

uint16_t GWMacJapaneseSource::codeForRow(int64_t r, int64_t c) const {
  // The result 0 means "no cell". Rows 0 to 15 are the single bytes. After them each lead byte
  // takes 12 rows with trail bytes 0x40 to 0xFF: rows 16 to 387 for leads 0x81 to 0x9F, and rows
  // 388 to 735 for 0xE0 to 0xFC. Row 40, column 2 gives lead 0x81 + 2 and trail 0x42, so 0x8342.
  if (r < 0 || c < 0 || c > 15) return 0;
  if (r < 16) return static_cast<uint16_t>(16 * r + c);
  if (r < 388) {
    uint16_t lead = static_cast<uint16_t>(0x81 + (r - 16) / 12);
    uint16_t trail = static_cast<uint16_t>(0x40 + 16 * ((r - 16) % 12) + c);
    return static_cast<uint16_t>(lead * 256 + trail);
  }
  if (r < 736) {
    uint16_t lead = static_cast<uint16_t>(0xE0 + (r - 388) / 12);
    uint16_t trail = static_cast<uint16_t>(0x40 + 16 * ((r - 388) % 12) + c);
    return static_cast<uint16_t>(lead * 256 + trail);
  }
  return 0;
}

void GWMacJapaneseSource::setFont(CTFontRef font) {
  CFStringEncoding e = VoCTFontGetStringEncoding(font);
  // Only an encoding whose low half is 1, MacJapanese, is kept, together with the variant bits
  // that VariantOf reads. Any other font gets plain 1 and so the standard variant.
  m_encoding = e != kCFStringEncodingInvalidId && (e & 0xFFFF) == 1 ? e : 1;
}

std::optional<GWCharacter> GWMacJapaneseSource::characterForRow(int64_t row, int64_t column) const {
  uint16_t code = codeForRow(row, column);
  if (code == 0) return std::nullopt;
  // An exception while making the character is logged and leaves one empty cell instead of
  // stopping the drawing of the whole grid.
  try {
    uint8_t bytes[2];
    size_t n = 0;
    if (code < 256) {
      bytes[n++] = static_cast<uint8_t>(code);
    } else {
      bytes[n++] = static_cast<uint8_t>(code >> 8);
      bytes[n++] = static_cast<uint8_t>(code & 0xFF);
    }
    uint16_t out[16];
    size_t read = 0, written = 0;
    // The conversion must use up all the bytes. Otherwise a pair that is no character could show
    // up as whatever its first byte stands for.
    if (ZvConvertMacJapaneseToUnicode(VariantOf(m_encoding), bytes, n, out, 16, &read, &written) != ZvTECNoErr ||
        written == 0 || read != n)
      return std::nullopt;
    return GWCharacter::characterWithString(std::u16string(reinterpret_cast<const char16_t *>(out), written), nullptr, true);
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, kTag, "-[GWCharacter characterForRow:column:]%s", e.what());
    return std::nullopt;
  }
}

std::optional<std::string> GWMacJapaneseSource::labelForRow(int64_t row) const {
  return Format("%04lX", static_cast<long>(codeForRow(row, 0)));
}

std::optional<std::string> GWMacJapaneseSource::labelForColumn(int64_t column) const { return Format("%lX", static_cast<long>(column)); }

bool GWMacJapaneseSource::searchString(const std::u16string &text, int64_t *row, int64_t *column) {
  if (text.empty()) return false;
  uint32_t code = 0;
  size_t pos = 0;
  uint32_t hex = 0;
  // Two units are enough here, and text after the number is ignored: "8342" means code 0x8342,
  // "ab" means 0xAB. A single "A" goes through the conversion below and also ends as a code, 0x41.
  if (text.size() >= 2 && ScanHex(text, &pos, &hex) && hex >= 1 && hex <= 0xFFFE) {
    code = hex;
  } else {
    std::u16string first = FirstComposed(text);
    uint8_t bytes[2];
    size_t read = 0, written = 0;
    ZvConvertUnicodeToMacJapanese(VariantOf(m_encoding), reinterpret_cast<const uint16_t *>(first.data()), first.size(),
                                  bytes, 2, &read, &written);
    // The number of bytes written decides, not the returned status: two make a lead and trail
    // pair, one stands alone, none means the character is not in this encoding.
    if (written == 2) code = bytes[0] * 256u + bytes[1];
    else if (written == 1) code = bytes[0];
    else return false;
  }
  for (int64_t r = 0; r < 736; ++r)
    if (codeForRow(r, 0) == (code & ~0xFu)) {
      *row = r;
      *column = code & 0xF;
      return true;
    }
  return false;
}

// ---- Adobe-Japan1

uint64_t GWAdobeJapan1Source::numberOfRows() const {
  GWFont font = GWFontManager::defaultFont();
  if (!VoCTFontIsAdobeJapan1(font.get())) return 0;
  // Rounds up, so 23 CIDs take 3 rows. A font that is not Adobe-Japan1 has none.
  return (VoCTFontGetCIDCount(font.get()) + 9u) / 10u;
}

// Goes from CID to glyph to text, falling back to a character known only by its CID when no text
// leads to the glyph.
std::optional<GWCharacter> GWAdobeJapan1Source::characterForRow(int64_t row, int64_t column) const {
  if (row < 0 || column < 0 || column >= 10) return std::nullopt;
  uint16_t cid = cidForRow(row, column);
  GWFont font = GWFontManager::defaultFont();
  if (!VoCTFontHasCharacterIdentifier(font.get(), cid, kCTCharacterCollectionAdobeJapan1)) return std::nullopt;
  CGGlyph glyph = VoCTFontGetGIDFromCID(font.get(), cid);
  // Glyph 0 is the font's "missing" shape and 0xFFFF is no glyph, so neither fills a cell.
  if (glyph == 0 || glyph == 0xFFFF) return std::nullopt;
  // Made only to learn whether it can be made, then released at once; the answer decides if the
  // lookup of a related character is tried below.
  ZvCFRef<CTFontRef> relations(VoCTFontCreateFontForRelations(nullptr, 0));
  bool haveRelations = static_cast<bool>(relations);
  relations = ZvCFRef<CTFontRef>();
  std::u16string text = GWTextForGlyph(font.get(), glyph, 1);
  if (!text.empty()) {
    GWCharacter c = GWCharacter::characterWithString(text, font.get(), true);
    // Text with a variation selector is turned into a glyph character, which ties the cell to its
    // CID.
    if (c.varSelector()) c.changeToGlyphCharacter(cid, kCTCharacterCollectionAdobeJapan1);
    return c;
  }
  std::u16string base;
  if (haveRelations) {
    ZvCFRef<CFStringRef> s(VoCTFontCopyRelationUnicodeForGlyph(font.get(), glyph));
    if (s) base = ZvCFStringGetUTF16(s.get());
  }
  // The base text may be empty here; the CID and its collection identify the glyph on their own.
  return GWCharacter::characterWithCharacterIdentifier(cid, kCTCharacterCollectionAdobeJapan1, base, font.get());
}

std::optional<std::string> GWAdobeJapan1Source::labelForRow(int64_t row) const {
  // Cut to 16 bits, the width cidForRow's result is kept in; row 63 is labelled 630.
  return Format("%ld", static_cast<long>(static_cast<uint16_t>(row * 10)));
}

std::optional<std::string> GWAdobeJapan1Source::labelForColumn(int64_t column) const { return Format("%ld", static_cast<long>(column)); }

namespace {

// The number a text names (an integer at its start), else the glyph of the text (quotes
// around it dropped) laid out in the font; 0 for none.
uint32_t NumberOrGlyphOfText(std::u16string text, CTFontRef font, bool toCID) {
  size_t pos = 0;
  int64_t value = 0;
  // A leading number decides, even with text after it. One outside 16 bits gives 0, "not found",
  // and is not tried as text.
  if (ScanInteger(text, &pos, &value)) return value >= 0 && value <= 0xFFFF ? static_cast<uint32_t>(value) : 0;
  // Quotes are the way to search for a digit itself: 5 is number five, while '5' is the glyph of
  // the character. The length test makes sure something is left between them.
  if (text.size() > 2 && ((text.front() == u'"' && text.back() == u'"') || (text.front() == u'\'' && text.back() == u'\'')))
    text = text.substr(1, text.size() - 2);
  uint16_t glyph = GWFirstGlyphOfText(font, text);
  if (glyph == 0) return 0;
  return toCID ? VoCTFontGetCIDFromGID(font, glyph) : glyph;
}

}  // namespace

bool GWAdobeJapan1Source::searchString(const std::u16string &text, int64_t *row, int64_t *column) {
  if (text.empty()) return false;
  GWFont font = GWFontManager::defaultFont();
  uint32_t cid = NumberOrGlyphOfText(text, font.get(), true);
  if (cid == 0) return false;
  int64_t r = cid / 10, c = cid % 10;
  // A number can be in range and still have no glyph in this font, so the cell is tried before a
  // position is reported. CID 633 would be row 63, column 3.
  if (!characterForRow(r, c)) return false;
  *row = r;
  *column = c;
  return true;
}

bool GWAdobeJapan1Source::searchCharacter(const GWCharacter *character, int64_t *row, int64_t *column) {
  if (!character) return false;
  if (character->isGlyphCharacter()) {
    uint64_t cid = 0;
    // A CID of this collection is used as it is. Collection 0 holds a plain glyph number, which
    // the default font turns into a CID if it is an Adobe-Japan1 font. Numbers of other
    // collections mean nothing here.
    if (character->collection() == kCTCharacterCollectionAdobeJapan1) {
      cid = character->characterIdentifier();
    } else if (character->collection() == 0) {
      GWFont font = GWFontManager::defaultFont();
      if (!VoCTFontIsAdobeJapan1(font.get())) return false;
      cid = VoCTFontGetCIDFromGID(font.get(), static_cast<CGGlyph>(character->characterIdentifier()));
    } else {
      return false;
    }
    if (cid == 0) return false;
    // Passed on as decimal text, so the check that the cell exists stays in one place.
    return searchString(Utf16(std::to_string(cid)), row, column);
  }
  // Quoted, so that the character "5" is not taken for CID 5.
  return searchString(u"'" + character->string() + u"'", row, column);
}

// ---- glyphs

uint64_t GWGlyphSource::numberOfRows() const {
  GWFont font = GWFontManager::defaultFont();
  if (!font) return 0;
  // Rounds up, so a last row that is only partly filled is still shown.
  return (static_cast<uint64_t>(CTFontGetGlyphCount(font.get())) + 9) / 10;
}

std::optional<GWCharacter> GWGlyphSource::characterForRow(int64_t row, int64_t column) const {
  if (row < 0 || column < 0 || column >= 10) return std::nullopt;
  uint32_t g = static_cast<uint16_t>(10 * row + column);
  GWFont font = GWFontManager::defaultFont();
  // Glyph 0, the "missing" shape, is left out, and so are the cells after the last glyph in the
  // final row.
  if (!font || g == 0 || g >= static_cast<uint64_t>(CTFontGetGlyphCount(font.get()))) return std::nullopt;
  // Looks at every second further text, where the Adobe-Japan1 chart looks at each one.
  std::u16string text = GWTextForGlyph(font.get(), static_cast<uint16_t>(g), 2);
  // A glyph that no text leads to is still shown, known by its number alone.
  if (text.empty()) return GWCharacter::characterWithGlyph(g, std::u16string(), font.get());
  GWCharacter c = GWCharacter::characterWithString(text, font.get(), false);
  // Collection 0 marks the number as a glyph number of the font and not a CID.
  if (c.varSelector()) c.changeToGlyphCharacter(g, 0);
  return c;
}

std::optional<std::string> GWGlyphSource::labelForRow(int64_t row) const {
  return Format("%ld", static_cast<long>(static_cast<uint16_t>(row * 10)));
}

std::optional<std::string> GWGlyphSource::labelForColumn(int64_t column) const { return Format("%ld", static_cast<long>(column)); }

bool GWGlyphSource::searchString(const std::u16string &text, int64_t *row, int64_t *column) {
  if (text.empty()) return false;
  GWFont font = GWFontManager::defaultFont();
  // As in the Adobe-Japan1 chart, but the number is a glyph number and needs no conversion to a
  // CID.
  uint32_t g = NumberOrGlyphOfText(text, font.get(), false);
  if (g == 0) return false;
  int64_t r = g / 10, c = g % 10;
  if (!characterForRow(r, c)) return false;
  *row = r;
  *column = c;
  return true;
}

bool GWGlyphSource::searchCharacter(const GWCharacter *character, int64_t *row, int64_t *column) {
  if (!character) return false;
  uint64_t g = 0;
  if (character->isGlyphCharacter()) {
    GWFont font = GWFontManager::defaultFont();
    if (character->collection() != 0) {
      // A CID can be translated only if the default font uses the same collection; otherwise g
      // stays 0.
      if (character->collection() == VoCTFontGetCharacterCollection(font.get()))
        g = VoCTFontGetGIDFromCID(font.get(), static_cast<uint16_t>(character->characterIdentifier()));
    } else if (character->fontName() == GWFontManager::postScriptName(font.get())) {
      // Glyph numbers differ from font to font, so this one counts only when the character's font
      // is the default font.
      g = character->characterIdentifier();
    }
  }
  // Without a usable number the search goes by the character's text, in quotes so that digits are
  // not read as a glyph number. A glyph from another font can still be found this way.
  if (g >= 1 && g <= 0xFFFE) return searchString(Utf16(std::to_string(g)), row, column);
  return searchString(u"'" + character->string() + u"'", row, column);
}
