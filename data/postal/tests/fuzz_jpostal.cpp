// The writer on arbitrary package text: rows are parsed and, when they parse, built into a
// dictionary; neither may crash whatever the rows hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_seeds.h"
#include "postal_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  std::vector<zvpostal::SourceRow> rows;
  zvpostal::SourceInfo info;
  std::string error;
  if (!zvpostal::ParseJpostal(text, &rows, &info, &error) || rows.size() > 64) return 0;
  zvpostal::WriterOptions opt;
  opt.blockSize = 2048;
  std::vector<uint8_t> out;
  zvpostal::BuildPostalDictionary(rows, opt, &out, nullptr, &error);
  return 0;
}

// Package files written out in the package's JSONP form: plain rows, a building's row, and
// the information row.
zvfuzz::Seeds ZvFuzzSeeds() {
  auto jsonp = [](const std::vector<std::vector<std::string>> &rows) {
    std::string text = "jQuery_jpostal_callback(\n[";
    for (size_t i = 0; i < rows.size(); ++i) {
      text += i ? ",[" : "[";
      for (size_t j = 0; j < rows[i].size(); ++j) text.append(j ? ",\"" : "\"").append(rows[i][j]).append("\"");
      text += "]";
    }
    text += "]\n);\n";
    return zvfuzz::Text(text);
  };
  const std::vector<std::string> chiyoda = {"_1000001", "東京都", "千代田区", "千代田", "", "", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ﾁﾖﾀﾞ"};
  const std::vector<std::string> umeda = {"_5300001", "大阪府", "大阪市北区", "梅田", "", "", "ｵｵｻｶﾌ", "ｵｵｻｶｼｷﾀｸ", "ｳﾒﾀﾞ"};
  const std::vector<std::string> building = {"_1006001", "東京都", "千代田区", "霞が関霞が関ビル１階", "", "", "ﾄｳｷｮｳﾄ",
                                             "ﾁﾖﾀﾞｸ", "ｶｽﾐｶﾞｾｷｶｽﾐｶﾞｾｷﾋﾞﾙ1ｶｲ"};
  const std::vector<std::string> info = {"_000info", "", "ver2.13 2024-02-29 2024-03-01", "", "", "", "", "", ""};
  return {{"rows", jsonp({chiyoda, umeda})}, {"building", jsonp({building})}, {"info", jsonp({chiyoda, info})}};
}
