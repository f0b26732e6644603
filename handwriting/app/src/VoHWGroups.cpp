// The grouped grid's groups: one per radical of the selected candidate with the kanji the
// single-kanji dictionary files under it, and the related characters (related and alternate
// glyphs of the fonts, then the standardised variation sequences).
#include "QELTanDic.h"
#include "VoFont.h"
#include "VoFontCMapTable.h"
#include "VoHandWritingController.h"
#include "ZvLog.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace {
const char *kTag = "handwriting";

// Takes over the array and releases it, so callers pass the result of a Create call and must not
// use it again. Null gives an empty list.
std::vector<uint16_t> Glyphs(CFArrayRef array) {
  std::vector<uint16_t> out;
  if (!array) return out;
  for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
    int32_t v = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(array, i)), kCFNumberSInt32Type, &v);
    out.push_back(static_cast<uint16_t>(v));
  }
  CFRelease(array);
  return out;
}
}  // namespace

void VoHandWritingController::makeRadicals() {
  // Cleared first, so a failure further down leaves no groups from the previous candidate. Each
  // group is the radical's plist entry with a "Characters" array added, which the group accessors
  // below read.
  m_radicals.clear();
  struct stat st;
  if (m_resources.engineFolder.empty() || stat(m_resources.engineFolder.c_str(), &st) != 0) {
    ZvLog(ZvLogError, kTag, "QEL.framework is not found");
    return;
  }
  QTanDic *dic = QTanDic_Create();
  if (!dic) {
    ZvLog(ZvLogError, kTag, "QTanDic_Create error");
    return;
  }
  if (QTanDic_Open(dic, m_resources.tankanPath.c_str()) != 0) {
    QTanDic_Delete(dic);
    ZvLog(ZvLogError, kTag, "QTanDic_Open error");
    return;
  }
  std::optional<std::u16string> c = selectedCandidate();
  // Two units allow for a surrogate pair; only the first code point is looked up.
  if (c && (c->size() == 1 || c->size() == 2)) {
    size_t len = 1;
    uint32_t cp = VoHWCodePointAt(*c, 0, &len);
    auto info = std::make_unique<QTanInfo>();
    if (QTanDic_GetInfo(dic, cp, info.get()) == 0) {
      for (int i = 0; i < std::min<int>(info->nBush1, 16); ++i) {
        std::optional<ZvPlistValue> radical = attributesWithRadical(info->aBush1[i]);
        // The group title is built from "Names", so a radical without them is left out. Group
        // numbers can therefore differ from the index into aBush1.
        if (!radical || !radical->get("Names")) continue;
        auto list = std::make_unique<QTanList>();
        if (QTanDic_GetList(dic, info->aBush1[i], list.get()) != 0) continue;
        ZvPlistValue::Array characters;
        for (int k = 0; k < std::min<int>(list->nNum, 1024); ++k)
          characters.push_back(ZvPlistValue::string(VoHWUtf8(VoHWUnits(list->aChar[k]))));
        ZvPlistValue group = *radical;
        group.set("Characters", ZvPlistValue::array(std::move(characters)));
        m_radicals.push_back(std::move(group));
      }
    }
  }
  QTanDic_Close(dic);
  QTanDic_Delete(dic);
}

void VoHandWritingController::makeRelations() {
  m_relations.clear();
  VoHWFont P = VoHWFontNamed(VoHandWritingPreferences::sharedPreferences().fontName(), 36);
  if (!P) P = VoHWSystemFont(36);
  CTCharacterCollection cP = VoCTFontGetCharacterCollection(P.get());
  bool flag = false;
  VoHWFont Q(VoCTFontCreateFontForRelations(nullptr, 36));
  // The flag records that the relations font could not be had. addAlternatesForCharacter then asks
  // for alternate glyphs instead of relations, even when Q falls back to P.
  if (!Q) {
    flag = true;
    Q = VoHWFont(VoCTFontCreateFontForAlternates(nullptr, 36));
    if (!Q) Q = P;
  }
  CTCharacterCollection cQ = VoCTFontGetCharacterCollection(Q.get());
  std::optional<std::u16string> c = selectedCandidate();
  if (!c) return;
  VoHWCharacter ch(*c, P);
  // A reference font of another collection is searched first and the character's own font second,
  // so the former's finds come first in the grid. The variations go last, because they are placed
  // next to entries already in the list.
  if (cP != cQ) addAlternatesForCharacter(ch, Q.get(), flag);
  addAlternatesForCharacter(ch, nullptr, flag);
  addUnicodeVariationsForCharacter(ch);
}

