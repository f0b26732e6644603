// Arbitrary readings through the generated-dictionary front and the rule dictionaries:
// nothing may crash, every record appended must be well-formed, and the statuses must
// agree with what was appended.
//
// Input: byte 0 picks the reading's form (bit 0: raw UTF-16 units, else one character a
// byte from a table of characters the dictionaries care about) and the search kind; the
// rest is the reading.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz_seeds.h"
#include "qeldatedic.h"
#include "qelpunct.h"
#include "qelrec.h"
#include "qelvdic.h"
#include "vdic_support.h"

namespace {

const char16_t kAlphabet[] =
    u"0123456789０１２３４５６７８９.,．，、。｡､:/-−：／"
    u"いちにさんしごろくななはちきゅうじゅうひゃくびゃくぴゃくせんぜんまんおくちょう"
    u"っゃゅょぁぃぅぇぉーすうなんいくここのとおみむやよれいぜろふたつ"
    u"abcxyzABCXYZａｂＡＢ ーー>＞<＜〜～「」()漢字カタナｶﾀ!?あをがでもはからより";

void Fail(const char *what) {
  std::fprintf(stderr, "fuzz_vdic: %s\n", what);
  std::abort();
}

bool g_utf16 = true;  // notations of the front are UTF-16

void Check(const QRecList &list, size_t before, QELStatus st, const char *who) {
  const std::string bad = vdic::CheckWellFormed(list, g_utf16);
  if (!bad.empty()) {
    std::fprintf(stderr, "%s: %s\n", who, bad.c_str());
    Fail("malformed record");
  }
  if (st != 0 && st != 211 && st != 212) Fail("unexpected status");
  (void)before;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::vector<uint16_t> key;
  if (mode & 1) {
    for (size_t i = 1; i + 1 < size && key.size() < 300; i += 2)
      key.push_back(static_cast<uint16_t>(data[i] | data[i + 1] << 8));
  } else {
    const size_t n = sizeof kAlphabet / sizeof kAlphabet[0] - 1;
    for (size_t i = 1; i < size && key.size() < 300; ++i) key.push_back(kAlphabet[data[i] % n]);
  }
  key.push_back(0);
  const uint16_t kinds[4] = {3, 1, 2, 8};
  const uint16_t kind = kinds[(mode >> 1) & 3];
  const uint16_t len = static_cast<uint16_t>(key.size() - 1);

  QVrtlDic front;
  if (front.GetStatus() != 0) Fail("front not ready");
  // Bit 6: Shift_JIS notations.
  g_utf16 = !(mode & 0x40);
  if (!g_utf16) {
    const uint16_t sjis = 3;
    if (front.SetProperty(QVirtualDictionary::P_OUTCODE, &sjis, 2) != 0) Fail("property");
  }

  // FindRecordsAppend on a list that holds the key.
  QRecList list;
  if (list.Initialize(kind, key.data(), len) == 0) {
    QELStatus st = front.FindRecordsAppend(&list);
    Check(list, 0, st, "append");
    if (st == 212 && list.GetCount() != 0) Fail("212 with records");
    if ((kind & 8) && list.GetCount() != 0) Fail("check-only kind wrote records");

    const size_t before = list.GetCount();
    QDateDic date;
    Check(list, before, date.FindRecords(&list), "date");
    QKigouDic kigou;
    kigou.m_Flag = 0x30;
    Check(list, before, kigou.FindRecords(&list), "numbers");
    QMuhenkanDic muhenkan;
    QELStatus m = muhenkan.FindRecords(&list);
    if (m != 0 && m != 212) Fail("as-typed status");
    QUnknownDic unknown;
    unknown.m_Len = static_cast<uint16_t>(mode >> 3);
    QELStatus u = unknown.FindRecords(&list);
    if (u != 0 && u != 212) Fail("unknown status");
    QPunctDic punct;
    QELStatus p = punct.FindRecords(&list);
    if (p != 0 && p != 212) Fail("punct status");
    kigou.m_Flag = 0x400;
    kigou.m_Mask = mode & 0x80 ? 0xFFFFFFFF : mode >> 3;
    Check(list, before, kigou.FindRecords(&list), "symbols");
    Check(list, before, 0, "all");
  }

  // FindRecords: a list exactly when something was found.
  std::unique_ptr<QRecList> own(front.FindRecords(kind, key.data()));
  const uint32_t st = front.GetStatus();
  if (own) {
    if (st == 212) Fail("list with 212");
    Check(*own, 0, static_cast<QELStatus>(st), "records");
  } else if (st != 212 && st != 1) {
    Fail("no list without 212");
  }

  QELStatus check = front.FindCheck(kind, key.data());
  if (check != 0 && check != 211 && check != 212) Fail("check status");

  // The same reading as UTF-16 big-endian bytes.
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < len && i < 128; ++i) {
    bytes.push_back(static_cast<uint8_t>(key[i] >> 8));
    bytes.push_back(static_cast<uint8_t>(key[i]));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  check = front.FindCheck(kind, bytes.data());
  if (check != 0 && check != 211 && check != 212) Fail("byte check status");
  return 0;
}

// Readings the generated dictionaries answer (numbers, dates, times, counters, symbols and
// punctuation) as raw UTF-16 units, under every search kind and both notation codes.
zvfuzz::Seeds ZvFuzzSeeds() {
  const std::u16string readings[] = {u"１２３４", u"2024/1/15", u"じゅうにがつにじゅうよっか", u"12:30",
                                     u"さんびゃくごじゅう", u"ABCｘｙｚ", u"「。、」〜", u"いちおくにせんまん"};
  zvfuzz::Seeds seeds;
  int i = 0;
  for (const std::u16string &r : readings) {
    const uint8_t mode = static_cast<uint8_t>(1 | (i & 3) << 1 | (i & 4) << 4);
    zvfuzz::Bytes input = {mode};
    for (char16_t c : r) input.insert(input.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
    seeds.push_back({"reading" + std::to_string(i++), input});
  }
  return seeds;
}
