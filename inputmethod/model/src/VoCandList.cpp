// The candidate list.
#include "VoCandList.h"

#include "VoConstrain.h"
#include "VoPref.h"
#include "VoStringConvert.h"
#include "ZvCFUtil.h"
#include "ZvLog.h"

#include <algorithm>

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The table is a function-local static, so it is built on the first call and a lookup that runs
// before VoCandSetStringTable simply finds it empty.
std::map<std::string, std::u16string> &stringTable() {
  static std::map<std::string, std::u16string> table;
  return table;
}

// A missing key yields an empty string instead of an error; setType() takes an empty label to mean
// that nothing is appended.
std::u16string localized(const char *key) {
  auto it = stringTable().find(key);
  return it == stringTable().end() ? std::u16string() : it->second;
}

// A candidate's text holds its own characters first and may carry a supplement after them; length
// marks where the own part ends. The min covers a length larger than the text, so with length 5
// and three units the result is all three.
std::u16string ownText(const VoCand &c) { return c.text.substr(0, std::min<size_t>(c.length, c.text.size())); }

bool sameCandidate(const VoCand &a, const VoCand &b) {
  // These two flag bits are left out of the comparison, so a candidate still matches its saved
  // copy when only they have changed in between.
  const uint16_t mask = static_cast<uint16_t>(~(kVoCandFlagOpensList | kVoCandFlagInList));
  return a.length == b.length && a.text == b.text && a.kind == b.kind && a.wordInfo == b.wordInfo && a.value == b.value &&
         (a.flags & mask) == (b.flags & mask);
}

}  // namespace

void VoCandSetStringTable(std::map<std::string, std::u16string> table) { stringTable() = std::move(table); }

// Puts entries whose kind has high nibble 2 ahead of the others, so kind 0x23 precedes 0x31.
// Within each group the engine order is kept through originalIndex.
bool VoCandCompareForAdditional(const VoCandEntry &a, const VoCandEntry &b) {
  bool aa = (a.cand.kind >> 4) == 2, ba = (b.cand.kind >> 4) == 2;
  if (aa != ba) return aa;
  return a.originalIndex < b.originalIndex;
}

bool VoCandCompareForAdditionalCodeFirst(const VoCandEntry &a, const VoCandEntry &b) {
  if (a.cand.kind >= 0xF0 || b.cand.kind >= 0xF0) return a.originalIndex < b.originalIndex;
  return a.cand.text < b.cand.text;  // unit by unit, unsigned; a prefix first
}

// Orders texts by their endings: it walks both from the last composed character towards the first
// and stops at the first difference. For かな and さな the final な ties, then か sorts before さ. Only
// the own text counts, not the supplement, and an empty text goes first.
bool VoCandCompareForAdditionalCodeLast(const VoCandEntry &a, const VoCandEntry &b) {
  if (a.cand.kind >= 0xF0 || b.cand.kind >= 0xF0) return a.originalIndex < b.originalIndex;
  const std::u16string ta = ownText(a.cand), tb = ownText(b.cand);
  if (ta.empty() || tb.empty()) {
    if (ta.empty() != tb.empty()) return ta.empty();
    return a.originalIndex < b.originalIndex;
  }
  // pa and pb are the left edges of what has been compared so far. They start at the text ends and
  // move left by one composed character per round, so a surrogate pair or combining sequence is
  // not cut in the middle.
  size_t pa = ta.size(), pb = tb.size();
  while (true) {
    size_t na = 0, nb = 0;
    bool ma = pa > 0 && VoLeftComposedCharacterPosition(VoUnits(ta), ta.size(), pa, &na);
    bool mb = pb > 0 && VoLeftComposedCharacterPosition(VoUnits(tb), tb.size(), pb, &nb);
    if (!ma || !mb) {
      if (ma != mb) return !ma;  // a text that runs out first goes first
      return a.originalIndex < b.originalIndex;
    }
    pa = na;
    pb = nb;
    // Both substrings run to the end of the text, but everything right of the previous edges has
    // already compared equal, so the newly added character is what decides.
    std::u16string sa = ta.substr(pa), sb = tb.substr(pb);
    if (sa != sb) return sa < sb;
  }
}

