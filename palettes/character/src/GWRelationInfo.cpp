/*
 * Fills a grid with the characters related to the palette's current one: alternate glyphs from the
 * font tables, then Unicode variation sequences. updateInformation() rebuilds m_relations from
 * nothing, and the grid reads that flat list by row and column. Order matters, because the
 * variations are placed next to base characters the earlier passes may have added. A selection in
 * the grid goes back to the palette, with information updates suppressed around the change.
 */
#include "GWFontManager.h"
#include "GWInfoPanels.h"
#include "GlyphwellController.h"
#include "VoFont.h"
#include "VoFontCMapTable.h"
#include "ZvCFUtil.h"

#include <algorithm>
#include <cmath>

namespace {

CTCharacterCollection CollectionOf(CTFontRef font) { return VoCTFontGetCharacterCollection(font); }

// Two separate font objects count as the same if PostScript name and size agree. A null font
// equals only another null.
bool SameFont(CTFontRef a, CTFontRef b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return GWFontManager::postScriptName(a) == GWFontManager::postScriptName(b) && CTFontGetSize(a) == CTFontGetSize(b);
}

// A null array gives an empty list, and entries that do not convert to a 32-bit integer are
// skipped.
std::vector<uint16_t> GlyphsOf(CFArrayRef array) {
  std::vector<uint16_t> out;
  if (!array) return out;
  for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
    int32_t v = 0;
    if (CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(array, i)), kCFNumberSInt32Type, &v))
      out.push_back(static_cast<uint16_t>(v));
  }
  return out;
}

}  // namespace

// The view is shared and may outlive this panel, while its data source, delegate and double action
// all point back here.
GWRelationInfo::~GWRelationInfo() {
  if (m_matrixView) {
    m_matrixView->setDataSource(nullptr);
    m_matrixView->setDelegate(nullptr);
    m_matrixView->setDoubleAction(nullptr);
  }
}

GlyphwellController *GWRelationInfo::palette() const { return GWGlyphwellControllerForView(m_matrixView.get()); }

void GWRelationInfo::viewDidLoad() {
  GWInfoController::viewDidLoad();
  if (!m_matrixView) return;
  m_matrixView->setFloatsGroupRows(true);
  m_matrixView->setDataSource(this);
  m_matrixView->setDelegate(this);
  GWRelationInfo *self = this;
  m_matrixView->setDoubleAction([self](GWCharacterMatrixView *) {
    if (GlyphwellController *c = self->palette()) c->send();
  });
  if (m_matrixView->characterCell()) m_matrixView->characterCell()->setGlyphInfoColor(ZvColor{1, 0, 0, 1});
}

std::optional<GWCharacter> GWRelationInfo::selectedCharacter() const {
  return m_matrixView ? m_matrixView->selectedCharacter() : std::nullopt;
}

int64_t GWRelationInfo::numberOfColumnsInCharacterMatrixView(GWCharacterMatrixView &view) {
  if (&view != m_matrixView.get()) return 0;
  // Rounds up to whole columns of 64: a width of 200 gives floor(263 / 64) = 4.
  return static_cast<int64_t>(std::floor((view.bounds().width() + 63) / 64));
}

int64_t GWRelationInfo::numberOfRowsInCharacterMatrixView(GWCharacterMatrixView &view) {
  int64_t columns = numberOfColumnsInCharacterMatrixView(view);
  if (columns <= 0) return 0;
  // Rounds up so that a part-filled last row counts: 10 relations in 4 columns make 3 rows.
  return (static_cast<int64_t>(m_relations.size()) + columns - 1) / columns;
}

std::optional<GWCharacter> GWRelationInfo::characterMatrixViewCharacterValue(GWCharacterMatrixView &view, int64_t row, int64_t column) {
  int64_t columns = numberOfColumnsInCharacterMatrixView(view);
  if (columns <= 0 || row < 0 || column < 0 || column >= columns) return std::nullopt;
  // With 4 columns, row 2 and column 1 is index 9; cells past the end of the list stay empty.
  int64_t i = row * columns + column;
  if (i >= static_cast<int64_t>(m_relations.size())) return std::nullopt;
  return m_relations[static_cast<size_t>(i)];
}

void GWRelationInfo::characterMatrixViewSelectionDidChange(const ZvNotification &n) {
  if (!m_matrixView || n.object != m_matrixView.get() || m_ignoreChangeSelection) return;
  GlyphwellController *p = palette();
  if (!p) return;
  setSuppressUpdateInformation(true);
  p->setSelectedCharacter(m_matrixView->selectedCharacter());
  // Dropped to false outright, unlike updateInformation(), which puts back the value it found.
  setSuppressUpdateInformation(false);
}

// An equal entry keeps its earlier place, so the order in which the passes run decides the order
// in the grid.
void GWRelationInfo::append(const GWCharacter &c) {
  for (const GWCharacter &e : m_relations)
    if (e.isEqual(c)) return;
  m_relations.push_back(c);
}

