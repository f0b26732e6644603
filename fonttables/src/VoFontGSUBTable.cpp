/*
 * Answers substitution questions from a font's GSUB table: which glyphs replace a glyph, which
 * glyphs lead to it, and which components a ligature stands for. A query takes the whole lookup
 * list or first turns a feature tag into a set of lookup indexes; walk() then finds the subtables
 * of the wanted types and hands their offsets to a visitor, which calls the reader for that type.
 * The readers rely on the coverage functions at the end to turn a glyph into a coverage index and
 * back. Glyph 0 and index 0xFFFF mean "not found", and spend() bounds the work, so an exhausted
 * query answers with what it has gathered.
 */
#include "VoFontGSUBTable.h"

#include "ZvLog.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace {

const char kTag[] = "VoFont";

// Text form for the log, such as "(3, 7)", or "()" for an empty list.
std::string describe(const std::vector<uint16_t> &glyphs) {
  std::string s = "(";
  for (size_t i = 0; i < glyphs.size(); ++i) s += (i ? ", " : "") + std::to_string(glyphs[i]);
  return s + ")";
}

// The set has already dropped duplicates and put the glyphs in ascending order, so query results
// do not depend on lookup order.
VoFontGSUBTable::GlyphArray sorted(const std::set<uint16_t> &glyphs) { return {glyphs.begin(), glyphs.end()}; }

}  // namespace

VoFontGSUBTable::VoFontGSUBTable(CTFontRef font) : VoFontTable(font, VoFontTag("GSUB")) {}

// A null font or a table that does not load gives nullptr, so the other methods can assume loaded
// data. The three list offsets are 16-bit and count from the start of the table.
std::unique_ptr<VoFontGSUBTable> VoFontGSUBTable::GSUBTableForFont(CTFontRef font) {
  if (!font) return nullptr;
  std::unique_ptr<VoFontGSUBTable> table(new VoFontGSUBTable(font));
  if (!table->loadedData()) return nullptr;
  VoFontBytes t = table->bytes();
  table->header.version = t.u32(0);
  table->header.scriptList = t.u16(4);
  table->header.featureList = t.u16(6);
  table->header.lookupList = t.u16(8);
  table->setCurrent(0);
  return table;
}

// The count as stored in the table. walk() cuts it to the entries that fit, so it may visit fewer.
uint16_t VoFontGSUBTable::lookupCount() { return bytes().u16(header.lookupList); }

// Calls visit for the subtables whose type is in kinds, where bit n stands for lookup type n. The
// visitor gets the type, the subtable's offset in the table, the lookup index, the subtable index
// and count, the lookup count, and whether an extension led there. Returning true from it ends the
// whole walk, not just the current lookup. With only set, other lookup indexes are passed over.
template <class Visit>
void VoFontGSUBTable::walk(unsigned kinds, const IndexSet *only, bool logTypeZero, Visit &&visit) {
  VoFontBytes t = bytes();
  uint64_t list = header.lookupList;
  uint32_t count = static_cast<uint32_t>(t.fit(list + 2, 2, t.u16(list)));  // the lookups present
  // A lookup or subtable met again (through another index or offset) answers as it did
  // the first time, so each is walked once.
  std::unordered_set<uint64_t> lookupsSeen, subtablesSeen;
  auto lookupAt = [&](uint32_t i) -> bool {  // true: stop
    if (!spend()) return true;
    // Offsets are relative to their parent: lookups to the lookup list, subtables to their lookup.
    // With the list at 100, index 2 is read at 106; a value of 40 there puts the lookup at 140.
    uint64_t lookup = list + t.u16(list + 2 + 2 * static_cast<uint64_t>(i));
    if (!lookupsSeen.insert(lookup).second) return false;
    uint16_t type = t.u16(lookup);
    if (type == 0) {
      if (logTypeZero) ZvLog(ZvLogInfo, kTag, "error, lookupType = 0");
      return false;
    }
    // Extension lookups (type 7) pass whatever kinds holds, since the real type is known only from
    // their subtables. The test against 8 comes before the shift so that a bad type cannot shift
    // past the width of the mask.
    if (type != 7 && (type > 8 || !(kinds & (1u << type)))) return false;
    uint32_t subtables = static_cast<uint32_t>(t.fit(lookup + 6, 2, t.u16(lookup + 4)));
    for (uint32_t s = 0; s < subtables; ++s) {
      if (!spend()) return true;
      uint64_t sub = lookup + t.u16(lookup + 6 + 2 * static_cast<uint64_t>(s));
      if (type == 7) {
        // An extension subtable holds a format, the real type and a 32-bit offset counted from the
        // extension subtable itself. The visitor receives the real type, so callers need no case
        // for type 7.
        uint16_t extensionType = t.u16(sub + 2);
        if (t.u16(sub) != 1 || extensionType > 8 || !(kinds & (1u << extensionType))) continue;
        uint64_t real = sub + t.u32(sub + 4);
        // The type sits above the 32-bit offset in the key, so one offset reached under two types
        // is visited once for each. Offsets beyond 32 bits are skipped because the visitor takes a
        // uint32_t.
        if (real > UINT32_MAX || !subtablesSeen.insert(uint64_t(extensionType) << 32 | real).second) continue;
        if (visit(extensionType, static_cast<uint32_t>(real), i, s, subtables, count, true)) return true;
      } else if (sub <= UINT32_MAX && subtablesSeen.insert(uint64_t(type) << 32 | sub).second) {
        if (visit(type, static_cast<uint32_t>(sub), i, s, subtables, count, false)) return true;
      }
    }
    return false;
  };
  if (only) {
    for (uint16_t i : *only) {
      // Stopping at the first index out of range relies on the set iterating in ascending order.
      if (i >= count) break;
      if (lookupAt(i)) return;
    }
  } else {
    for (uint32_t i = 0; i < count; ++i)
      if (lookupAt(i)) return;
  }
}