// The caller must hold _lock. _saves is left alone on purpose of use: setType() comes through
// here, and a selection saved before a refill can then still be restored into the new entries.
// clearAll() is the variant that also drops the saves.
void VoCandList::clearLocked() {
  _selIndex = 0;
  _clauseIndex = 0;
  _type = kVoCandListEngine;
  _sortType = 0;
  _entries.clear();
  _representedObjects.clear();
  _radicalOriginal.reset();
  _radicalLabel.reset();
  _radicalChoices.reset();
  _radicalSelected.reset();
  _uniqueIds.reset();
  // Serials restart at zero, which is sound only because _representedObjects is emptied in the
  // same call; otherwise an old object would attach to a new entry that gets the same serial.
  _repCount = 0;
  _dicPath.clear();
}

void VoCandList::clear() {
  Guard g(_lock);
  clearLocked();
}

void VoCandList::clearAll() {
  Guard g(_lock);
  clearLocked();
  _saves.clear();
}

// Refills the whole list from two parallel inputs: cands holds count zero-terminated strings
// packed back to back, and infos holds one record per string. Earlier entries, objects and radical
// data are dropped first. If either pointer is null the list ends up empty, with type, sort type
// and clause still set.
void VoCandList::setType(VoCandListType type, uint16_t sortType, uint16_t clause, const uint16_t *cands,
                         const QELRPCCandInf *infos, uint16_t count, const _VoPrefRec *pref) {
  Guard g(_lock);
  clearLocked();
  _type = type;
  _sortType = sortType;
  _clauseIndex = clause;
  if (!cands || !infos) count = 0;
  _entries.resize(count);
  const uint16_t *p = cands;
  for (uint16_t i = 0; i < count; ++i) {
    VoCandEntry &e = _entries[i];
    size_t n = 0;
    while (p[n]) ++n;
    e.cand.text.assign(reinterpret_cast<const char16_t *>(p), n);
    const QELRPCCandInf &r = infos[i];
    e.cand.length = r.len;
    e.cand.kind = r.kind;
    e.cand.wordInfo = r.wordInfo;
    e.cand.source = r.source;
    e.cand.flags = r.flags;
    e.cand.value = r.value;
    e.dcsInfo.status = kVoDCSNone;
    // For engine candidates of kinds 0x40 to 0x5F, the part from the first ASCII parenthesis on
    // counts as supplement. For 東京(x) the length becomes 2 while the text stays whole. The cap of
    // 255 is there because length is stored in 8 bits.
    if (r.source == kVoCandSourceEngine && ((r.kind >> 4) == 4 || (r.kind >> 4) == 5)) {
      size_t paren = e.cand.text.find(u'(');
      if (paren != std::u16string::npos) e.cand.length = static_cast<uint8_t>(std::min<size_t>(paren, 255));
    }
    // Taken after the length was cut above, so characters in a supplement cannot mark the
    // candidate as forbidden.
    const std::u16string own = ownText(e.cand);
    // The forbidden bit is decided here and not taken from the incoming record: it is set or
    // cleared for each entry, and with no pref it is cleared.
    if (pref && VoHasForbiddenCharacter(pref, VoUnits(own), own.size())) e.cand.flags |= kVoCandFlagForbidden;
    else e.cand.flags &= static_cast<uint16_t>(~kVoCandFlagForbidden);
    // Original indexes count from 1, like list indexes, which leaves 0 free to mean that there is
    // none.
    e.originalIndex = static_cast<uint16_t>(i + 1);
    e.serial = ++_repCount;
    // Kinds 0x61 to 0x63 get a localized label as their supplement. The text is first trimmed to
    // its own length, so the label replaces any supplement that came with it. Without a table
    // entry the text stays as received.
    if ((r.kind >> 4) == 6) {
      uint8_t low = r.kind & 0xF;
      std::u16string extra;
      if (low == 1 || low == 3) extra = localized("kSmartRireki_SuisokuCand");
      else if (low == 2) extra = localized((r.flags & kVoCandFlagAutoAdded) ? "kSmartRireki_AutoAdd" : "kSmartRireki_UserAdd");
      if (!extra.empty()) {
        e.cand.text.resize(std::min<size_t>(e.cand.length, e.cand.text.size()));
        e.cand.text += extra;
      }
    }
    // Steps over the string and its terminator to the start of the next packed string.
    p += n + 1;
  }
  // Selection is 1-based: the first candidate is selected after a fill, and 0 means that nothing
  // is selected.
  _selIndex = count ? 1 : 0;
}

// Reorders the entries while the selection follows its candidate and not its position. With a null
// compare only the sort type is recorded. The nested save and restore calls lock again, which
// works because _lock is recursive.
void VoCandList::sort(uint16_t sortType, VoCandCompareFunction compare) {
  Guard g(_lock);
  _sortType = sortType;
  if (!compare) return;
  saveSelection();
  // The sort is stable, so entries that the comparison treats as equal, such as identical texts in
  // the code-first order, keep their current order.
  std::stable_sort(_entries.begin(), _entries.end(), compare);
  restoreSelection();
}