void VoHandWritingController::addAlternatesForCharacter(const VoHWCharacter &ch, CTFontRef referenceFont,
                                                        bool useGSUB) {
  CTFontRef F = ch.font().get();
  if (!F) return;
  CTCharacterCollection cF = VoCTFontGetCharacterCollection(F);
  CTFontRef Q = referenceFont ? referenceFont : F;
  // Without a reference font Q is F itself, so both collections agree and glyph numbers can be
  // used directly.
  CTCharacterCollection cQ = referenceFont ? VoCTFontGetCharacterCollection(Q) : cF;

  auto fromString = [&]() -> CFArrayRef {
    ZvCFRef<CFStringRef> s(ZvCFStringCreateWithUTF16(ch.string()));
    return useGSUB ? VoCTFontCreateAlternateGlyphArrayFromString(Q, s.get())
                   : VoCTFontCreateRelationGlyphArrayFromString(Q, s.get());
  };
  // A glyph character's text names the glyph only if it has a selector. Without one, a search by
  // text would find relations of the base character instead.
  auto selectorCase = [&]() -> CFArrayRef { return ch.varSelector() ? fromString() : nullptr; };
  CFArrayRef array = nullptr;
  if (!ch.isGlyphCharacter()) {
    array = fromString();
  } else if (ch.collection() != 0 && ch.collection() != cF) {
    array = selectorCase();
  } else {
    // Collection 0 means the identifier is already a glyph number, so it serves as both values.
    // Otherwise the glyph number is looked up in the font.
    uint16_t cid, gid;
    if (ch.collection() != 0) {
      cid = ch.characterIdentifier();
      gid = VoCTFontGetGIDFromCID(F, cid);
    } else {
      cid = gid = ch.characterIdentifier();
    }
    // An identifier carries over to Q only if both fonts share a nonzero collection, and a glyph
    // number only within the same font. Otherwise the text is the last resort.
    if (cid != 0 && cid != 0xFFFF && cF != 0 && cF == cQ)
      array = useGSUB ? VoCTFontCreateAlternateGlyphArrayFromCharacterIdentifier(Q, cid, cF)
                      : VoCTFontCreateRelationGlyphArrayFromCharacterIdentifier(Q, cid, cF);
    else if (Q == F && gid != 0)
      array = useGSUB ? VoCTFontCreateAlternateGlyphArrayFromGlyph(F, gid)
                      : VoCTFontCreateRelationGlyphArrayFromGlyph(F, gid);
    else
      array = selectorCase();
  }
  std::vector<uint16_t> glyphs = Glyphs(array);
  if (glyphs.empty()) return;

  // The table has to match the font whose glyph numbers g holds inside the loop: F after the
  // translation below, otherwise Q.
  std::unique_ptr<VoFontCMapTable> cmap = VoFontCMapTable::CMapTableForFont(cQ != 0 && cQ == cF ? F : Q);
  // S says that the results can be expressed in F. T says that F and Q are different fonts of one
  // collection, so glyph numbers must be translated. If Q's glyph 900 has cid 1200 and F draws cid
  // 1200 with glyph 850, g becomes 850.
  bool S = cQ == cF || Q == F;
  bool T = cQ == cF && Q != F;
  auto contains = [&](const VoHWCharacter &x) {
    return std::find(m_relations.begin(), m_relations.end(), x) != m_relations.end();
  };
  VoHWFont font = ch.font();
  for (uint16_t g : glyphs) {
    uint16_t cid;
    if (cQ != 0) {
      cid = VoCTFontGetCIDFromGID(Q, g);
      if (T) g = VoCTFontGetGIDFromCID(F, cid);
    } else {
      cid = Q == F ? g : 0;
    }
    bool added = false;
    // Several strings can lead to one glyph, so i counts up until the table has no more. Without a
    // table the loop is skipped.
    for (CFIndex i = 0; cmap; ++i) {
      std::u16string t = cmap->stringForGlyph(g, i);
      if (t.empty()) break;
      VoHWCharacter x(t, font);
      // A string with a selector can be drawn only as a glyph character, so it is dropped if the
      // font lacks the identifier.
      if (x.varSelector() && !x.changeToGlyphCharacter(cid, cQ)) continue;
      if (x.canDraw()) {
        // Set for a duplicate too: the glyph is already represented, so the fallback below must
        // not add it again.
        added = true;
        if (!contains(x)) m_relations.push_back(x);
      }
    }
    // No string draws this glyph, so it is entered by identifier. That needs S, because the
    // identifier is stored with F's collection. If no base text is found, a fullwidth question
    // mark stands in.
    if (!added && S) {
      std::u16string base;
      if (CFStringRef b = VoCTFontCreateBaseStringForGlyph(F, g)) {
        base = ZvCFStringGetUTF16(b);
        CFRelease(b);
      }
      if (base.empty()) base = u"\uFF1F";
      VoHWCharacter y(cid, cF, base, font);
      if (!contains(y)) m_relations.push_back(y);
    }
  }
}