// Gathers the single substitutes of the glyph over all lookups, regardless of feature or script.
// The visitor returns false even after a hit, because several subtables may each add a substitute.
VoFontGSUBTable::GlyphArray VoFontGSUBTable::singlesForGlyph(uint32_t glyph) {
  WorkScope scope(*this);
  std::set<uint16_t> result;
  walk(kSingle, nullptr, true,
       [&](uint16_t, uint32_t sub, uint32_t lookup, uint32_t s, uint32_t subtables, uint32_t lookups, bool extension) {
         auto answer = singlesForGlyph(glyph, sub);
         if (!answer || answer->empty()) return false;
         if (extension)
           ZvLog(ZvLogDebug, kTag, "gid = %d, singles (%d / %d in %d / %d), %s", glyph, s, subtables, lookup, lookups,
                 describe(*answer).c_str());
         else
           ZvLog(ZvLogDebug, kTag, "gid = %d, singles (%d / %d), %s", glyph, lookup, lookups, describe(*answer).c_str());
         result.insert(answer->begin(), answer->end());
         return false;
       });
  return sorted(result);
}

// Works as singlesForGlyph does, but a subtable may contribute a whole list of alternates, which
// is merged into the one set.
VoFontGSUBTable::GlyphArray VoFontGSUBTable::alternatesForGlyph(uint32_t glyph) {
  WorkScope scope(*this);
  std::set<uint16_t> result;
  walk(kAlternate, nullptr, true,
       [&](uint16_t, uint32_t sub, uint32_t lookup, uint32_t s, uint32_t subtables, uint32_t lookups, bool extension) {
         auto answer = alternatesForGlyph(glyph, sub);
         if (!answer || answer->empty()) return false;
         if (extension)
           ZvLog(ZvLogDebug, kTag, "gid = %d, alternates (%d / %d in %d / %d), %s", glyph, s, subtables, lookup, lookups,
                 describe(*answer).c_str());
         else
           ZvLog(ZvLogDebug, kTag, "gid = %d, altenates (%d / %d), %s", glyph, lookup, lookups, describe(*answer).c_str());
         result.insert(answer->begin(), answer->end());
         return false;
       });
  return sorted(result);
}

VoFontGSUBTable::GlyphArray VoFontGSUBTable::alternatesAndSinglesForGlyph(uint32_t glyph) {
  WorkScope scope(*this);
  std::set<uint16_t> result;
  walk(kSingle | kAlternate, nullptr, true, [&](uint16_t type, uint32_t sub, auto...) {
    // The type is the resolved one even for extension lookups, so given the mask it is 1 or 3
    // here.
    if (type == 1) {
      if (uint32_t g = singleForGlyph(glyph, sub)) result.insert(static_cast<uint16_t>(g));
    } else if (auto answer = alternatesForGlyph(glyph, sub)) {
      result.insert(answer->begin(), answer->end());
    }
    return false;
  });
  return sorted(result);
}

