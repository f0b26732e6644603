/*
 * Looks up kanji by their radicals and fills candidate buffers with the results. A dictionary
 * query opens the built-in dictionary through a local Dic, which closes it on return, so queries
 * share no open handle. Names and stroke counts of radicals come from a separate plist, read again
 * whenever a query needs it. A lookup by character takes its radical codes from the dictionary and
 * searches for kanji having those codes, in steps until enough are found. The candidates methods
 * wrap these lookups and append the results through Writer until one no longer fits.
 */
#include "VoTankan.h"

#include "QELTanDic.h"
#include "Votra/VoFileDefaults.h"
#include "ZvLog.h"
#include "ZvPlist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "ZvUnicode.h"

namespace {

constexpr const char *kTag = "Zorivane2";

// The built-in dictionary, open for one operation.
class Dic {
 public:
  // A failed create or open leaves the handle null. The lookups test for that and answer with
  // nothing, so a Dic can be used without checking it first.
  Dic() {
    _dic = QTanDic_Create();
    if (!_dic) {
      ZvLog(ZvLogError, kTag, "QTanDic_Create error");
      return;
    }
    const QELStatus s = QTanDic_Open(_dic, VoTankan::dictionaryPath().c_str());
    if (s != 0) {
      ZvLog(ZvLogError, kTag, "QTanDic_Open = %d", static_cast<int>(s));
      // The handle exists although the open failed, so it is deleted without a close. Setting it
      // to null keeps the destructor from deleting it again.
      QTanDic_Delete(_dic);
      _dic = nullptr;
    }
  }
  ~Dic() {
    if (_dic) {
      QTanDic_Close(_dic);
      QTanDic_Delete(_dic);
    }
  }
  // The handle has one owner; a copy would close and delete it a second time.
  Dic(const Dic &) = delete;
  Dic &operator=(const Dic &) = delete;
  explicit operator bool() const { return _dic != nullptr; }

  // The character's record, or null when the dictionary does not know it.
  std::unique_ptr<QTanInfo> info(uint32_t c) {
    if (!_dic || c == 0) return nullptr;
    auto out = std::make_unique<QTanInfo>();
    std::memset(out.get(), 0, sizeof(QTanInfo));
    if (QTanDic_GetInfo(_dic, c, out.get()) != 0) return nullptr;
    return out;
  }
  bool knows(uint32_t c) { return info(c) != nullptr; }
  // Sorting asks for the same characters many times, so counts are cached for the life of this
  // Dic. An unknown character is cached as 0 and therefore sorts first.
  uint16_t strokes(uint32_t c) {
    auto it = _strokes.find(c);
    if (it != _strokes.end()) return it->second;
    auto i = info(c);
    const uint16_t n = i ? i->nKaku : 0;
    _strokes[c] = n;
    return n;
  }
  // The kanji that have all the codes (up to 4); false when the search fails. total: all
  // that were found.
  bool search(const std::vector<uint16_t> &codes, std::vector<uint32_t> *found, int *total) {
    // Both results are reset before the first exit, so a false return leaves an empty list and a
    // total of 0.
    found->clear();
    *total = 0;
    if (!_dic || codes.empty()) return false;
    QTanParam param;
    std::memset(&param, 0, sizeof param);
    // One search takes at most four codes. Given six, it uses the first four and ignores the rest,
    // so the order of codes matters to callers.
    param.nBush = static_cast<uint16_t>(std::min<size_t>(codes.size(), 4));
    for (uint16_t i = 0; i < param.nBush; ++i) param.aBush[i] = codes[i];
    auto out = std::make_unique<QTanOut>();
    std::memset(out.get(), 0, sizeof(QTanOut));
    if (QTanDic_Search(_dic, &param, out.get()) != 0) return false;
    // The list is cut at 256 characters while total keeps the dictionary's own figure, so total
    // can be larger than the list.
    const uint16_t n = std::min<uint16_t>(out->nNum, 256);
    found->assign(out->aChar, out->aChar + n);
    *total = out->nTotal;
    return true;
  }
  // A failed lookup and a code without characters look alike to the caller: both give an empty
  // list.
  std::vector<uint32_t> list(uint16_t code) {
    std::vector<uint32_t> chars;
    if (!_dic) return chars;
    auto out = std::make_unique<QTanList>();
    std::memset(out.get(), 0, sizeof(QTanList));
    if (QTanDic_GetList(_dic, code, out.get()) != 0) return chars;
    chars.assign(out->aChar, out->aChar + std::min<uint16_t>(out->nNum, 1024));
    return chars;
  }