// Asks the reference font for related glyphs and turns them into characters of the character's own
// font. Without a reference font, the character's font serves as both. The query goes by character
// identifier, glyph or text, depending on what the two fonts share.
void GWRelationInfo::addAlternatesForCharacter(const GWCharacter &character, CTFontRef referenceFont, bool useGSUB) {
  GWFont f = character.font();
  CTFontRef F = f.get();
  CTFontRef R = referenceFont ? referenceFont : F;
  bool rIsF = SameFont(R, F);
  CTCharacterCollection cF = CollectionOf(F), cR = CollectionOf(R);
  ZvCFRef<CFStringRef> text(ZvCFStringCreateWithUTF16(character.string()));
  auto byText = [&]() -> CFArrayRef {
    return useGSUB ? VoCTFontCreateAlternateGlyphArrayFromString(R, text.get())
                   : VoCTFontCreateRelationGlyphArrayFromString(R, text.get());
  };
  ZvCFRef<CFArrayRef> array;
  if (character.isGlyphCharacter()) {
    uint64_t c = character.collection();
    bool variationRule = false;
    uint32_t key = 0, glyph = 0;
    if (c != 0) {
      // An identifier from another collection than the font's means nothing in this font, so only
      // the text can be used.
      if (c != cF) {
        variationRule = true;
      } else {
        key = static_cast<uint32_t>(character.characterIdentifier());
        glyph = VoCTFontGetGIDFromCID(F, static_cast<uint16_t>(key));
      }
    } else {
      key = glyph = static_cast<uint32_t>(character.characterIdentifier());
    }
    // A character identifier carries over between fonts of the same collection, so this route
    // works even when the fonts differ.
    if (!variationRule && key != 0 && key != 0xFFFF && cF != 0 && cR == cF) {
      array = ZvCFRef<CFArrayRef>(useGSUB ? VoCTFontCreateAlternateGlyphArrayFromCharacterIdentifier(R, static_cast<uint16_t>(key), cF)
                                          : VoCTFontCreateRelationGlyphArrayFromCharacterIdentifier(R, static_cast<uint16_t>(key), cF));
    } else if (!variationRule && rIsF && glyph != 0) {
      // Glyph numbers belong to one font, so this route needs both fonts to be the same.
      array = ZvCFRef<CFArrayRef>(useGSUB ? VoCTFontCreateAlternateGlyphArrayFromGlyph(F, static_cast<CGGlyph>(glyph))
                                          : VoCTFontCreateRelationGlyphArrayFromGlyph(F, static_cast<CGGlyph>(glyph)));
    } else if (character.varSelector()) {
      array = ZvCFRef<CFArrayRef>(byText());
    }
  } else {
    array = ZvCFRef<CFArrayRef>(byText());
  }
  std::vector<uint16_t> glyphs = GlyphsOf(array.get());
  if (glyphs.empty()) return;
  // The table must belong to the font whose glyph numbers are looked up below: the character's own
  // when the collections agree, otherwise the reference font.
  std::unique_ptr<VoFontCMapTable> cmap = VoFontCMapTable::CMapTableForFont(cR != 0 && cR == cF ? F : R);
  for (uint16_t g : glyphs) {
    uint16_t cid = 0;
    if (cR != 0) {
      cid = VoCTFontGetCIDFromGID(R, g);
      // Goes from the reference font's glyph to the shared identifier, then to the glyph number of
      // the character's font.
      if (cR == cF && !rIsF) g = VoCTFontGetGIDFromCID(F, cid);
    } else {
      cid = rIsF ? g : 0;
    }
    bool placed = false;
    // One glyph can stand for several texts, so the index runs on until an empty string ends the
    // list.
    for (CFIndex index = 0; cmap; ++index) {
      std::u16string s = cmap->stringForGlyph(g, index, 0);
      if (s.empty()) break;
      GWCharacter c = GWCharacter::characterWithString(s, F, true);
      // A variation sequence is kept only if it can be tied to this identifier.
      if (c.varSelector() && !c.changeToGlyphCharacter(cid, cR)) continue;
      if (c.canDraw(false)) {
        placed = true;
        append(c);
      }
    }
    // A glyph no text places stands as itself; CID 0 would be the font's empty glyph.
    if (!placed && (cR == cF || rIsF) && cid != 0) append(GWCharacter::characterWithCharacterIdentifier(cid, cF, F));
  }
}

