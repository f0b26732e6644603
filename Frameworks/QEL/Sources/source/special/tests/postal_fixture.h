// Postal test fixtures: a dozen hand-picked rows of the Japan Post data, written into a
// dictionary by the shipped writer, and Shift_JIS helpers.
#ifndef POSTAL_FIXTURE_H
#define POSTAL_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "postal_writer.h"
#include "qelcode.h"

namespace postal_test {

inline zvpostal::SourceRow Row(const char *code, const char *pref, const char *city, const char *town,
                               const char *prefKana, const char *cityKana, const char *townKana,
                               const char *street = "", const char *office = "") {
  return {code, pref, city, town, street, office, prefKana, cityKana, townKana};
}

// Tokyo's 千代田区 with a building listed floor by floor, two wards each of 大阪市 and
// 札幌市, a county town, a town under two codes, an office row and a three-digit area row.
inline std::vector<zvpostal::SourceRow> Rows() {
  return {
      Row("1000000", "東京都", "千代田区", "", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", ""),
      Row("1000001", "東京都", "千代田区", "千代田", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ﾁﾖﾀﾞ"),
      Row("1000013", "東京都", "千代田区", "霞が関", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ｶｽﾐｶﾞｾｷ"),
      Row("1006090", "東京都", "千代田区", "霞が関霞が関ビル", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ｶｽﾐｶﾞｾｷｶｽﾐｶﾞｾｷﾋﾞﾙ"),
      Row("1006001", "東京都", "千代田区", "霞が関霞が関ビル１階", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ｶｽﾐｶﾞｾｷｶｽﾐｶﾞｾｷﾋﾞﾙ1ｶｲ"),
      Row("1006012", "東京都", "千代田区", "霞が関霞が関ビル１２階", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ｶｽﾐｶﾞｾｷｶｽﾐｶﾞｾｷﾋﾞﾙ12ｶｲ"),
      Row("1008111", "東京都", "千代田区", "千代田", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ﾁﾖﾀﾞ", "１－１", "宮内庁"),
      Row("100", "東京都", "千代田区", "", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", ""),
      Row("3501101", "埼玉県", "川越市", "霞ケ関", "ｻｲﾀﾏｹﾝ", "ｶﾜｺﾞｴｼ", "ｶｽﾐｶﾞｾｷ"),
      Row("5300001", "大阪府", "大阪市北区", "梅田", "ｵｵｻｶﾌ", "ｵｵｻｶｼｷﾀｸ", "ｳﾒﾀﾞ"),
      Row("5400002", "大阪府", "大阪市中央区", "大阪城", "ｵｵｻｶﾌ", "ｵｵｻｶｼﾁｭｳｵｳｸ", "ｵｵｻｶｼﾞｮｳ"),
      Row("0600001", "北海道", "札幌市中央区", "北一条西", "ﾎｯｶｲﾄﾞｳ", "ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ", "ｷﾀ1ｼﾞｮｳﾆｼ"),
      Row("0010010", "北海道", "札幌市北区", "北十条西", "ﾎｯｶｲﾄﾞｳ", "ｻｯﾎﾟﾛｼｷﾀｸ", "ｷﾀ10ｼﾞｮｳﾆｼ"),
      Row("0485600", "北海道", "磯谷郡蘭越町", "", "ﾎｯｶｲﾄﾞｳ", "ｲｿﾔｸﾞﾝﾗﾝｺｼﾁｮｳ", ""),
      Row("5097703", "岐阜県", "恵那市", "明智町", "ｷﾞﾌｹﾝ", "ｴﾅｼ", "ｱｹﾁﾁｮｳ"),
      Row("5097704", "岐阜県", "恵那市", "明智町", "ｷﾞﾌｹﾝ", "ｴﾅｼ", "ｱｹﾁﾁｮｳ"),
      Row("8500862", "長崎県", "長崎市", "出島町", "ﾅｶﾞｻｷｹﾝ", "ﾅｶﾞｻｷｼ", "ﾃﾞｼﾞﾏﾏﾁ"),
  };
}

// A fresh folder of its own under the test temporary folder.
inline std::string TempDir() {
  std::string tmpl = ::testing::TempDir() + "postalXXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  const char *d = mkdtemp(buf.data());
  return d ? std::string(d) : std::string();
}

inline std::vector<uint8_t> BuildBytes(const std::vector<zvpostal::SourceRow> &rows,
                                       zvpostal::WriterOptions opt = {}) {
  if (!opt.created.valid()) opt.created = {2024, 3, 5};
  if (!opt.source.valid()) opt.source = {2024, 2, 29};
  if (!opt.modified.valid()) opt.modified = {2024, 3, 1};
  std::vector<uint8_t> bytes;
  zvpostal::WriterStats stats;
  std::string error;
  EXPECT_TRUE(zvpostal::BuildPostalDictionary(rows, opt, &bytes, &stats, &error)) << error;
  return bytes;
}

inline std::string WriteBytes(const std::string &dir, const std::string &name, const std::vector<uint8_t> &bytes) {
  std::string path = dir + "/" + name, error;
  EXPECT_TRUE(zvpostal::WriteFileAtomic(path, bytes, &error)) << error;
  return path;
}

// UTF-8 text to Shift_JIS through the engine's converter (full-width minus and wave as
// the Mac mapping spells them).
inline std::string Sj(const std::string &utf8) {
  uint16_t w[512];
  int16_t n = UtfToWcs(reinterpret_cast<const uint8_t *>(utf8.data()), static_cast<int16_t>(utf8.size()), w, 511);
  if (n <= 0) return {};
  for (int i = 0; i < n; ++i) {
    if (w[i] == 0xFF0D) w[i] = 0x2212;
    if (w[i] == 0xFF5E) w[i] = 0x301C;
  }
  uint8_t m[1024];
  int16_t k = WcsToMbs(w, n, m, 1023);
  return k > 0 ? std::string(reinterpret_cast<const char *>(m), static_cast<size_t>(k)) : std::string();
}

// Shift_JIS text back to UTF-8, for comparisons and messages.
inline std::string U8(const char *sjis) {
  std::string s(sjis);
  if (s.empty()) return {};
  uint16_t w[1024];
  int16_t n = MbsToWcs(reinterpret_cast<const uint8_t *>(s.data()), static_cast<int16_t>(s.size()), w, 1023);
  if (n <= 0) return "<?>";
  uint8_t u[3072];
  int16_t k = WcsToUtf(w, n, u, 3071);
  return k > 0 ? std::string(reinterpret_cast<const char *>(u), static_cast<size_t>(k)) : std::string("<?>");
}

}  // namespace postal_test

#endif