 private:
  QTanDic *_dic = nullptr;
  std::map<uint32_t, uint16_t> _strokes;
};

bool IsRadicalName(const QTanInfo &info) {
  for (uint16_t i = 0; i < std::min<uint16_t>(info.nYomi, 48); ++i)
    if (info.aYomiKind[i] == kQTanYomiBushName) return true;
  return false;
}

// Reads at most 16 codes from the record, whatever count says.
std::vector<uint16_t> Codes(const uint16_t *codes, uint16_t count) {
  return std::vector<uint16_t>(codes, codes + std::min<uint16_t>(count, 16));
}

std::u16string Chars(uint32_t c) {
  std::u16string s;
  if (c >= 0x10000 && c <= 0x10FFFF) {
    s += ZvHighSurrogate(c);
    s += ZvLowSurrogate(c);
  } else {
    s += static_cast<char16_t>(c);
  }
  return s;
}

// The code points of text with the units of each.
std::vector<std::pair<uint32_t, std::u16string>> CodePoints(const std::u16string &text) {
  std::vector<std::pair<uint32_t, std::u16string>> out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // A high surrogate is joined only to a low one right after it. An unpaired surrogate becomes
    // an entry of its own, so no unit of the text is lost.
    if (ZvIsHighSurrogate(u) && i + 1 < text.size() && ZvIsLowSurrogate(text[i + 1])) {
      out.emplace_back(ZvSurrogatePair(u, text[i + 1]), text.substr(i, 2));
      ++i;
    } else {
      out.emplace_back(u, text.substr(i, 1));
    }
  }
  return out;
}

uint32_t FirstCodePoint(const std::u16string &s) {
  auto cps = CodePoints(s);
  return cps.empty() ? 0 : cps[0].first;
}

// A file that reads well but has no dictionary at its root counts as a failure, so callers may
// dereference dictionaryValue() after true.
bool Attributes(ZvPlistValue *out) {
  return ZvPlistReadFile(VoTankan::attributesPath(), out) && out->dictionaryValue() != nullptr;
}

// Keys are decimal and padded to four digits: code 18 is looked up as "0018".
const ZvPlistValue *Entry(const ZvPlistValue &root, uint16_t code) {
  char key[16];
  std::snprintf(key, sizeof key, "%04u", static_cast<unsigned>(code));
  return root.get(key);
}

// 0 stands for an unknown count: no entry, no integer, or a number beyond 16 bits. 70000 gives 0
// instead of wrapping to 4464.
uint16_t Stroke(const ZvPlistValue *entry) {
  const ZvPlistValue *v = entry ? entry->get("Stroke") : nullptr;
  int64_t n = 0;
  if (!v || !v->integerValue(&n) || n < 0 || n > 0xFFFF) return 0;
  return static_cast<uint16_t>(n);
}

// Candidate buffer writing.
class Writer {
 public:
  // Strings are packed one after another, each ended by a zero unit, with a matching info entry.
  // After strings of 1 and 2 units the second starts at index 2 and _used is 5.
  Writer(uint16_t *buffer, size_t length, QELRPCCandInf *info, size_t infLength)
      : _buffer(buffer), _length(length), _info(info), _infLength(infLength) {
    if (_buffer && _length) std::memset(_buffer, 0, _length * sizeof(uint16_t));
  }
  bool fits(const std::u16string &s) const {
    // The length must fit the 8-bit field of the info entry. The + 2 keeps two zero units free
    // behind the terminator: with _length 8 and nothing used, 5 units fit and 6 do not.
    return _buffer && _info && _count < _infLength && s.size() <= 0xFF && s.size() + _used + 2 < _length;
  }
  bool write(const std::u16string &s) {
    if (!fits(s)) return false;
    std::memcpy(_buffer + _used, s.data(), s.size() * sizeof(uint16_t));
    _buffer[_used + s.size()] = 0;
    _info[_count] = QELRPCCandInf{static_cast<uint8_t>(s.size()), 0, 0, 5, 0, 0};
    _used += s.size() + 1;
    ++_count;
    return true;
  }
  uint16_t count() const { return static_cast<uint16_t>(_count); }