VoCandListType VoCandList::type() const { Guard g(_lock); return _type; }
uint16_t VoCandList::sortType() const { Guard g(_lock); return _sortType; }
uint16_t VoCandList::clauseIndex() const { Guard g(_lock); return _clauseIndex; }
uint16_t VoCandList::selIndex() const { Guard g(_lock); return _selIndex; }
uint16_t VoCandList::count() const { Guard g(_lock); return static_cast<uint16_t>(_entries.size()); }

// Indexes are 1-based, hence the subtraction; an index that is not valid, such as the 0 of an
// empty selection, gives null.
const VoCand *VoCandList::candAtIndex(uint16_t index) const {
  Guard g(_lock);
  return valid(index) ? &_entries[index - 1].cand : nullptr;
}

const VoCand *VoCandList::selectedCand() const {
  Guard g(_lock);
  return candAtIndex(_selIndex);
}

// Copies the candidate out under the lock, so the caller's copy is unaffected by later changes to
// the list.
bool VoCandList::getCand(VoCand *out, uint16_t index) const {
  Guard g(_lock);
  if (!out || !valid(index)) return false;
  *out = _entries[index - 1].cand;
  return true;
}

const VoTkw *VoCandList::tkwAtIndex(uint16_t index) const {
  Guard g(_lock);
  return valid(index) ? &_entries[index - 1].tkw : nullptr;
}

const VoDCSInfo *VoCandList::dcsInfoAtIndex(uint16_t index) const {
  Guard g(_lock);
  return valid(index) ? &_entries[index - 1].dcsInfo : nullptr;
}

std::optional<VoDCSInfo> VoCandList::copyDcsInfoAtIndex(uint16_t index) const {
  Guard g(_lock);
  if (!valid(index)) return std::nullopt;
  return _entries[index - 1].dcsInfo;
}

uint16_t VoCandList::originalIndexAtIndex(uint16_t index) const {
  Guard g(_lock);
  return valid(index) ? _entries[index - 1].originalIndex : 0;
}

// The reverse of originalIndexAtIndex(): a linear search that turns a position from the initial
// fill into the current one, for example after a sort. The result is 0 when that entry is gone.
uint16_t VoCandList::indexForOriginalIndex(uint16_t originalIndex) const {
  Guard g(_lock);
  for (size_t i = 0; i < _entries.size(); ++i)
    if (_entries[i].originalIndex == originalIndex) return static_cast<uint16_t>(i + 1);
  return 0;
}

// Objects are looked up by the entry's serial, not its index, so sorting, inserting or removing
// other entries does not detach them.
std::any VoCandList::representedObjectAtIndex(uint16_t index) const {
  Guard g(_lock);
  if (!valid(index)) return {};
  auto it = _representedObjects.find(_entries[index - 1].serial);
  return it == _representedObjects.end() ? std::any() : it->second;
}

std::string VoCandList::dicPath() const {
  Guard g(_lock);
  return _dicPath;
}

// Clamps to the list size, so asking for 5 in a list of three selects 3. Zero is accepted and
// clears the selection.
void VoCandList::setSelIndex(uint16_t index) {
  Guard g(_lock);
  _selIndex = std::min<uint16_t>(index, static_cast<uint16_t>(_entries.size()));
}

// Treats the index as a hint and the text as the authority. The proposed entry wins if its own
// text matches, which settles duplicates; otherwise the first match is selected. With no match the
// clamped proposal stays selected. The return value is the index finally selected.
uint16_t VoCandList::selectCandProposedIndex(uint16_t index, const std::u16string *displayText) {
  Guard g(_lock);
  setSelIndex(index);
  if (!displayText) return _selIndex;
  if (valid(_selIndex) && ownText(_entries[_selIndex - 1].cand) == *displayText) return _selIndex;
  for (size_t i = 0; i < _entries.size(); ++i)
    if (ownText(_entries[i].cand) == *displayText) {
      _selIndex = static_cast<uint16_t>(i + 1);
      break;
    }
  return _selIndex;
}