// Finds the glyphs that the feature's single and alternate lookups can turn into the given glyph,
// by scanning the subtables anew on each call. For many glyphs of one feature, build a ReverseMap
// once and use the overload that takes it.
VoFontGSUBTable::GlyphArray VoFontGSUBTable::reverseAlternatesAndSinglesForGlyph(uint32_t glyph, uint32_t featureTag) {
  WorkScope scope(*this);
  IndexSet lookups = lookupTableIndexesForFeature(featureTag);
  std::set<uint16_t> result;
  walk(kSingle | kAlternate, &lookups, true, [&](uint16_t type, uint32_t sub, auto...) {
    IndexSet answer = type == 1 ? reverseSinglesForGlyph(glyph, sub) : reverseAlternatesForGlyph(glyph, sub);
    result.insert(answer.begin(), answer.end());
    return false;
  });
  return sorted(result);
}

// Walks the feature once and stores its mappings the other way round. Format 1 single subtables
// are kept as offsets, because their source can be computed from the target; format 2 and
// alternate subtables are expanded into target and source pairs. Changes to what the two reverse
// readers accept must be made here too, or the two ways of asking will disagree.
VoFontGSUBTable::ReverseMap VoFontGSUBTable::reverseMapForFeature(uint32_t featureTag) {
  WorkScope scope(*this);
  IndexSet lookups = lookupTableIndexesForFeature(featureTag);
  ReverseMap map;
  std::vector<uint32_t> pairs;  // target << 16 | source
  VoFontBytes t = bytes();
  // The same subtables as reverseAlternatesAndSinglesForGlyph walks, each entered the way
  // reverseSinglesForGlyph and reverseAlternatesForGlyph enter it.
  walk(kSingle | kAlternate, &lookups, true, [&](uint16_t type, uint32_t subtableOffset, auto...) {
    uint64_t sub = subtableOffset;
    uint16_t format = t.u16(sub);
    uint64_t coverage = sub + t.u16(sub + 2);
    if (coverage > UINT32_MAX) return false;
    uint32_t cov = static_cast<uint32_t>(coverage);
    if (type == 1) {
      if (format == 1) map.m_deltas.emplace_back(subtableOffset, cov);
      if (format != 2) return false;
      uint32_t count = std::min<uint32_t>(coverageCount(cov), static_cast<uint32_t>(t.fit(sub + 6, 2, t.u16(sub + 4))));
      for (uint16_t g : coverageGlyphs(cov, count)) {
        // coverageGlyphs leaves 0 at indexes without a glyph, so zeros are gaps to skip.
        if (g == 0) continue;
        if (!spend()) break;
        // The substitute is taken through the forward lookup rather than read by position, so the
        // map holds just what singleForGlyph would answer, even if the coverage lists a glyph
        // twice.
        if (uint32_t target = singleForGlyph(g, subtableOffset))
          pairs.push_back((target & 0xFFFF) << 16 | g);
      }
      return false;
    }
    if (format != 1) return false;
    std::vector<uint16_t> glyphs = coverageGlyphs(cov, static_cast<uint32_t>(t.fit(sub + 6, 2, t.u16(sub + 4))));
    for (size_t i = 0; i < glyphs.size(); ++i) {
      if (glyphs[i] == 0) continue;
      uint64_t set = sub + t.u16(sub + 6 + 2 * i);
      uint64_t n = t.fit(set + 2, 2, t.u16(set));
      // The set is charged by its size before it is read, plus one so that empty sets cost
      // something too.
      if (!spend(n + 1)) break;
      for (uint64_t k = 0; k < n; ++k) pairs.push_back(uint32_t{t.u16(set + 2 + 2 * k)} << 16 | glyphs[i]);
    }
    return false;
  });
  // Sorted in two counting passes of 16 bits: a table may give as many pairs as the work
  // limit allows, and a comparison sort of them costs several times the walk. A few pairs
  // are sorted directly (the passes set up two tables of 65,537 counts each).
  if (pairs.size() < 0x4000) {
    std::sort(pairs.begin(), pairs.end());
  } else {
    std::vector<uint32_t> other(pairs.size());
    // The low half (source) is sorted first and the high half (target) second. Each pass keeps the
    // order of equal keys, so the result is ordered by target, then source. Swapping the passes
    // would break that order.
    for (int shift : {0, 16}) {
      std::vector<uint32_t> start(0x10001, 0);
      // Counting one slot ahead makes the running sum give the first position of each key. For
      // keys 5, 3, 5 the sums put key 3 at position 0 and key 5 at position 1, and the increment
      // on placing sends the second 5 to position 2.
      for (uint32_t p : pairs) ++start[((p >> shift) & 0xFFFF) + 1];
      for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
      for (uint32_t p : pairs) other[start[(p >> shift) & 0xFFFF]++] = p;
      pairs.swap(other);
    }
  }
  // A target listed twice in one alternate set, or the same mapping in two subtables, gives equal
  // pairs. After sorting they are neighbours, which std::unique needs.
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  map.m_sources.reserve(pairs.size());
  for (uint32_t p : pairs) map.m_sources.emplace_back(static_cast<uint16_t>(p >> 16), static_cast<uint16_t>(p));
  return map;
}