 private:
  uint16_t *_buffer;
  size_t _length;
  QELRPCCandInf *_info;
  size_t _infLength;
  size_t _used = 0, _count = 0;
};

// Searches with overlapping codes return the same kanji again, so repeats are dropped and the
// first position is kept.
void AddOnce(std::vector<std::u16string> *out, const std::vector<uint32_t> &found) {
  for (uint32_t c : found) {
    std::u16string s = Chars(c);
    if (std::find(out->begin(), out->end(), s) == out->end()) out->push_back(std::move(s));
  }
}

}  // namespace

// A negative result puts this radical first. More strokes win, and the higher code breaks a tie,
// so 8 strokes sort before 3.
int VoRadical::compareByStroke(const VoRadical &other) const {
  if (_stroke != other._stroke) return _stroke > other._stroke ? -1 : 1;
  if (_radical != other._radical) return _radical > other._radical ? -1 : 1;
  return 0;
}

std::string VoRadical::description() const {
  char buf[64];
  // The low four bits are a variant number, printed only when not zero: 0x12 gives "1.2" and 0x10
  // gives "1".
  if (_radical & 0xF)
    std::snprintf(buf, sizeof buf, "%d.%d : stroke = %d", _radical >> 4, _radical & 0xF, _stroke);
  else
    std::snprintf(buf, sizeof buf, "%d : stroke = %d", _radical >> 4, _stroke);
  return buf;
}

VoTankan &VoTankan::sharedInstance() {
  static VoTankan shared;
  return shared;
}

std::string VoTankan::dictionaryPath() { return VoFileDefaults::builtInTankanDictionary(); }

std::string VoTankan::attributesPath() {
  const std::string folder = VoFileDefaults::standardDataPath();
  // An unknown folder gives an empty path, not a file name at the root of the disk.
  return folder.empty() ? std::string() : folder + "/RadicalAttributes.plist";
}

std::vector<uint16_t> VoTankan::radicals(uint32_t mask, uint32_t character) {
  std::vector<uint16_t> out;
  Dic dic;
  auto info = dic.info(character);
  if (!info) return out;
  // Asking for the name bit brings in the primary codes only if the character has a radical name.
  // Otherwise that bit adds nothing.
  if ((mask & kVoRadicalName) && IsRadicalName(*info)) mask |= kVoRadicalPrimary;
  auto add = [&out](const std::vector<uint16_t> &codes) {
    for (uint16_t c : codes)
      if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  };
  if (mask & kVoRadicalPrimary) add(Codes(info->aBush1, info->nBush1));
  if (mask & kVoRadicalSecondary) add(Codes(info->aBush2, info->nBush2));
  return out;
}

uint16_t VoTankan::radicalCodeForName(const std::u16string &name) {
  ZvPlistValue root;
  if (name.empty() || !Attributes(&root)) return 0;
  const std::string wanted = ZvPlistUTF8(name);
  uint32_t best = 0;
  for (const auto &[key, entry] : *root.dictionaryValue()) {
    char *end = nullptr;
    const unsigned long code = std::strtoul(key.c_str(), &end, 10);
    // The whole key must be a number from 1 to 65535. With "12a" the end pointer stops at the
    // letter and the entry is skipped.
    if (key.empty() || *end != 0 || code == 0 || code > 0xFFFF) continue;
    const ZvPlistValue *names = entry.get("Names");
    if (!names || !names->arrayValue()) continue;
    for (const ZvPlistValue &n : *names->arrayValue()) {
      const std::string *s = n.stringValue();
      if (s && *s == wanted) {
        // The lowest code wins, so the answer does not depend on the order of the entries: 32 and
        // 16 with the same name give 16.
        if (best == 0 || code < best) best = static_cast<uint32_t>(code);
        break;
      }
    }
  }
  return static_cast<uint16_t>(best);
}

