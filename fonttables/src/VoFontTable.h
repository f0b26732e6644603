// VoFontTable: base of every font-table reader.
//
// A reader holds a font and a table tag and fetches the table's bytes from the font on
// first use (CTFontCopyTable). Its reads are big-endian and bounded by the table: a read
// outside answers 0, and a font without the table reads as an empty table. Readers are
// made for one question and used by one thread at a time.
#pragma once

#include "VoFontBytes.h"
#include "VoFontCFFTypes.h"
#include "ZvCoreText.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Marks the plain functions that the shared library exports.
#ifndef VOFONT_EXPORT
#define VOFONT_EXPORT __attribute__((visibility("default")))
#endif

// A four-character table tag, most significant byte first.
constexpr uint32_t VoFontTag(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint8_t>(s[3]);
}

class VoFontTable {
 public:
  // A reader for `tag`, whether or not the font has the table; nullptr for a null font.
  static std::unique_ptr<VoFontTable> fontTable(CTFontRef font, uint32_t tag);
  // The font's table tags as four-character strings, in directory order.
  static std::vector<std::string> tablesForFont(CTFontRef font);

  virtual ~VoFontTable();
  VoFontTable(const VoFontTable &) = delete;
  VoFontTable &operator=(const VoFontTable &) = delete;

  CTFontRef font() const { return _font; }
  CGFloat fontSize() const { return CTFontGetSize(_font); }
  uint32_t tag() const { return _tag; }

  // The table bytes, loaded on first call; nullptr when the font lacks the table.
  CFDataRef loadedData();
  void releaseData();
  // The table from `offset` to its end (empty past the end or without a table).
  VoFontBytes bytesAtOffset(uint32_t offset) { return bytes().from(offset); }
  // The whole table.
  VoFontBytes bytes() {
    if (!m_loaded) load();
    return m_view;
  }
  uint32_t length() { return static_cast<uint32_t>(bytes().size()); }

  void setCurrent(int32_t current) { _current = current; }
  int32_t current() const { return _current; }

  // Values at the cursor; the cursor advances only when the value was read.
  uint8_t readUInt8();
  uint16_t readUInt16();
  uint32_t readUInt24();
  uint32_t readUInt32();
  uint64_t readUInt64();
  // Copies up to `count` bytes from the cursor, as many as the table still holds.
  uint32_t readBytes(void *buffer, uint32_t count);
  // Copies the bytes of `range`; false (nothing copied) unless all lie in the table.
  bool getBytes(void *buffer, CFRange range);

  uint8_t getUInt8AtOffset(uint32_t offset) { return bytes().u8(offset); }
  uint16_t getUInt16AtOffset(uint32_t offset) { return bytes().u16(offset); }
  uint32_t getUInt24AtOffset(uint32_t offset) { return bytes().u24(offset); }
  uint32_t getUInt32AtOffset(uint32_t offset) { return bytes().u32(offset); }
  uint64_t getUInt64AtOffset(uint32_t offset) { return bytes().u64(offset); }

  // ---- CFF arithmetic (the CFFSupport category, in VoFontCFFTable.cpp)
  // Big-endian unsigned value of the range's 1 to 4 bytes; 0 for a longer range or one
  // not inside the table.
  uint32_t CFFOffsetValueForRange(CFRange range);
  // Where object i of the INDEX begins in the table.
  uint64_t CFFOffsetAtIndex(uint32_t i, const VoFCFFIndex &index);
  // Object i's bytes: from its start to the start of object i + 1.
  CFRange CFFRangeForValueAtIndex(uint32_t i, const VoFCFFIndex &index);
  // DICT integer operand; its byte length through `length` (0: no integer there).
  int32_t CFFIntegerValueAtOffset(uint32_t offset, uint32_t *length);
  // DICT real operand; its byte length through `length` (0: none there).
  double CFFRealValueAtOffset(uint32_t offset, uint32_t *length);
  // The operand at the offset, or nothing when the byte there starts no operand (then
  // `length` is left as it was).
  std::optional<VoFCFFNumber> CFFNumberAtOffset(uint32_t offset, uint32_t *length);

  // Work limit of one call: walks whose length comes from counts and offsets in the table
  // (lookups sharing subtables, records sharing sub-tables) stop once it is spent, so that
  // no table, however built, makes a call run on. The limit grows with the table; valid
  // fonts stay far below it. Scopes nest: only the outermost one sets the limit, so an
  // exported function that opens one for its whole call bounds all the reader calls it
  // makes, not each on its own.
  static constexpr uint64_t kWorkBase = uint64_t(1) << 17;
  static constexpr uint64_t kWorkPerByte = 8;
  class WorkScope {
   public:
    explicit WorkScope(VoFontTable &t) : m_table(t) {
      if (m_table.m_workDepth++ == 0) {
        m_table.m_work = kWorkBase + kWorkPerByte * m_table.bytes().size();
        m_table.m_workSpent = false;
      }
    }
    ~WorkScope() { --m_table.m_workDepth; }
    WorkScope(const WorkScope &) = delete;
    WorkScope &operator=(const WorkScope &) = delete;

   private:
    VoFontTable &m_table;
  };
  // Takes `steps` from the limit; false once it is spent.
  bool spend(uint64_t steps = 1) {
    if (m_work >= steps) {
      m_work -= steps;
      return true;
    }
    return workSpent();
  }

 protected:
  // initWithFont:tag:; the font must not be null (the factories check).
  VoFontTable(CTFontRef font, uint32_t tag);
  // Switches to another tag, forgetting the bytes of the old one.
  void setTag(uint32_t tag);


 private:
  bool readAt(uint64_t size, uint64_t &value);
  bool workSpent();
  void load();

  CTFontRef _font;
  uint32_t _tag;
  CFDataRef _buffer = nullptr;
  bool m_missing = false;  // the font has no such table (asked once until releaseData)
  bool m_loaded = false;   // m_view is the view over _buffer (empty when missing)
  VoFontBytes m_view;
  int32_t _current = 0;
  uint64_t m_work = kWorkBase;
  bool m_workSpent = false;
  int m_workDepth = 0;
};