// The map stores offsets into this table, so it must come from the same font's table. Results are
// the union of the computed format 1 sources and the stored pairs.
VoFontGSUBTable::GlyphArray VoFontGSUBTable::reverseAlternatesAndSinglesForGlyph(uint32_t glyph, const ReverseMap &map) {
  std::set<uint16_t> result;
  for (auto [subtable, coverage] : map.m_deltas) {
    // Undoes the delta modulo 65536. With a delta of 0xFFFE (minus 2) and target 10, the source is
    // 12, and 12 + 0xFFFE wraps back to 10.
    uint32_t source = (glyph - bytes().u16(static_cast<uint64_t>(subtable) + 4)) & 0xFFFF;
    // The coverage test is needed besides the comparison: singleForGlyph answers 0 for an
    // uncovered glyph, which would look like a match when the target is 0. A target above 0xFFFF
    // fails the comparison, as results are 16-bit.
    if (source != 0 && searchGlyph(source, coverage) != 0xFFFF && singleForGlyph(source, subtable) == glyph)
      result.insert(static_cast<uint16_t>(source));
  }
  if (glyph <= 0xFFFF) {
    auto key = static_cast<uint16_t>(glyph);
    // Source 0 is the smallest possible second member, so the search lands on the first pair of
    // this target.
    auto first = std::lower_bound(map.m_sources.begin(), map.m_sources.end(), std::make_pair(key, uint16_t(0)));
    for (auto it = first; it != map.m_sources.end() && it->first == key; ++it) result.insert(it->second);
  }
  return sorted(result);
}

// Tries the features in this order and takes the first substitute found; a glyph without one is
// returned unchanged, so the caller cannot get 0 for a nonzero glyph.
uint32_t VoFontGSUBTable::verticalGlyph(uint32_t glyph) {
  WorkScope scope(*this);
  for (uint32_t tag : {VoFontTag("vkna"), VoFontTag("vrt2"), VoFontTag("vert")})
    if (uint32_t g = _substituteGlyph(glyph, tag)) return g;
  return glyph;
}

// The first subtable that covers the glyph decides, and later ones are not asked. An empty
// sequence is still an answer, distinct from nullopt.
std::optional<VoFontGSUBTable::GlyphArray> VoFontGSUBTable::multipleForGlyph(uint32_t glyph) {
  WorkScope scope(*this);
  std::optional<GlyphArray> result;
  walk(kMultiple, nullptr, true, [&](uint16_t, uint32_t sub, auto...) {
    result = multipleForGlyph(glyph, sub);
    return result.has_value();
  });
  return result;
}

// Stops at the first ligature found for the glyph, so a glyph built in several ways yields one
// decomposition.
std::optional<VoFontGSUBTable::GlyphArray> VoFontGSUBTable::decomposeLigatureForGlyph(uint32_t glyph) {
  WorkScope scope(*this);
  std::optional<GlyphArray> result;
  walk(kLigature, nullptr, true, [&](uint16_t, uint32_t sub, auto...) {
    result = decomposeLigatureForGlyph(glyph, sub);
    return result.has_value();
  });
  return result;
}

