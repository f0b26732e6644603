// Fuzz target: record bytes and entry data, as a search hands them to a result list, and
// the usage-example items inside them.
//
// Input: byte 0 selects the list's key code and search kind, byte 1 the dictionary number,
// byte 2 the key length; the rest is entry data (and, on its own, one record).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "dict_fixture.h"
#include "fuzz_seeds.h"
#include "qelgaitbl.h"
#include "qelrec.h"
#include "qelyorei.h"

namespace {

class NearTable : public QGaiTbl {
 public:
  int CmpGainen(uint16_t first, uint16_t second) const override { return (first ^ second) & 31; }
};

void ReadAll(QRecord &r) {
  uint8_t big[512];
  for (int id = 0; id <= 27; ++id) {
    for (int size : {0, 1, 2, 3, 4, 7, 256}) r.GetRecInfo(id, big, size);
    r.GetRecInfo(id, nullptr, 4);
  }
  uint16_t key[300];
  r.KeyToWcs(key, 300);
  r.KeyToWcs(key, 1);
  r.GetYmc();
  r.IsKanjiHyoki();
  r.GetGrmInfo();
  uint16_t len;
  for (uint8_t tag = 0x70; tag <= 0x7F; ++tag) r.GetExpandInfo(tag, &len);
  r.GetCommentInfo(1, &len);
  r.GetCommentInfo(3, &len);
  r.GetYudoPtrLen(&len);
  r.GetYomiInfoPtrLen(&len);
  const uint8_t *y = r.GetYoreiPtrLen(&len);
  if (y) {
    QYorei yorei(y, len, r.GetWordType());
    NearTable table;
    QYorData ctx;
    ctx.m_nWordId = r.GetWordId();
    ctx.m_nClass = '0';
    const uint16_t concepts[3] = {1, 2, 3};
    ctx.SetGainen(3, concepts);
    yorei.CmpData(0xFFFFFF, ctx, &table, 0xFFFF);
    QYorei copy(yorei);
    copy.CmpData(0xFFFFFF, 0x01000010u);
  }
}

void ReadList(QRecList &list) {
  for (uint32_t n = 0; n <= list.GetCount() + 1; ++n) {
    if (QRecord *r = list.GetRecord(static_cast<int>(n))) ReadAll(*r);
    uint16_t buf[200];
    for (int id : {1, 3, 4, 5, 6, 10, 11, 25}) list.GetData(static_cast<int>(n), id, buf, 200);
  }
  list.GetStatus();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const uint8_t mode = data[0], kind = data[1];
  const uint16_t keyLen = static_cast<uint16_t>(1 + data[2] % 70);
  const uint8_t *entry = data + 3;
  const uint16_t entryLen = static_cast<uint16_t>(size - 3 > 0xFFFF ? 0xFFFF : size - 3);

  static const char16_t kText[] = u"きょうはいいてんきですねあしたもいいてんきでしょうかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをんがぎぐげござじずぜぞだぢづでどばびぶべぼぱぴぷぺぽ";
  static_assert(sizeof kText / 2 > 80, "keys up to 70 units from offset 5");
  const uint16_t *kKey = reinterpret_cast<const uint16_t *>(kText);

  // One record on its own.
  QRecord rec(kind, kKey, (mode & 1) ? kKey + 3 : nullptr, keyLen, entry, entryLen);
  if (rec.GetStatus() == QS_Success) ReadAll(rec);

  // The entry in a list, for the list's key and with a key of its own.
  static const uint16_t kinds[] = {1, 2, 3, 0x8001};
  QRecList list, other;
  list.Initialize(kinds[mode >> 6], kKey, 64);
  other.Initialize(3, kKey + 1, 63);
  list.AddDataW(kind, keyLen, entry, entryLen);
  other.AddDataW(kind, static_cast<uint16_t>(keyLen > 63 ? 63 : keyLen), entry, entryLen);
  if (entryLen > 4) {
    uint16_t ownLen = static_cast<uint16_t>(1 + entry[0] % 8);
    if (ownLen < entryLen) list.AddData(kind, entry, ownLen, entry + ownLen, static_cast<uint16_t>(entryLen - ownLen));
  }
  QRecList coded;
  static const uint16_t codes[] = {0, 5, 6, 7, 9};
  uint16_t code = codes[(mode >> 1) % 5];
  if (coded.Initialize(1, entry, static_cast<uint16_t>(entryLen < 24 ? entryLen : 24), code) == QS_Success) {
    uint8_t keyBytes[128];
    uint16_t got;
    coded.GetKey(keyBytes, sizeof keyBytes, &got, code);
    coded.AddData(kind, static_cast<uint16_t>(1 + (mode % 40)), entry, entryLen);
    ReadList(coded);
  }
  ReadList(list);
  ReadList(other);

  switch ((mode >> 3) & 7) {
    case 0: list.CheckDel(&other); break;
    case 1: list.Merge(other, static_cast<uint16_t>(mode & 7), static_cast<uint16_t>(kind & 7), mode & 1); break;
    case 2: list.Merge(other); break;
    case 3: list.CheckType(kind); break;
    case 4: list.ModifyKey(kKey + 5, static_cast<uint16_t>(1 + kind % 64)); break;
    case 5: list.CheckComment(); break;
    case 6: list.DeleteRec(kind % 4); break;
    default: list.IsMatchHyoki(kKey, keyLen, other.GetFirst(), list.GetFirst(), nullptr); break;
  }
  ReadList(list);
  list.IsMatchHyoki(kKey, keyLen, kKey, keyLen);

  QYorei direct(entry, entryLen, kind);
  NearTable table;
  const uint16_t concepts[2] = {5, 9};
  direct.CmpData(0xFFFF, concepts, 2, &table);
  direct.CmpData(0xFFFF, uint8_t('0'));
  return 0;
}

// Entry data as the dictionary fixtures write it: one word record, two records, and a record
// with a comment item, under each list operation.
zvfuzz::Seeds ZvFuzzSeeds() {
  using dicttest::WordRecord;
  zvfuzz::Bytes two = WordRecord(u"天気", 0x1010);
  const zvfuzz::Bytes second = WordRecord(u"転機", 0x1020, 1, 0x22);
  two.insert(two.end(), second.begin(), second.end());
  const zvfuzz::Bytes entries[] = {WordRecord(u"天気", 0x1010), two,
                                   WordRecord(u"今日", 0x2030, 0x101, 0x21, dicttest::CommentItem(u"きょう"))};
  zvfuzz::Seeds seeds;
  for (uint8_t op = 0; op < 8; ++op) {
    const zvfuzz::Bytes &entry = entries[op % 3];
    zvfuzz::Bytes input = {static_cast<uint8_t>(op << 3 | (op & 1) | (op & 6) << 5), 1, 2};
    input.insert(input.end(), entry.begin(), entry.end());
    seeds.push_back({"op" + std::to_string(op), input});
  }
  return seeds;
}
