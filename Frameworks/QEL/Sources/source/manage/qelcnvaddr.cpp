// QELCnvAddr: an older address book's file ("FA99") to a Shift_JIS word list that the
// dictionary tool imports. Every person's reading leads to the name, the full-width
// reading and each labelled field.
//
// Values are written in double quotes in the import grammar's way: a " inside is doubled
// and CR or LF (no escape carries a line break) become a space; TAB stays as it is.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "QEL.h"
#include "qelcode.h"
#include "qelfile.h"

namespace {

constexpr char kMagic[4] = {'F', 'A', '9', '9'};
constexpr uint32_t kRecordStart = 40016;
constexpr uint32_t kRecordSize = 2560;
constexpr const char *DEFO_HEADER = "//VELMORIA12";
constexpr const char *DEFO_HINSHI = "\x93\xC6\x97\xA7\x8C\xEA";  // 独立語

struct QCnvAddrInfo {
  uint16_t offset;
  uint16_t length;
  char label[20];  // Shift_JIS
};

// Rows 4 and 5 join rows 2, 3 and 0; row 13 is the birthday (big-endian year, month, day).
const QCnvAddrInfo info[30] = {
    {64, 32, ""},    // name
    {0, 64, ""},     // reading
    {332, 16, "\x81\x69\x81\xA7\x81\x6A"},  // （〒）
    {348, 200, "\x81\x69\x8F\x5A\x8F\x8A\x81\x6A"},  // （住所）
    {0, 0, "\x81\x69\x81\xA7\x8F\x5A\x8F\x8A\x81\x6A"},  // （〒住所）
    {0, 0, "\x81\x69\x81\xA7\x8F\x5A\x8F\x8A\x8E\x81\x96\xBC\x81\x6A"},  // （〒住所氏名）
    {548, 32, "\x81\x69\x54\x45\x4C\x81\x6A"},  // （TEL）
    {580, 32, "\x81\x69\x46\x41\x58\x81\x6A"},  // （FAX）
    {612, 32, "\x81\x69\x8C\x67\x91\xD1\x93\x64\x98\x62\x81\x6A"},  // （携帯電話）
    {644, 32, "\x81\x69\x50\x48\x53\x81\x6A"},  // （PHS）
    {676, 32, "\x81\x69\x83\x7C\x83\x50\x83\x78\x83\x8B\x81\x6A"},  // （ポケベル）
    {708, 64, "\x81\x69\x65\x2D\x6D\x61\x69\x6C\x81\x6A"},  // （e-mail）
    {772, 100, "\x81\x69\x55\x52\x4C\x81\x6A"},  // （URL）
    {108, 8, "\x81\x69\x90\xB6\x94\x4E\x8C\x8E\x93\xFA\x81\x6A"},  // （生年月日）
    {1540, 16, "\x81\x69\x8B\xCE\x96\xB1\x90\xE6\x81\xA7\x81\x6A"},  // （勤務先〒）
    {1556, 200, "\x81\x69\x8B\xCE\x96\xB1\x90\xE6\x8F\x5A\x8F\x8A\x81\x6A"},  // （勤務先住所）
    {2144, 48, "\x81\x69\x8B\xCE\x96\xB1\x90\xE6\x81\x6A"},  // （勤務先）
    {2192, 48, "\x81\x69\x8B\xCE\x96\xB1\x90\xE6\x95\x94\x8F\x90\x81\x6A"},  // （勤務先部署）
    {2240, 48, "\x81\x69\x8B\xCE\x96\xB1\x90\xE6\x96\xF0\x90\x45\x81\x6A"},  // （勤務先役職）
    {1756, 32, "\x81\x69\x8B\xCE\x96\xB1\x90\xE6\x54\x45\x4C\x81\x6A"},  // （勤務先TEL）
    {1788, 32, "\x81\x69\x8B\xCE\x96\xB1\x90\xE6\x46\x41\x58\x81\x6A"},  // （勤務先FAX）
    {1916, 64, "\x81\x69\x8B\xCE\x96\xB1\x90\xE6\x65\x2D\x6D\x61\x69\x6C\x81\x6A"},  // （勤務先e-mail）
    {1980, 100, "\x81\x69\x8B\xCE\x96\xB1\x90\xE6\x55\x52\x4C\x81\x6A"},  // （勤務先URL）
    {936, 16, "\x81\x69\x8B\x41\x8F\xC8\x90\xE6\x81\xA7\x81\x6A"},  // （帰省先〒）
    {952, 200, "\x81\x69\x8B\x41\x8F\xC8\x90\xE6\x8F\x5A\x8F\x8A\x81\x6A"},  // （帰省先住所）
    {1152, 32, "\x81\x69\x8B\x41\x8F\xC8\x90\xE6\x54\x45\x4C\x81\x6A"},  // （帰省先TEL）
    {1184, 32, "\x81\x69\x8B\x41\x8F\xC8\x90\xE6\x46\x41\x58\x81\x6A"},  // （帰省先FAX）
    {2290, 32, "\x81\x69\x94\xF5\x8D\x6C\x82\x50\x81\x6A"},  // （備考１）
    {2322, 32, "\x81\x69\x94\xF5\x8D\x6C\x82\x51\x81\x6A"},  // （備考２）
    {2354, 32, "\x81\x69\x94\xF5\x8D\x6C\x82\x52\x81\x6A"},  // （備考３）
};

enum : uint8_t {
  kCnvOK = 0,
  kCnvNoMemory = 1,
  kCnvOpenInput = 2,
  kCnvCreateOutput = 3,
  kCnvRead = 4,
  kCnvWrite = 5,
  kCnvNotAddressBook = 6,
  kCnvNoRecords = 7,
  kCnvNoPath = 8,
};

// The text of a field up to its first NUL.
std::string Field(const uint8_t *rec, const QCnvAddrInfo &f) {
  const char *p = reinterpret_cast<const char *>(rec + f.offset);
  return std::string(p, strnlen(p, f.length));
}

bool IsLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The reading made full width: double-byte characters kept (not the ideographic space),
// spaces dropped, a half-width kana and its voiced mark made one katakana, other bytes
// widened. A byte with no full-width form (control bytes, a cut double-byte character)
// is dropped.
std::string FullWidthReading(const std::string &src) {
  std::string out;
  const auto *s = reinterpret_cast<const uint8_t *>(src.data());
  const size_t n = src.size();
  for (size_t i = 0; i < n;) {
    const uint8_t b = s[i];
    if (IsLead(b)) {
      if (i + 1 < n && !(b == 0x81 && s[i + 1] == 0x40)) out.append(reinterpret_cast<const char *>(s + i), 2);
      i += 2;
      continue;
    }
    if (b == 0x20) {
      ++i;
      continue;
    }
    if (b >= 0xA1 && b <= 0xDF && i + 1 < n && (s[i + 1] == 0xDE || s[i + 1] == 0xDF)) {
      uint8_t mb[8] = {};
      const int16_t len = SbsToMbs(s + i, 2, mb, sizeof mb);
      if (len > 0) {
        out.append(reinterpret_cast<const char *>(mb), static_cast<size_t>(len));
        i += 2;
        continue;
      }
    }
    const uint16_t c = SbcToMbc(b);
    if (c > 0xFF) {
      out.push_back(static_cast<char>(c >> 8));
      out.push_back(static_cast<char>(c & 0xFF));
    }
    ++i;
  }
  return out;
}

// One word line; the value (label included) quoted for the import grammar.
std::string WordLine(const std::string &reading, const std::string &value, const char *label,
                     const std::string &hinshi) {
  std::string line = reading;
  line += "\t\"";
  const std::string text = value + label;
  for (char c : text) {
    if (c == '"') {
      line += "\"\"";
    } else if (c == '\r' || c == '\n') {
      line += ' ';
    } else {
      line += c;
    }
  }
  line += "\"\t";
  line += hinshi;
  line += '\n';
  return line;
}

struct CnvFiles {
  FILE *in = nullptr;
  FILE *out = nullptr;
  ~CnvFiles() {
    if (in) QELCloseFile(in);
    if (out) QELCloseFile(out);
  }
};

uint8_t Convert(const char *inputPath, const char *outputPath, const char *header, const char *partOfSpeech,
                uint8_t *rec) {
  CnvFiles files;
  files.in = QELOpenFileA(inputPath, QFileRead);
  if (!files.in) return kCnvOpenInput;
  char magic[4] = {};
  uint32_t got = 0;
  if (QELReadFile2(files.in, magic, sizeof magic, &got) != QS_Success || got != sizeof magic) return kCnvRead;
  if (std::memcmp(magic, kMagic, sizeof magic) != 0) return kCnvNotAddressBook;
  // A file that ends before the records' start has no place for them.
  if (QELGetFileSize(files.in) < kRecordStart || QELSetFilePos(files.in, kRecordStart) != QS_Success)
    return kCnvNoRecords;
  files.out = QELOpenFileA(outputPath, QFileCreate2);
  if (!files.out) return kCnvCreateOutput;

  std::string head;
  if (header && *header) {
    if (std::strncmp(header, "//", 2) != 0) head = "//";
    head += header;
  } else {
    head = DEFO_HEADER;
  }
  head += '\n';
  bool writeError = QELWriteFile(files.out, head.data(), static_cast<uint32_t>(head.size())) != QS_Success;
  bool readError = false;
  const std::string hinshi = partOfSpeech && *partOfSpeech ? partOfSpeech : DEFO_HINSHI;

  while (!writeError) {
    const QELStatus st = QELReadFile2(files.in, rec, kRecordSize, &got);
    if (st == QS_EndOfFile || (st == QS_Success && got < kRecordSize)) break;  // a short tail is ignored
    if (st != QS_Success) {
      readError = true;
      break;
    }
    const std::string reading = FullWidthReading(Field(rec, info[1]));
    if (reading.empty()) continue;
    std::string postal, address, name;
    for (int row = 0; row < 30 && !writeError; ++row) {
      std::string value;
      switch (row) {
        case 0:
          value = name = Field(rec, info[0]);
          break;
        case 1:
          value = reading;
          break;
        case 2:
          value = postal = Field(rec, info[2]);
          break;
        case 3:
          for (char c : Field(rec, info[3]))
            if (c != '\r') value += c;
          address = value;
          break;
        case 4:
          if (!postal.empty() && !address.empty()) value = postal + " " + address;
          break;
        case 5:
          if (!postal.empty() && !address.empty() && !name.empty()) value = postal + " " + address + " " + name;
          break;
        case 13: {
          const unsigned year = static_cast<unsigned>(rec[108] << 8 | rec[109]);
          const unsigned month = rec[110], day = rec[111];
          if (year && month && day) {
            char date[32];
            std::snprintf(date, sizeof date, "%u/%u/%u", year, month, day);
            value = date;
          }
          break;
        }
        default:
          value = Field(rec, info[row]);
          break;
      }
      if (value.empty()) continue;
      const std::string line = WordLine(reading, value, info[row].label, hinshi);
      writeError = QELWriteFile(files.out, line.data(), static_cast<uint32_t>(line.size())) != QS_Success;
    }
  }
  if (QELCloseFile(files.out) != QS_Success) writeError = true;
  files.out = nullptr;
  if (writeError) return kCnvWrite;
  if (readError) return kCnvRead;
  return kCnvOK;
}

}  // namespace

uint8_t QELCnvAddr(const char *inputPath, const char *outputPath, const char *header, const char *partOfSpeech) {
  if (!inputPath || !*inputPath || !outputPath || !*outputPath) return kCnvNoPath;
  uint8_t *rec = new (std::nothrow) uint8_t[kRecordSize];
  if (!rec) return kCnvNoMemory;
  uint8_t result;
  try {
    result = Convert(inputPath, outputPath, header, partOfSpeech, rec);
  } catch (const std::bad_alloc &) {
    result = kCnvNoMemory;
  }
  delete[] rec;
  return result;
}