void VoHandWritingController::addUnicodeVariationsForCharacter(const VoHWCharacter &ch) {
  VoHWFont F = ch.font();
  if (!F) return;
  CTCharacterCollection cF = VoCTFontGetCharacterCollection(F.get());
  std::unique_ptr<VoFontCMapTable> T = VoFontCMapTable::CMapTableForFont(F.get());
  // Collected before the loop, which itself changes m_relations. The set drops duplicates and
  // yields the code points in ascending order. Glyph characters without a selector are left out,
  // as their text need not describe them.
  std::set<uint32_t> U;
  for (const VoHWCharacter &r : m_relations)
    if (!r.isGlyphCharacter() || r.varSelector()) U.insert(r.utf32());
  if (!ch.isGlyphCharacter() || ch.varSelector()) U.insert(ch.utf32());
  for (uint32_t u : U) {
    VoHWCharacter b = VoHWCharacter::characterWithUTF32(u, F);
    // Makes sure the plain character is listed, and sets p to the place right behind it, where its
    // variations go. If only other forms of u are present, the plain one is put before the first
    // of them.
    size_t p;
    auto eq = std::find(m_relations.begin(), m_relations.end(), b);
    if (eq != m_relations.end()) {
      p = size_t(eq - m_relations.begin()) + 1;
    } else {
      auto same = std::find_if(m_relations.begin(), m_relations.end(), [&](const VoHWCharacter &x) { return x.utf32() == u; });
      if (same != m_relations.end()) {
        size_t j = size_t(same - m_relations.begin());
        m_relations.insert(m_relations.begin() + long(j), b);
        p = j + 1;
      } else {
        m_relations.push_back(b);
        p = m_relations.size();
      }
    }
    if (!T) continue;
    std::optional<std::vector<VoFCMapVariation>> variations = T->variationsForUTF32Character(u);
    if (!variations) continue;
    for (const VoFCMapVariation &v : *variations) {
      if (v.string.empty() || v.glyph == 0) continue;
      // In a font without a collection the glyph number itself is the identifier.
      uint16_t id = cF != 0 ? VoCTFontGetCIDFromGID(F.get(), v.glyph) : v.glyph;
      VoHWCharacter z(id, cF, v.string, F);
      auto k = std::find(m_relations.begin(), m_relations.end(), z);
      // A variation already listed is moved, not repeated. Erasing an entry before p shifts the
      // rest down: with p 5 and the entry at 2, p becomes 4.
      if (k != m_relations.end()) {
        size_t ki = size_t(k - m_relations.begin());
        m_relations.erase(k);
        if (ki < p) --p;
      }
      if (p < m_relations.size()) {
        m_relations.insert(m_relations.begin() + long(p), z);
        // Moves on so that the next variation lands behind this one and the table's order is kept.
        ++p;
      } else {
        m_relations.push_back(z);
        p = m_relations.size();
      }
    }
  }
}