// Inserts so that the new entry ends up at the given 1-based index; count + 1 appends. The size
// limit keeps count and indexes within 16 bits.
bool VoCandList::insertCand(const VoCand *cand, uint16_t index) {
  Guard g(_lock);
  const size_t n = _entries.size();
  if (index == kVoCandIndexAfterLast) index = static_cast<uint16_t>(n + 1);
  if (!cand || index == 0 || index > n + 1 || n >= 0xFFFF) return false;
  VoCandEntry e;
  e.cand = *cand;
  // Zero marks an entry that did not come from the initial fill.
  e.originalIndex = 0;
  e.serial = ++_repCount;
  // An insertion at or before the selected entry pushes it one place down, so the index moves
  // along. With entry 2 selected, inserting at 2 makes the selection 3.
  if (_selIndex >= index) ++_selIndex;
  _entries.insert(_entries.begin() + (index - 1), std::move(e));
  if (_uniqueIds) _uniqueIds->insert(_uniqueIds->begin() + std::min<size_t>(index, _uniqueIds->size()), std::any(0));
  return true;
}

bool VoCandList::removeCandAtIndex(uint16_t index) {
  Guard g(_lock);
  if (index == kVoCandIndexAfterLast) index = static_cast<uint16_t>(_entries.size());
  if (!valid(index)) return false;
  // Must come before the erase, since the serial is read from the entry that is about to go.
  _representedObjects.erase(_entries[index - 1].serial);
  _entries.erase(_entries.begin() + (index - 1));
  // Removing an earlier entry shifts the selection with its candidate. Removing the selected entry
  // itself leaves the index, which now names the next one; if it was the last, the clamp below
  // moves to the new last entry, or to 0 when the list is empty.
  if (_selIndex > index) --_selIndex;
  if (_selIndex > _entries.size()) _selIndex = static_cast<uint16_t>(_entries.size());
  return true;
}

void VoCandList::setCandFlags(uint16_t flags, uint16_t index) {
  Guard g(_lock);
  if (valid(index)) _entries[index - 1].cand.flags = flags;
}

void VoCandList::setTkw(const VoTkw *tkw, uint16_t index) {
  Guard g(_lock);
  if (valid(index)) _entries[index - 1].tkw = tkw ? *tkw : VoTkw();
}

// Stores copies of two zero-terminated strings and marks the entry as to be checked. A null or
// empty key, or a null raw, turns the status into not found; an empty but non-null raw is
// accepted.
void VoCandList::setDcsInfoKey(const uint16_t *key, const uint16_t *raw, uint16_t index) {
  Guard g(_lock);
  if (!valid(index)) return;
  VoDCSInfo &d = _entries[index - 1].dcsInfo;
  d.status = kVoDCSToCheck;
  d.kind = _entries[index - 1].cand.kind;
  auto take = [](const uint16_t *s, std::u16string &out) {
    out.clear();
    if (!s) return false;
    while (*s) out.push_back(static_cast<char16_t>(*s++));
    return true;
  };
  if (!take(key, d.key) || d.key.empty()) d.status = kVoDCSNotFound;
  if (!take(raw, d.raw)) d.status = kVoDCSNotFound;
}

void VoCandList::setDcsInfoStatus(uint8_t status, uint16_t index) {
  Guard g(_lock);
  if (valid(index)) _entries[index - 1].dcsInfo.status = status;
}

// Passing an empty std::any removes the stored object.
void VoCandList::setRepresentedObject(std::any object, uint16_t index) {
  Guard g(_lock);
  if (!valid(index)) return;
  uint16_t serial = _entries[index - 1].serial;
  if (object.has_value()) _representedObjects[serial] = std::move(object);
  else _representedObjects.erase(serial);
}

// Trims to the own text first, so a new supplement replaces the old one instead of piling up. An
// empty supplement just removes it, and one longer than kVoSupplementMax is dropped whole, not
// shortened.
void VoCandList::setSupplement(const std::u16string &supplement, uint16_t index) {
  Guard g(_lock);
  if (!valid(index)) return;
  VoCand &c = _entries[index - 1].cand;
  c.text.resize(std::min<size_t>(c.length, c.text.size()));
  if (!supplement.empty() && supplement.size() <= kVoSupplementMax) c.text += supplement;
}

void VoCandList::saveSelection() {
  Guard g(_lock);
  // Saves a copy of the entry, not its index, because the order may be different by the time it is
  // restored.
  if (valid(_selIndex)) _saves.push_back(_entries[_selIndex - 1]);
}