// First nonzero single substitute among the feature's lookups, in ascending lookup index order; 0
// when there is none. Alternates are not considered.
uint32_t VoFontGSUBTable::_substituteGlyph(uint32_t glyph, uint32_t featureTag) {
  WorkScope scope(*this);
  IndexSet lookups = lookupTableIndexesForFeature(featureTag);
  uint32_t result = 0;
  walk(kSingle, &lookups, false, [&](uint16_t, uint32_t sub, auto...) {
    result = singleForGlyph(glyph, sub);
    return result != 0;
  });
  return result;
}

// A feature record is a 4-byte tag and a 16-bit offset from the start of the feature list. The
// feature's lookup count is at +2 and its indexes start at +4. Adding to the caller's set merges
// lookups shared between features.
void VoFontGSUBTable::collectFeature(uint64_t record, IndexSet &indexes) {
  VoFontBytes t = bytes();
  uint64_t feature = static_cast<uint64_t>(header.featureList) + t.u16(record + 4);
  uint64_t n = t.fit(feature + 4, 2, t.u16(feature + 2));
  for (uint64_t k = 0; k < n && spend(); ++k) indexes.insert(t.u16(feature + 4 + 2 * k));
}

// The same tag may appear in several records, for example for different scripts, so the scan goes
// on after a match and joins their lookups. The script list is not consulted.
VoFontGSUBTable::IndexSet VoFontGSUBTable::lookupTableIndexesForFeature(uint32_t featureTag) {
  WorkScope scope(*this);
  VoFontBytes t = bytes();
  uint64_t list = header.featureList;
  uint64_t n = t.fit(list + 2, 6, t.u16(list));
  IndexSet indexes;
  for (uint64_t i = 0; i < n && spend(); ++i)
    if (t.u32(list + 2 + 6 * i) == featureTag) collectFeature(list + 2 + 6 * i, indexes);
  return indexes;
}

// Selects one record by position, and so one feature, where the tag version merges all with that
// tag. An index beyond the records that fit gives an empty set.
VoFontGSUBTable::IndexSet VoFontGSUBTable::lookupTableIndexesForFeatureAtIndex(uint16_t featureIndex) {
  WorkScope scope(*this);
  VoFontBytes t = bytes();
  uint64_t list = header.featureList;
  IndexSet indexes;
  if (featureIndex < t.fit(list + 2, 6, t.u16(list))) collectFeature(list + 2 + 6 * static_cast<uint64_t>(featureIndex), indexes);
  return indexes;
}

// ---- subtables

uint32_t VoFontGSUBTable::singleForGlyph(uint32_t glyph, uint32_t subtableOffset) {
  VoFontBytes t = bytes();
  uint64_t sub = subtableOffset;
  uint16_t format = t.u16(sub);
  if (format != 1 && format != 2) return 0;
  // The sum is capped instead of cast directly, since a wrapped value would point back to a low
  // offset in the table.
  uint16_t index = searchGlyph(glyph, static_cast<uint32_t>(std::min<uint64_t>(sub + t.u16(sub + 2), UINT32_MAX)));
  if (index == 0xFFFF) return 0;
  // The delta is added modulo 65536, which makes unsigned arithmetic work for negative deltas too.
  // A sum of 0 reads as "no substitute" to callers.
  if (format == 1) return (glyph + t.u16(sub + 4)) & 0xFFFF;
  // The coverage may hold more glyphs than the substitute array has entries; the excess glyphs
  // have no substitute.
  if (index >= t.u16(sub + 4)) return 0;
  return t.u16(sub + 6 + 2 * static_cast<uint64_t>(index));
}

std::optional<VoFontGSUBTable::GlyphArray> VoFontGSUBTable::singlesForGlyph(uint32_t glyph, uint32_t subtableOffset) {
  uint32_t g = singleForGlyph(glyph, subtableOffset);
  if (g == 0) return std::nullopt;
  return GlyphArray{static_cast<uint16_t>(g)};
}

namespace {
// The glyph list at `at` (a 16-bit count, then the glyphs), cut at the end of the table.
VoFontGSUBTable::GlyphArray glyphList(VoFontBytes t, uint64_t at) {
  uint64_t n = t.fit(at + 2, 2, t.u16(at));
  VoFontGSUBTable::GlyphArray glyphs;
  glyphs.reserve(n);
  for (uint64_t i = 0; i < n; ++i) glyphs.push_back(t.u16(at + 2 + 2 * i));
  return glyphs;
}
}  // namespace

