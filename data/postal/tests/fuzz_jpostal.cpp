// The writer on arbitrary package text: rows are parsed and, when they parse, built into a
// dictionary; neither may crash whatever the rows hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