// Pops the latest save and selects the first entry that sameCandidate() accepts. If none matches,
// the current selection stays, and the save is used up either way.
void VoCandList::restoreSelection() {
  Guard g(_lock);
  if (_saves.empty()) return;
  VoCandEntry saved = std::move(_saves.back());
  _saves.pop_back();
  if (saved.cand.length == 0) return;
  for (size_t i = 0; i < _entries.size(); ++i)
    if (sameCandidate(_entries[i].cand, saved.cand)) {
      _selIndex = static_cast<uint16_t>(i + 1);
      return;
    }
}

void VoCandList::clearSaved() {
  Guard g(_lock);
  _saves.clear();
}

void VoCandList::setDicPath(const char *path) {
  Guard g(_lock);
  _dicPath = path ? path : "";
}

void VoCandList::setRadicalChoices(const std::vector<std::u16string> &choices, const std::u16string &original) {
  Guard g(_lock);
  _radicalOriginal = original;
  _radicalChoices = choices;
}

// A label replaces the choices: after this call radicalChoices() returns an empty vector until new
// ones are set.
void VoCandList::setRadicalLabel(const std::u16string &label, const std::u16string &original) {
  Guard g(_lock);
  _radicalOriginal = original;
  _radicalLabel = label;
  _radicalChoices.reset();
}

std::u16string VoCandList::radicalOriginal() const { Guard g(_lock); return _radicalOriginal.value_or(u""); }
std::u16string VoCandList::radicalLabel() const { Guard g(_lock); return _radicalLabel.value_or(u""); }
std::vector<std::u16string> VoCandList::radicalChoices() const { Guard g(_lock); return _radicalChoices.value_or(std::vector<std::u16string>()); }
void VoCandList::setSelectedRadical(uint16_t radical) { Guard g(_lock); _radicalSelected = radical; }
uint16_t VoCandList::selectedRadical() const { Guard g(_lock); return _radicalSelected.value_or(0); }

void VoCandList::setPersonUniqueIds(const std::vector<std::any> *ids) {
  Guard g(_lock);
  if (ids) _uniqueIds = *ids;
  else _uniqueIds.reset();
}

std::optional<std::vector<std::any>> VoCandList::personUniqueIds() const {
  Guard g(_lock);
  return _uniqueIds;
}

// The position counts from 0 and subscripts the id vector directly, unlike the 1-based candidate
// indexes. An element that does not hold a u16string, such as the integer insertCand() puts in,
// gives nullopt.
std::optional<std::u16string> VoCandList::uniqueIdAtIndex(uint32_t position) const {
  Guard g(_lock);
  if (!_uniqueIds || position >= _uniqueIds->size()) return std::nullopt;
  const std::u16string *id = std::any_cast<std::u16string>(&(*_uniqueIds)[position]);
  if (!id) return std::nullopt;
  ZvLog(ZvLogDebug, "Zorivane2", "uniqueId (%u) = %s", position,
        ZvCFStringGetUTF8(ZvCFRef<CFStringRef>(ZvCFStringCreateWithUTF16(*id)).get()).c_str());
  return *id;
}

// Adds a command as a list entry, with its number in value and kVoCandSourceCommand as the mark
// that commandAtIndex() tests. Out-of-range positions are adjusted, not refused: 0 goes to the
// front, anything past the end is appended.
bool VoCandList::insertCommand(uint32_t command, const std::u16string &title, uint16_t index) {
  Guard g(_lock);
  VoCandEntry e;
  e.cand.text = title.substr(0, kVoCommandTitleMax);
  // The length field takes 8 bits, so kVoCommandTitleMax must not exceed 255.
  e.cand.length = static_cast<uint8_t>(e.cand.text.size());
  e.cand.source = kVoCandSourceCommand;
  e.cand.kind = 0;
  e.cand.value = command;
  e.dcsInfo.status = kVoDCSNotFound;
  if (index == 0) index = 1;
  if (index > _entries.size()) {
    _entries.push_back(std::move(e));
  } else {
    _entries.insert(_entries.begin() + (index - 1), std::move(e));
    if (_selIndex >= index) ++_selIndex;
  }
  return true;
}

// Returns 0 for anything that is not a command; candIsCommandAtIndex() tells that apart from a
// command whose value is 0.
uint32_t VoCandList::commandAtIndex(uint16_t index) const {
  Guard g(_lock);
  return valid(index) && _entries[index - 1].cand.source == kVoCandSourceCommand ? _entries[index - 1].cand.value : 0;
}

bool VoCandList::candIsCommandAtIndex(uint16_t index) const {
  Guard g(_lock);
  return valid(index) && _entries[index - 1].cand.source == kVoCandSourceCommand;
}
