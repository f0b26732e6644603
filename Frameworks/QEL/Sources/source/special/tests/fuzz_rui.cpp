// Synonym record bytes: a record area parsed into headword records and entries, and every
// accessor run over what was parsed; the first byte picks the entry point (raw area, one
// record, one entry, or an area shaped from the input with one byte changed).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_seeds.h"
#include "qelrui.h"
#include "rui_fixture.h"

namespace {

void Touch(const QRuiData *d) {
  uint8_t bytes[64];
  uint16_t units[32];
  uint16_t len;
  uint32_t v;
  d->GetYomi(bytes, sizeof bytes, &len);
  d->GetHyoki(units, 32, &len);
  d->GetHin(bytes, sizeof bytes, &len);
  for (int id = 1; id <= 8; ++id) {
    d->GetRuiInfo(id, bytes, 5);
    d->GetRuiInfo(id, &v, 4);
  }
  for (int i = 0; i < d->GetHinCount(); ++i) (void)d->GetHinCode(i);
}

void Touch(const QRuiRecord *r) {
  uint8_t bytes[64];
  uint16_t len;
  r->GetYomi(bytes, sizeof bytes, &len);
  r->GetHin(bytes, sizeof bytes, &len);
  for (uint16_t i = 0; i <= r->GetHinCount(); ++i) (void)r->GetHin(i);
  for (uint16_t n = 1; n <= r->GetRuiCount() + 1; ++n) {
    if (const QRuiData *d = r->GetRuiData(n)) Touch(d);
    r->GetRuiInfo(n, QRUI_Hyoki, bytes, sizeof bytes);
  }
}

// Input bytes read one at a time (zeros once they run out).
struct Feed {
  const uint8_t *p;
  size_t n, at = 0;
  uint8_t Next() { return at < n ? p[at++] : 0; }
};

void PutV16(std::vector<uint8_t> &out, size_t v) {
  if (v >= 0x80) out.push_back(static_cast<uint8_t>(0x80 | v >> 7));
  out.push_back(static_cast<uint8_t>(v & 0x7F));
}

void PutField(std::vector<uint8_t> &out, Feed &f, size_t len) {
  PutV16(out, len);
  for (size_t i = 0; i < len; ++i) out.push_back(f.Next());
}

// A well-formed record area whose sizes and bytes come from the input, with one byte then
// changed, so that random inputs reach the records' inner fields.
std::vector<uint8_t> Shaped(Feed &f) {
  std::vector<uint8_t> area;
  const int heads = 1 + f.Next() % 3;
  for (int h = 0; h < heads; ++h) {
    std::vector<uint8_t> rec;
    PutField(rec, f, f.Next() % 12);
    const uint8_t k = f.Next() % 4;
    rec.push_back(k);
    for (int i = 0; i < 2 * k; ++i) rec.push_back(f.Next());
    const uint8_t m = f.Next() % 5;
    rec.push_back(m);
    for (int e = 0; e < m; ++e) {
      std::vector<uint8_t> ent{static_cast<uint8_t>(f.Next() % 10)};
      PutField(ent, f, f.Next() % 12);
      PutField(ent, f, 2 * (f.Next() % 10));
      const uint8_t j = f.Next() % 4;
      ent.push_back(j);
      for (int i = 0; i < 2 * j; ++i) ent.push_back(f.Next());
      PutV16(rec, ent.size());
      rec.insert(rec.end(), ent.begin(), ent.end());
    }
    PutV16(area, rec.size());
    area.insert(area.end(), rec.begin(), rec.end());
  }
  const uint8_t where = f.Next(), what = f.Next();
  if (!area.empty() && what) area[where % area.size()] ^= what;
  return area;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 0xFFFF) return 0;
  // Owned copies, so that a read past the input is caught.
  std::vector<uint8_t> bytes(data + 1, data + size);
  const unsigned short n = static_cast<unsigned short>(bytes.size());
  switch (data[0] % 4) {
    case 0: {
      QRuiList list;
      list.AddData(bytes.data(), n);
      for (const QRuiRecord *r = list.GetFirst(); r; r = r->GetNext()) Touch(r);
      break;
    }
    case 1: {
      QRuiRecord r(bytes.data(), n);
      if (r.GetStatus() == 0) Touch(&r);
      break;
    }
    case 2: {
      QRuiData d(bytes.data(), n);
      if (d.GetStatus() == 0) Touch(&d);
      break;
    }
    default: {
      Feed f{data + 1, size - 1};
      std::vector<uint8_t> area = Shaped(f);
      QRuiList list;
      list.AddData(area.data(), static_cast<unsigned short>(area.size()));
      for (const QRuiRecord *r = list.GetFirst(); r; r = r->GetNext()) Touch(r);
      break;
    }
  }
  return 0;
}

// Records written by the synonym fixtures: a record area of two headwords, one headword
// record and one entry, each behind the byte that picks its entry point.
zvfuzz::Seeds ZvFuzzSeeds() {
  using ruitest::Entry;
  using ruitest::Head;
  const Entry book{1, u"ほん", u"本", {0x0101}}, volume{2, u"しょもつ", u"書物", {0x0101, 0x0203}};
  const Head heads[] = {{u"ほん", {0x0101}, {book, volume}}, {u"かく", {0x0301, 0x0302}, {Entry{1, u"えがく", u"描く", {}}}}};
  return {{"area", zvfuzz::Tagged(0, ruitest::Area({heads[0], heads[1]}))},
          {"record", zvfuzz::Tagged(1, ruitest::HeadBytes(heads[0]))},
          {"entry", zvfuzz::Tagged(2, ruitest::EntryBytes(volume))}};
}