// nullopt means the subtable does not cover the glyph, while an empty list means it does but its
// set has no entries. Set offsets start at +6 and count from the subtable: index 2 reads its
// offset at +10.
std::optional<VoFontGSUBTable::GlyphArray> VoFontGSUBTable::alternatesForGlyph(uint32_t glyph, uint32_t subtableOffset) {
  VoFontBytes t = bytes();
  uint64_t sub = subtableOffset;
  if (t.u16(sub) != 1) return std::nullopt;
  uint16_t index = searchGlyph(glyph, static_cast<uint32_t>(std::min<uint64_t>(sub + t.u16(sub + 2), UINT32_MAX)));
  if (index == 0xFFFF || index >= t.u16(sub + 4)) return std::nullopt;
  return glyphList(t, sub + t.u16(sub + 6 + 2 * static_cast<uint64_t>(index)));
}

std::optional<VoFontGSUBTable::GlyphArray> VoFontGSUBTable::multipleForGlyph(uint32_t glyph, uint32_t subtableOffset) {
  return alternatesForGlyph(glyph, subtableOffset);  // a Sequence is laid out as an AlternateSet
}

// Searches the ligature sets for one that produces the glyph and rebuilds its components. The
// table is indexed by first component, not by ligature, so this is a linear scan, charged per
// ligature looked at.
std::optional<VoFontGSUBTable::GlyphArray> VoFontGSUBTable::decomposeLigatureForGlyph(uint32_t glyph,
                                                                                      uint32_t subtableOffset) {
  VoFontBytes t = bytes();
  uint64_t sub = subtableOffset;
  if (t.u16(sub) != 1) return std::nullopt;
  uint64_t coverage = sub + t.u16(sub + 2);
  uint64_t sets = t.fit(sub + 6, 2, t.u16(sub + 4));
  for (uint64_t i = 0; i < sets; ++i) {
    uint64_t set = sub + t.u16(sub + 6 + 2 * i);
    uint64_t ligatures = t.fit(set + 2, 2, t.u16(set));
    for (uint64_t j = 0; j < ligatures; ++j) {
      if (!spend()) return std::nullopt;
      uint64_t ligature = set + t.u16(set + 2 + 2 * j);
      if (t.u16(ligature) != glyph) continue;
      // A ligature record leaves out its first component: that is the glyph whose coverage index
      // equals the set's position, so it has to be looked up backwards. Without it the
      // decomposition would be incomplete, hence nullopt.
      uint16_t first = coverage <= UINT32_MAX ? glyphAtCoverageIndex(static_cast<uint16_t>(i), static_cast<uint32_t>(coverage)) : 0;
      if (first == 0) return std::nullopt;
      GlyphArray components{first};
      uint16_t componentCount = t.u16(ligature + 2);
      // The stored component count includes the first one. A count of 3 with first glyph 20 and
      // stored glyphs 30 and 40 gives 20, 30, 40. The test for 0 keeps the subtraction from
      // wrapping.
      uint64_t more = t.fit(ligature + 4, 2, componentCount > 0 ? componentCount - 1u : 0u);
      for (uint64_t k = 0; k < more; ++k) components.push_back(t.u16(ligature + 4 + 2 * k));
      return components;
    }
  }
  return std::nullopt;
}

// Format 1 computes the single possible source, while format 2 has to try the covered glyphs one
// by one. If the work limit is reached, the sources found so far are returned.
VoFontGSUBTable::IndexSet VoFontGSUBTable::reverseSinglesForGlyph(uint32_t glyph, uint32_t subtableOffset) {
  IndexSet result;
  VoFontBytes t = bytes();
  uint64_t sub = subtableOffset;
  uint16_t format = t.u16(sub);
  if (format != 1 && format != 2) return result;
  ZvLog(ZvLogDebug, kTag, "format =  %d, count = %d", format, t.u16(sub + 4));
  uint64_t coverage = sub + t.u16(sub + 2);
  if (coverage > UINT32_MAX) return result;
  uint32_t cov = static_cast<uint32_t>(coverage);
  if (format == 1) {
    // glyph + delta: the one glyph that can map to `glyph` is glyph - delta, if covered
    uint32_t source = (glyph - t.u16(sub + 4)) & 0xFFFF;
    if (source != 0 && searchGlyph(source, cov) != 0xFFFF && singleForGlyph(source, subtableOffset) == glyph)
      result.insert(static_cast<uint16_t>(source));
    return result;
  }
  // only indexes with a substitute can map
  uint32_t count = std::min<uint32_t>(coverageCount(cov), static_cast<uint32_t>(t.fit(sub + 6, 2, t.u16(sub + 4))));
  for (uint16_t g : coverageGlyphs(cov, count)) {
    if (g == 0) continue;
    if (!spend()) break;
    if (singleForGlyph(g, subtableOffset) == glyph) result.insert(g);
  }
  return result;
}

