// Fuzz target: the frame of a dictionary file (header, kind, fixed-area table, index header
// and elements, learning area) read the way a dictionary object reads it.
//
// Input: byte 0 < 0x80: the rest is the file. Otherwise the file is a well-formed user
// dictionary built below with the rest of the input applied as (u24 offset, byte) patches,
// so that mutations reach the deeper structures; an offset in the 64 past the end cuts the
// file to ((offset - size) * 256 + byte) modulo its size bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dict_fixture.h"
#include "fuzz_seeds.h"
#include "qeldichdr.h"
#include "qellrn.h"
#include "qelstr.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFix = 256;
constexpr uint32_t kArea = dicttest::kLearningAreaSize;
constexpr uint32_t kIndex = kFix + 64 + kArea;
constexpr uint32_t kBody = kIndex + 16 + 4 * 20;
constexpr uint32_t kBlock = 512;
constexpr uint32_t kEnd = kBody + 2 * kBlock;

Bytes BaseImage() {
  Bytes f(kEnd, 0);
  QDicHeader h;
  h.SetType("$OXTA_UDIC$");
  h.SetDicName("fuzz");
  h.SetCopyright("none");
  h.m_aDicID[0] = 1;
  h.m_aDicID[1] = 2;
  h.m_nBlockSize = kBlock;
  h.m_nIndexCount = 3;
  h.m_nFixStart = kFix;
  h.m_nIndexStart = kIndex;
  h.m_nBodyStart = kBody;
  h.m_nBodyEnd = kEnd;
  h.GetHeader(f.data());
  QDFixIndex t;
  t.m_aOffset[QDIC_AREA_LEARN] = 64;
  t.m_aSize[QDIC_AREA_LEARN] = kArea;
  t.GetFixIndex(f.data() + kFix);
  dicttest::PutLearningArea(f.data() + kFix + 64);
  QDIndexHeader ih;
  ih.m_nOffset = 16;
  ih.m_nElemSize = 20;
  ih.m_nUsed1 = 3;
  ih.m_nSlots1 = 4;
  ih.GetIdxHeader(f.data() + kIndex);
  for (uint32_t n = 0; n < 3; ++n) {
    QDIndexElement e;
    if (n == 2) {
      e.EofElement();
    } else {
      e.InitElement(n * kBlock, 100, 0);
      const uint8_t key[2] = {static_cast<uint8_t>(4 + n), 13};
      e.SetStartKey(key, 2, 0);
    }
    e.GetIdxElement(f.data() + kIndex + 16 + 20 * n);
  }
  return f;
}

std::string g_path;

void ReadLearning(const Bytes &image) {
  if (g_path.empty() || !dicttest::WriteFile(g_path, image)) return;
  QDicHeader h;
  h.SetHeader(image.data(), image.size());
  QFStream stream(g_path.c_str(), QFileUpdate);
  if (stream.GetStatus() != QS_Success) return;
  QStaticData fixed(stream, 0, h.m_nFixStart, static_cast<int32_t>(h.m_nIndexStart - h.m_nFixStart));
  uint32_t pos = 0, size = 0;
  if (fixed.GetStatus() != QS_Success || fixed.GetDataInfo(QDIC_AREA_LEARN, &pos, &size) != QS_Success)
    return;
  uint8_t area[64];
  fixed.GetData(QDIC_AREA_LEARN, area, sizeof area);
  QLrnMgr mgr(stream, 0, pos, static_cast<int32_t>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
  if (mgr.GetStatus() != QS_Success) return;
  for (uint32_t k = 0; k <= 8; ++k) mgr.Priority(static_cast<uint8_t>(k), 0x2000010);
  QLrnInf req(3, 0x2000020);
  req.AddLrnInf(200, 0x1449416);
  mgr.Learn(&req);
  mgr.Priority(&req);
  mgr.Erase(&req);
  mgr.ClearAll();
}

}  // namespace

void ZvFuzzSetUp() { g_path = zvfuzz::TempFile("qelfuzzdic", {".learning"}); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Bytes image;
  if (size == 0 || data[0] < 0x80) {
    if (size) image.assign(data + 1, data + size);
  } else {
    image = BaseImage();
    for (size_t i = 1; i + 4 <= size; i += 4) {
      uint32_t off = (uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2]) % (kEnd + 64);
      if (off >= image.size()) {
        // A patch past the end cuts the file, to any shorter length.
        if (!image.empty()) image.resize(((off - image.size()) << 8 | data[i + 3]) % image.size());
        continue;
      }
      image[off] = data[i + 3];
    }
  }

  QDicCheckImage(image.data(), image.size());
  QDicHeader h;
  if (h.SetHeader(image.data(), image.size()) != QS_Success) return 0;
  uint8_t out[QDIC_HEADER_SIZE];
  h.GetHeader(out);
  h.GetType();
  if (h.CheckFrame(static_cast<uint32_t>(image.size())) != QS_Success) return 0;

  QByteReader file(image.data(), image.size());
  QByteReader fixed, index, body;
  if (!file.Sub(h.m_nFixStart, h.m_nIndexStart - h.m_nFixStart, &fixed) ||
      !file.Sub(h.m_nIndexStart, h.m_nBodyStart - h.m_nIndexStart, &index) ||
      !file.Sub(h.m_nBodyStart, h.m_nBodyEnd - h.m_nBodyStart, &body))
    return 0;
  QDFixIndex table;
  bool tableOk = table.SetFixIndex(fixed.Data(), fixed.Size()) == QS_Success &&
                 table.Check(static_cast<uint32_t>(fixed.Size())) == QS_Success;

  QDIndexHeader ih;
  if (ih.SetIdxHeader(index.Data(), index.Size()) == QS_Success &&
      ih.Check(static_cast<uint32_t>(index.Size())) == QS_Success) {
    uint32_t slots = uint32_t(ih.m_nSlots1) + ih.m_nSlots2;
    for (uint32_t n = 0; n < slots; ++n) {
      QDIndexElement e;
      if (QDGetIdxElement(index, ih, n, &e) != QS_Success) break;
      if (e.IsEof() || e.CheckBlock(static_cast<uint32_t>(body.Size()), h.m_nBlockSize) != QS_Success) continue;
      const uint8_t *block;
      if (body.Bytes(e.m_nOffset, h.m_nBlockSize, &block)) (void)block[h.m_nBlockSize - 1];
    }
  }
  if (tableOk && h.GetType() == QDT_User) ReadLearning(image);
  return 0;
}

// The frame built above and a user dictionary made by the dictionary builder, as files, and
// the frame as the patched shape starts from it.
zvfuzz::Seeds ZvFuzzSeeds() {
  dicttest::Dir dir;
  const std::string user = dir.Path("user.dic");
  dicttest::BuildUserDic(user);
  return {{"frame-file", zvfuzz::Tagged(0, BaseImage())},
          {"frame", {0x80}},
          {"user-file", zvfuzz::Tagged(0, dicttest::ReadFile(user))}};
}