void GWRelationInfo::addUnicodeVariationsForCharacter(const GWCharacter &character) {
  GWFont f = character.font();
  CTFontRef F = f.get();
  CTCharacterCollection cF = CollectionOf(F);
  // The code points are gathered before the list is changed, since the loop below inserts and
  // erases entries.
  std::vector<uint32_t> points;
  auto collect = [&](const GWCharacter &c) {
    if (c.isGlyphCharacter() && !c.varSelector()) return;
    uint32_t u = c.utf32();
    if (std::find(points.begin(), points.end(), u) == points.end()) points.push_back(u);
  };
  for (const GWCharacter &c : m_relations) collect(c);
  collect(character);
  std::unique_ptr<VoFontCMapTable> cmap = VoFontCMapTable::CMapTableForFont(F);
  for (uint32_t u : points) {
    GWCharacter plain = GWCharacter::characterWithUTF32(u, F, true);
    // The position just after the plain character, where its variations go. If the plain character
    // is missing, it is put before the first entry with the same code point, or else at the end.
    size_t at = m_relations.size();
    bool placed = false;
    for (size_t i = 0; i < m_relations.size(); ++i)
      if (m_relations[i].isEqual(plain)) {
        at = i + 1;
        placed = true;
        break;
      }
    if (!placed) {
      for (size_t i = 0; i < m_relations.size(); ++i)
        if (m_relations[i].utf32() == u) {
          m_relations.insert(m_relations.begin() + static_cast<std::ptrdiff_t>(i), plain);
          at = i + 1;
          placed = true;
          break;
        }
      if (!placed) {
        m_relations.push_back(plain);
        at = m_relations.size();
      }
    }
    if (!cmap) continue;
    std::optional<std::vector<VoFCMapVariation>> records = cmap->variationsForUTF32Character(u);
    if (!records) continue;
    for (const VoFCMapVariation &r : *records) {
      if (r.string.empty() || r.glyph == 0) continue;
      uint16_t id = cF != 0 ? VoCTFontGetCIDFromGID(F, r.glyph) : r.glyph;
      GWCharacter v = GWCharacter::characterWithCharacterIdentifier(id, cF, r.string, F);
      for (size_t i = 0; i < m_relations.size(); ++i)
        if (m_relations[i].isEqual(v)) {
          m_relations.erase(m_relations.begin() + static_cast<std::ptrdiff_t>(i));
          // An equal entry is moved, not doubled. If it stood before the insertion point, that
          // point slips back by one: with at 5 and the entry at 2, the variation goes in at 4 and
          // at becomes 5 again.
          if (i < at) --at;
          break;
        }
      if (at >= m_relations.size()) {
        m_relations.push_back(v);
        at = m_relations.size();
      } else {
        m_relations.insert(m_relations.begin() + static_cast<std::ptrdiff_t>(at), v);
        ++at;
      }
    }
  }
}

void GWRelationInfo::updateInformation() {
  m_relations.clear();
  GWInfoController::updateInformation();
  GlyphwellController *p = palette();
  if (!p) return;
  const std::optional<GWCharacter> &current = p->currentCharacter();
  if (!current) {
    if (m_matrixView) m_matrixView->reloadData();
    return;
  }
  // A copy, because current refers to the palette's own value, which setCurrentCharacter() below
  // may replace.
  GWCharacter character = *current;
  GWFont f = character.font();
  double size = CTFontGetSize(f.get());
  bool useGSUB = false;
  ZvCFRef<CTFontRef> reference(VoCTFontCreateFontForRelations(nullptr, size));
  // Without a font for relations, the alternates font is used and the queries switch to the
  // alternate glyph functions.
  if (!reference) {
    useGSUB = true;
    reference = ZvCFRef<CTFontRef>(VoCTFontCreateFontForAlternates(nullptr, size));
  }
  CTFontRef R = reference ? reference.get() : f.get();
  // The reference font gets a pass of its own only when its collection differs; the pass after it
  // uses the character's own font.
  if (CollectionOf(R) != CollectionOf(f.get())) addAlternatesForCharacter(character, R, useGSUB);
  addAlternatesForCharacter(character, nullptr, useGSUB);
  addUnicodeVariationsForCharacter(character);

  std::optional<GWCharacter> select;
  // The entry matching the palette's selection is preferred and made current. Failing that, the
  // entry equal to the current character is taken, and last the character itself, so select always
  // has a value below.
  const std::optional<GWCharacter> &chosen = p->selectedCharacter();
  if (chosen)
    for (const GWCharacter &e : m_relations)
      if (e.isEqualToCharacter(&*chosen)) {
        select = e;
        bool was = suppressUpdateInformation();
        setSuppressUpdateInformation(true);
        p->setCurrentCharacter(e);
        setSuppressUpdateInformation(was);
        break;
      }
  if (!select) {
    for (const GWCharacter &e : m_relations)
      if (character.isEqualToCharacter(&e)) {
        select = e;
        break;
      }
    if (!select) select = character;
  }
  if (m_matrixView) {
    // The grid must take in the new list before a character can be selected in it.
    m_matrixView->reloadData();
    m_matrixView->selectCharacter(*select);
  }
}