// Set i belongs to the glyph at coverage index i, so the coverage is expanded into an array first
// and the sets are scanned beside it.
VoFontGSUBTable::IndexSet VoFontGSUBTable::reverseAlternatesForGlyph(uint32_t glyph, uint32_t subtableOffset) {
  IndexSet result;
  VoFontBytes t = bytes();
  uint64_t sub = subtableOffset;
  if (t.u16(sub) != 1) return result;
  uint64_t coverage = sub + t.u16(sub + 2);
  if (coverage > UINT32_MAX) return result;
  std::vector<uint16_t> glyphs =
      coverageGlyphs(static_cast<uint32_t>(coverage), static_cast<uint32_t>(t.fit(sub + 6, 2, t.u16(sub + 4))));
  for (size_t i = 0; i < glyphs.size(); ++i) {
    if (glyphs[i] == 0) continue;
    uint64_t set = sub + t.u16(sub + 6 + 2 * i);
    uint64_t n = t.fit(set + 2, 2, t.u16(set));
    if (!spend(n + 1)) break;
    for (uint64_t k = 0; k < n; ++k)
      if (t.u16(set + 2 + 2 * k) == glyph) {
        result.insert(glyphs[i]);
        // One match is enough to make the glyph a source, so the rest of its set need not be read.
        break;
      }
  }
  return result;
}

// ---- coverage

uint16_t VoFontGSUBTable::searchGlyph(uint32_t glyph, uint32_t coverageOffset) {
  // Gives the coverage index of a glyph, or 0xFFFF when it is not covered or the format is
  // unknown. Callers must test for 0xFFFF before using the result as an array index.
  switch (bytes().u16(coverageOffset)) {
    case 1: return searchGlyphCoverage1Offset(glyph, coverageOffset);
    case 2: return searchGlyphCoverage2Offset(glyph, coverageOffset);
    default: return 0xFFFF;
  }
}

// Binary search over a plain glyph array, where the position is the coverage index. It depends on
// the glyphs being in ascending order.
uint16_t VoFontGSUBTable::searchGlyphCoverage1Offset(uint32_t glyph, uint32_t coverageOffset) {
  VoFontBytes t = bytes();
  uint64_t glyphs = static_cast<uint64_t>(coverageOffset) + 4;
  // Signed bounds let an empty array start with hi at -1, so the loop is not entered, and let hi
  // drop below 0 when the glyph precedes the first entry.
  int64_t lo = 0, hi = static_cast<int64_t>(t.fit(glyphs, 2, t.u16(static_cast<uint64_t>(coverageOffset) + 2))) - 1;
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    uint16_t g = t.u16(glyphs + 2 * static_cast<uint64_t>(mid));
    if (g == glyph) return static_cast<uint16_t>(mid);
    if (glyph < g)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return 0xFFFF;
}

// Binary search over 6-byte ranges of first glyph, last glyph and the coverage index of the first.
// In a range 50 to 59 starting at index 10, glyph 53 gets 10 + 53 - 50 = 13. The ranges must be in
// ascending order and not overlap.
uint16_t VoFontGSUBTable::searchGlyphCoverage2Offset(uint32_t glyph, uint32_t coverageOffset) {
  VoFontBytes t = bytes();
  uint64_t ranges = static_cast<uint64_t>(coverageOffset) + 4;
  int64_t lo = 0, hi = static_cast<int64_t>(t.fit(ranges, 6, t.u16(static_cast<uint64_t>(coverageOffset) + 2))) - 1;
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    uint64_t r = ranges + 6 * static_cast<uint64_t>(mid);
    if (glyph < t.u16(r))
      hi = mid - 1;
    else if (glyph <= t.u16(r + 2))
      return static_cast<uint16_t>(t.u16(r + 4) + glyph - t.u16(r));
    else
      lo = mid + 1;
  }
  return 0xFFFF;
}