std::optional<std::u16string> VoTankan::radicalNameForCode(uint16_t code) {
  ZvPlistValue root;
  if (!Attributes(&root)) {
    ZvLog(ZvLogError, kTag, "could not get radical infos.");
    return std::nullopt;
  }
  const ZvPlistValue *entry = Entry(root, code);
  const ZvPlistValue *names = entry ? entry->get("Names") : nullptr;
  if (!names || !names->arrayValue() || names->arrayValue()->empty()) return std::nullopt;
  const std::string *first = names->arrayValue()->front().stringValue();
  if (!first) return std::nullopt;
  return ZvPlistUTF16(*first);
}

uint16_t VoTankan::radicalStrokeForCode(uint16_t code) {
  ZvPlistValue root;
  if (!Attributes(&root)) return 0;
  return Stroke(Entry(root, code));
}

std::u16string VoTankan::distillTargetCharacters(const std::u16string &text) {
  std::u16string out;
  Dic dic;
  if (!dic) return out;
  for (const auto &[c, units] : CodePoints(text)) {
    // Tested before the units are added, so a surrogate pair is not split: at 255 units a pair
    // ends the loop.
    if (out.size() + units.size() > 256) break;
    if (dic.knows(c)) out += units;
  }
  return out;
}

// Goes through the searches in turn and returns once minimumCount is reached. The count is a goal,
// not a limit: one search may add far more, and the list stays shorter when the steps run out. The
// character itself may be among the results.
std::vector<std::u16string> VoTankan::charactersForCharacter(uint32_t character, size_t minimumCount) {
  std::vector<std::u16string> out;
  Dic dic;
  auto info = dic.info(character);
  if (!info) return out;
  ZvPlistValue attrs;
  const bool haveAttrs = Attributes(&attrs);
  auto strokeOf = [&](uint16_t code) -> uint16_t { return haveAttrs ? Stroke(Entry(attrs, code)) : 0; };
  const std::vector<uint16_t> primary = Codes(info->aBush1, info->nBush1);
  const std::vector<uint16_t> secondary = Codes(info->aBush2, info->nBush2);
  const bool isRadical = IsRadicalName(*info);
  auto enough = [&] { return out.size() >= minimumCount; };
  // Adds the kanji having all codes; limited: only when at most 255 were found.
  auto searchAdd = [&](const std::vector<uint16_t> &codes, bool limited) {
    std::vector<uint32_t> found;
    int total = 0;
    if (!dic.search(codes, &found, &total) || found.empty()) return;
    // A limited search that matches too many kanji is thrown away whole, since a cut list would
    // hold an arbitrary part of them.
    if (limited && total > 255) return;
    AddOnce(&out, found);
  };

  if (isRadical) {
    std::vector<uint16_t> codes;
    // For a character that is itself a radical, secondary codes with the same stroke count as the
    // character are preferred. The primary codes are used when none matches.
    for (uint16_t c : secondary)
      if (c >= 215 && codes.size() < 4 && strokeOf(c) == info->nKaku) codes.push_back(c);
    if (codes.empty())
      for (uint16_t c : primary)
        if (codes.size() < 4) codes.push_back(c);
    searchAdd(codes, true);
    if (enough()) return out;
  }

  auto sorted = [&](const std::vector<uint16_t> &codes) {
    std::vector<VoRadical> list;
    for (uint16_t c : codes) list.emplace_back(c, strokeOf(c));
    std::stable_sort(list.begin(), list.end(),
                     [](const VoRadical &a, const VoRadical &b) { return a.compareByStroke(b) < 0; });
    std::vector<uint16_t> out;
    for (const VoRadical &r : list) out.push_back(r.radical());
    return out;
  };
  const std::vector<uint16_t> sortedPrimary = sorted(primary), sortedSecondary = sorted(secondary);

  // Uses all codes at once, and only when they fit one search. With five codes the search would
  // silently ignore the last.
  if (!primary.empty() && primary.size() + secondary.size() <= 4) {
    std::vector<uint16_t> all = primary;
    all.insert(all.end(), secondary.begin(), secondary.end());
    searchAdd(all, false);
    if (enough()) return out;
  }
  // Tries the codes with the most strokes together, then the first alone. A list of one skips the
  // second search, which would repeat the first.
  auto byList = [&](const std::vector<uint16_t> &list) {
    if (list.empty()) return;
    searchAdd(std::vector<uint16_t>(list.begin(), list.begin() + std::min<size_t>(list.size(), 4)), true);
    if (enough()) return;
    if (list.size() >= 2) searchAdd({list.front()}, true);
  };
  byList(sortedSecondary);
  if (enough()) return out;
  if (!isRadical) byList(sortedPrimary);
  return out;
}