// Radical groups take the indexes 0 to R-1, and the relations, if there are any, form one more
// group at index R. The accessors below rely on this numbering.
int64_t VoHandWritingController::numberOfGroups() {
  return int64_t(m_radicals.size()) + (m_relations.empty() ? 0 : 1);
}

std::optional<std::u16string> VoHandWritingController::titleOfGroup(int64_t i) {
  int64_t R = int64_t(m_radicals.size());
  if (i >= 0 && i < R) {
    std::vector<std::string> names;
    if (const ZvPlistValue *list = m_radicals[size_t(i)].get("Names"); list && list->arrayValue())
      for (const ZvPlistValue &v : *list->arrayValue())
        if (const std::string *s = v.stringValue()) names.push_back(*s);
    std::string joined;
    for (size_t k = 0; k < names.size(); ++k) joined += (k ? "," : "") + names[k];
    return VoHWUtf16(VoHWFormat(VoHWStrings::main().localized("kHandWriting_GroupRadical"), {joined}));
  }
  if (i == R && !m_relations.empty()) return VoHWUtf16(VoHWStrings::main().localized("kHandWriting_GroupRelations"));
  return std::nullopt;
}

int64_t VoHandWritingController::numberOfCharacterInGroup(int64_t i) {
  int64_t R = int64_t(m_radicals.size());
  if (i >= 0 && i < R) {
    const ZvPlistValue *c = m_radicals[size_t(i)].get("Characters");
    return c && c->arrayValue() ? int64_t(c->arrayValue()->size()) : 0;
  }
  // The index R is accepted even without relations and then counts 0 characters.
  if (i == R) return int64_t(m_relations.size());
  return 0;
}

std::optional<VoHWText> VoHandWritingController::groupCharacterAtIndex(int64_t index, int64_t group) {
  int64_t R = int64_t(m_radicals.size());
  if (index < 0) return std::nullopt;
  if (group >= 0 && group < R) {
    const ZvPlistValue *c = m_radicals[size_t(group)].get("Characters");
    if (!c || !c->arrayValue() || index >= int64_t(c->arrayValue()->size())) return std::nullopt;
    const std::string *s = (*c->arrayValue())[size_t(index)].stringValue();
    if (!s) return std::nullopt;
    return VoHWText::plain(VoHWUtf16(*s));
  }
  // Radical groups hold plain text, whereas a relation may carry its font and glyph info, so the
  // type of result depends on the group.
  if (group == R && index < int64_t(m_relations.size())) return m_relations[size_t(index)].character();
  return std::nullopt;
}

std::optional<VoHWCellValue> VoHandWritingController::characterAtIndexInGroup(int64_t index, int64_t group) {
  std::optional<VoHWText> t = groupCharacterAtIndex(index, group);
  if (!t) return std::nullopt;
  return cellValue(*t);
}

void VoHandWritingController::handWritingGroupCharaViewSelectionDidChange(VoHandWritingGroupCharView *view) {
  if (!view || view != m_groupView.get()) return;
  // A negative row or column means that no cell is selected. The chosen character then stays, but
  // the buttons are still updated.
  if (view->selectedRow() >= 0 && view->selectedColumn() >= 0) {
    if (auto c = groupCharacterAtIndex(view->selectedIndex(), view->selectedGroup())) setCharacter(*c);
  }
  updateButtonStatus();
}