// The reverse of searchGlyph: the glyph at a coverage index, or 0 if there is none. Format 2 is
// scanned range by range, and the first range that holds the index wins, as in coverageGlyphs.
// With range 50 to 59 starting at index 10, index 13 gives glyph 53.
uint16_t VoFontGSUBTable::glyphAtCoverageIndex(uint16_t index, uint32_t coverageOffset) {
  VoFontBytes t = bytes();
  uint64_t cov = coverageOffset;
  switch (t.u16(cov)) {
    case 1:
      return index < t.u16(cov + 2) ? t.u16(cov + 4 + 2 * static_cast<uint64_t>(index)) : 0;
    case 2: {
      uint64_t n = t.fit(cov + 4, 6, t.u16(cov + 2));
      for (uint64_t i = 0; i < n; ++i) {
        uint64_t r = cov + 4 + 6 * i;
        uint32_t start = t.u16(r), end = t.u16(r + 2), startIndex = t.u16(r + 4);
        if (end >= start && startIndex <= index && index <= startIndex + (end - start))
          return static_cast<uint16_t>(start + index - startIndex);
      }
      return 0;
    }
    default:
      return 0;
  }
}

// One more than the highest coverage index, which callers use to limit how many entries they
// expand.
uint32_t VoFontGSUBTable::coverageCount(uint32_t coverageOffset) {
  VoFontBytes t = bytes();
  uint64_t cov = coverageOffset;
  switch (t.u16(cov)) {
    case 1: return t.u16(cov + 2);
    case 2: {
      uint32_t count = 0;
      uint64_t n = t.fit(cov + 4, 6, t.u16(cov + 2));
      for (uint64_t i = 0; i < n; ++i) {
        uint64_t r = cov + 4 + 6 * i;
        uint32_t start = t.u16(r), end = t.u16(r + 2);
        // The maximum is taken over all ranges instead of trusting the last to reach highest. A
        // range 50 to 59 starting at index 10 gives 10 + 9 + 1 = 20.
        if (end >= start) count = std::max<uint32_t>(count, t.u16(r + 4) + (end - start) + 1);
      }
      // Coverage indexes are 16-bit, so a range running past 0xFFFF must not raise the count above
      // 65536.
      return std::min<uint32_t>(count, 0x10000);
    }
    default: return 0;
  }
}

// Expands the coverage into an array where position i holds the glyph of index i. It has exactly
// count entries, up to 65536, and positions without a glyph stay 0, which callers must skip.
std::vector<uint16_t> VoFontGSUBTable::coverageGlyphs(uint32_t coverageOffset, uint32_t count) {
  VoFontBytes t = bytes();
  uint64_t cov = coverageOffset;
  count = std::min<uint32_t>(count, 0x10000);
  std::vector<uint16_t> glyphs(count, 0);
  switch (t.u16(cov)) {
    case 1: {
      uint64_t n = std::min<uint64_t>(count, t.u16(cov + 2));
      for (uint64_t i = 0; i < n; ++i) glyphs[i] = t.u16(cov + 4 + 2 * i);
      break;
    }
    case 2: {
      std::vector<bool> taken(count, false);  // the first range holding an index wins
      uint64_t n = t.fit(cov + 4, 6, t.u16(cov + 2));
      for (uint64_t i = 0; i < n; ++i) {
        uint64_t r = cov + 4 + 6 * i;
        uint32_t start = t.u16(r), end = t.u16(r + 2), startIndex = t.u16(r + 4);
        // With a count of 0 any start index is skipped here, so count - 1 below cannot wrap.
        if (end < start || startIndex >= count) continue;
        // Clips the range to the array. With count 15, a range 50 to 59 starting at index 10 fills
        // positions 10 to 14 with glyphs 50 to 54.
        uint32_t last = std::min<uint32_t>(startIndex + (end - start), count - 1);
        // Overlapping ranges could fill the same positions again and again, so the work is charged
        // by range length before the copy.
        if (!spend(last - startIndex + 1)) break;
        for (uint32_t index = startIndex; index <= last; ++index)
          if (!taken[index]) taken[index] = true, glyphs[index] = static_cast<uint16_t>(start + index - startIndex);
      }
      break;
    }
    default:
      break;
  }
  return glyphs;
}
