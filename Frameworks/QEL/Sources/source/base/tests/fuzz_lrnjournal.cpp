// Fuzz target: the learning journal beside a user dictionary, read when its learning area
// is opened for writing, then the area used.
//
// Input: byte 0 bit 0: the journal's 28-byte header is made for the file, and the rest of
// the input is what follows it; else the rest is the whole journal. Bit 1: each whole
// record's CRC is set right before the journal is written, so that mutations of offsets,
// sequence numbers, lengths and group marks reach the replay. Bit 2: the header and records
// are those of the layout earlier builds wrote ("QELLRNJ1").
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dict_fixture.h"
#include "fuzz_seeds.h"
#include "qelfault.h"
#include "qelfile.h"
#include "qellrn.h"
#include "qelseqlog.h"
#include "qelstr.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kStart = 64;                // the area's file position
constexpr uint32_t kArea = dicttest::kLearningAreaSize;
constexpr uint32_t kHead = 28;
constexpr uint32_t kRecord = 4 + 4 + 4 + 2048 + 4;       // magic, sequence, offset, block, CRC
constexpr uint32_t kFirstRecord = 16 + 2048 + 4;         // magic, sequence, offset, length, block, CRC

std::string g_path;

Bytes File() {
  Bytes f(kStart + kArea, 0);
  dicttest::PutLearningArea(f.data() + kStart);
  return f;
}

// The journal's header for the file at path as the manager writes it (first: as earlier
// builds wrote it).
Bytes Header(const std::string &path, bool first) {
  struct stat st;
  Bytes h(kHead, 0);
  if (stat(path.c_str(), &st) != 0) return h;
  const char *magic = first ? "QELLRNJ1" : "QELLRNJ2";
  std::copy(magic, magic + 8, h.begin());
  const uint64_t ino = static_cast<uint64_t>(st.st_ino);
  Set32(h.data() + (first ? 16 : 8), static_cast<uint32_t>(ino >> 32));
  Set32(h.data() + (first ? 20 : 12), static_cast<uint32_t>(ino));
  Set32(h.data() + (first ? 8 : 16), kStart);
  Set32(h.data() + (first ? 12 : 20), 2048);
  Set32(h.data() + 24, QIdxCrc(0, h.data(), 24));
  return h;
}

}  // namespace

void ZvFuzzSetUp() { g_path = zvfuzz::TempFile("qelfuzzlrn", {".learning"}); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (g_path.empty() || size == 0 || !dicttest::WriteFile(g_path, File())) return 0;
  const bool first = data[0] & 4;
  const uint32_t record = first ? kFirstRecord : kRecord;
  Bytes journal = (data[0] & 1) ? Header(g_path, first) : Bytes();
  journal.insert(journal.end(), data + 1, data + size);
  if (data[0] & 2)
    for (size_t at = kHead; at + record <= journal.size(); at += record)
      Set32(journal.data() + at + record - 4, QIdxCrc(0, journal.data() + at + 4, record - 8));
  if (!dicttest::WriteFile(g_path + ".learning", journal)) return 0;
  QFStream stream(g_path.c_str(), QFileUpdate);
  if (stream.GetStatus() != QS_Success) return 0;
  QLrnMgr mgr(stream, 0, kStart, static_cast<int32_t>(kArea));
  zvfuzz::RemoveDamagedCopies(g_path);
  if (mgr.GetStatus() != QS_Success) return 0;
  for (uint8_t k = 2; k <= 6; ++k) mgr.Priority(k, 0x2000010);
  QLrnInf req(3, 0x2000020);
  req.AddLrnInf(5, 0x2000030);
  mgr.Learn(&req);
  mgr.Priority(&req);
  return 0;
}

// A journal the manager itself left: two learnings whose writes in place did not happen.
zvfuzz::Seeds ZvFuzzSeeds() {
  Bytes left;
  {
    QFaultScope faults;
    dicttest::WriteFile(g_path, File());
    std::remove((g_path + ".learning").c_str());
    QFStream stream(g_path.c_str(), QFileUpdate);
    QLrnMgr mgr(stream, 0, kStart, static_cast<int32_t>(kArea));
    QLrnInf req(3, 0x2000020);
    req.AddLrnInf(5, 0x2000030);
    QFaultArm(QFaultWrite, 2, QFaultSticky);  // the journal's save goes through
    mgr.Learn(&req);
    for (QFaultOp op : {QFaultSync, QFaultTruncate}) QFaultArm(op, QFaultCalls(op) + 1, QFaultSticky);
  }
  FILE *f = std::fopen((g_path + ".learning").c_str(), "rb");
  if (f) {
    uint8_t buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) left.insert(left.end(), buf, buf + n);
    std::fclose(f);
  }
  std::remove((g_path + ".learning").c_str());
  Bytes records(left.size() > kHead ? left.begin() + kHead : left.end(), left.end());
  return {{"journal-records", zvfuzz::Tagged(3, records)},
          {"journal-whole", zvfuzz::Tagged(0, left)},
          {"no-journal", {1}}};
}