std::vector<std::u16string> VoTankan::charactersForRadicalsInString(const std::u16string &text) {
  std::vector<std::u16string> out;
  Dic dic;
  if (!dic) {
    ZvLog(ZvLogError, kTag, "could not open Tankan Dic");
    return out;
  }
  std::vector<uint16_t> codes;
  for (const auto &[c, units] : CodePoints(text)) {
    if (codes.size() >= 4) break;
    auto info = dic.info(c);
    if (!info) continue;
    for (uint16_t code : Codes(info->aBush1, info->nBush1)) {
      if (std::find(codes.begin(), codes.end(), code) != codes.end()) continue;
      codes.push_back(code);
      // Stops at three codes, which leaves room for a later character to add a fourth.
      if (codes.size() >= 3) break;
    }
  }
  if (codes.empty()) {
    ZvLog(ZvLogInfo, kTag, "no radical");
    return out;
  }
  auto searchAdd = [&]() {
    std::vector<uint32_t> found;
    int total = 0;
    if (dic.search(codes, &found, &total)) AddOnce(&out, found);
    // Results of all searches so far are sorted together by stroke count. The stable sort keeps
    // earlier finds ahead among equal counts.
    std::stable_sort(out.begin(), out.end(), [&dic](const std::u16string &a, const std::u16string &b) {
      return dic.strokes(FirstCodePoint(a)) < dic.strokes(FirstCodePoint(b));
    });
  };
  for (size_t i = 0; i < codes.size(); ++i) {
    searchAdd();
    const uint16_t original = codes[i];
    // A code without a variant is also tried with variants 1 to 3, the other codes staying as they
    // are: 0x120 is followed by 0x121, 0x122 and 0x123. The original is put back before the next
    // position is varied.
    if ((original & 0xF) == 0) {
      for (uint16_t v = 1; v <= 3; ++v) {
        codes[i] = static_cast<uint16_t>(original + v);
        searchAdd();
      }
      codes[i] = original;
    }
  }
  return out;
}

std::vector<std::u16string> VoTankan::characterListForRadicalCode(uint16_t code) {
  std::vector<std::u16string> out;
  Dic dic;
  for (uint32_t c : dic.list(code)) out.push_back(Chars(c));
  return out;
}

uint16_t VoTankan::candidatesForCharacter(uint32_t character, uint16_t *buffer, size_t length, QELRPCCandInf *info,
                                          size_t infLength) {
  Writer w(buffer, length, info, infLength);
  const std::u16string self = Chars(character);
  // The character itself comes first; if even that does not fit, the result is 0.
  if (!w.write(self)) return 0;
  for (const std::u16string &c : charactersForCharacter(character, 10)) {
    if (c == self) continue;
    // Stops at the first string that does not fit, so the list keeps its order without gaps.
    if (!w.write(c)) break;
  }
  return w.count();
}

uint16_t VoTankan::candidatesForRadicalsInString(const std::u16string &text, uint16_t *buffer, size_t length,
                                                 QELRPCCandInf *info, size_t infLength) {
  Writer w(buffer, length, info, infLength);
  if (infLength == 0 || !w.write(text)) return 0;
  for (const std::u16string &c : charactersForRadicalsInString(text)) {
    if (c == text) continue;
    if (!w.write(c)) {
      ZvLog(ZvLogInfo, kTag, "buffer overflow");
      break;
    }
  }
  return w.count();
}

uint16_t VoTankan::candidatesForRadicalCode(uint16_t code, const std::u16string *string, uint16_t *buffer,
                                            size_t length, QELRPCCandInf *info, size_t infLength) {
  Writer w(buffer, length, info, infLength);
  const bool leading = string && !string->empty();
  // A leading string that does not fit ends the call with 0. Without one, the list starts with the
  // first kanji of the radical.
  if (leading && (infLength == 0 || !w.write(*string))) return 0;
  for (const std::u16string &c : characterListForRadicalCode(code)) {
    if (leading && c == *string) continue;
    if (!w.write(c)) break;
  }
  return w.count();
}
