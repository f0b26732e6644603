// Writer of the single-kanji dictionary ("$QEL_TANKAN_DIC$"), the file that QTanDic reads.
//
// The caller adds one record per kanji; Build lays out the six block areas:
//   reading       readings in Yms, keyed by YomiPos; per reading the kanji filed under it
//   radical       primary and secondary radicals, keyed by BushPos
//   stroke        stroke counts 1 to 64, keyed by count - 1, ascending
//   radical list  primary radicals, keyed by code; the kanji by stroke count, then code
//   information   one record per kanji, keyed by kanji
//   variant       the kanji that have variants, keyed by kanji
// The entries of one key never straddle a block boundary (the reader takes the last block
// whose first key is not larger than its key), so the block size grows to fit the largest
// group of entries under one key.
#ifndef ZV_TANKAN_WRITER_H
#define ZV_TANKAN_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zvtankan {

struct Reading {
  uint8_t kind = 0;       // 0 on, 1 kun, 2 radical name
  std::vector<uint8_t> yms;  // 1 to 16 bytes
};

struct KanjiRecord {
  uint32_t code = 0;         // code point
  uint16_t strokes = 0;      // 1 to 64 to be filed by stroke count
  uint16_t flags = 0;        // JIS level, common-use bit, grade (QELTanDic.h)
  std::vector<Reading> readings;    // at most 48 are written
  std::vector<uint16_t> primary;    // radical codes, at most 16
  std::vector<uint16_t> secondary;  // at most 16
  std::vector<uint32_t> variants;   // at most 16
};

struct WriterOptions {
  std::string name = "Zorivane2 single-kanji dictionary";
  std::string copyright;
  std::string version = "1.0";
  std::string date;           // "YYYYMMDD"
  uint32_t blockSize = 4096;  // the least block size; grows to fit (at most 65,535)
  int codeWidth = 0;          // 2 or 4; 0: 4 when a kanji lies outside the basic plane
};

struct WriterStats {
  size_t kanji = 0;
  size_t readingKeys = 0;
  size_t skippedReadings = 0;  // without a reading position or too long
  size_t blocks[6] = {};
  uint32_t blockSize = 0;
  int codeWidth = 0;
  size_t bytes = 0;
};

// UTF-16 kana to Yms (the engine's own conversion); empty when it has no form or is longer
// than 16 bytes.
std::vector<uint8_t> KanaToYms(const std::u16string &kana);

class TanWriter {
 public:
  explicit TanWriter(WriterOptions options = {}) : m_options(std::move(options)) {}
  void Add(KanjiRecord record) { m_records.push_back(std::move(record)); }
  size_t Size() const { return m_records.size(); }

  // The whole file; false with a message when it cannot be laid out.
  bool Build(std::vector<uint8_t> *image, WriterStats *stats, std::string *error) const;
  // Builds and writes the file through a temporary file renamed over path.
  bool Write(const std::string &path, WriterStats *stats, std::string *error) const;

 private:
  WriterOptions m_options;
  std::vector<KanjiRecord> m_records;
};

}  // namespace zvtankan

#endif
