/*
 * Fetches a font table on first use and reads it through a bounded view. Calls to bytes() or
 * loadedData() run load() once; the integer reads then pass through readAt(), which moves the
 * shared cursor _current. Changing the tag drops the buffer, so the next read fetches again. The
 * reader retains its font until destruction.
 */
#include "VoFontTable.h"

#include "ZvLog.h"

#include <cstdint>

std::unique_ptr<VoFontTable> VoFontTable::fontTable(CTFontRef font, uint32_t tag) {
  // The constructor hands the font to CFRetain, which must not get null.
  if (!font) return nullptr;
  return std::unique_ptr<VoFontTable>(new VoFontTable(font, tag));
}

std::vector<std::string> VoFontTable::tablesForFont(CTFontRef font) {
  std::vector<std::string> names;
  CFArrayRef tags = font ? CTFontCopyAvailableTables(font, kCTFontTableOptionNoOptions) : nullptr;
  if (!tags) return names;
  for (CFIndex i = 0; i < CFArrayGetCount(tags); ++i) {
    int64_t tag = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(tags, i)), kCFNumberSInt64Type, &tag);
    std::string name;
    // Takes the top byte first, so 0x76686561 becomes "vhea".
    for (int shift = 24; shift >= 0; shift -= 8) name.push_back(static_cast<char>((tag >> shift) & 0xFF));
    names.push_back(name);
  }
  CFRelease(tags);
  return names;
}

extern "C" VoFontTable *VoFontTableCreate(CTFontRef font, uint32_t tag) {
  // No exception may cross into C callers, so a failure comes back as null.
  try {
    return VoFontTable::fontTable(font, tag).release();
  } catch (...) {
    return nullptr;
  }
}

extern "C" void VoFontTableRelease(VoFontTable *table) { delete table; }

VoFontTable::VoFontTable(CTFontRef font, uint32_t tag) : _font(font), _tag(tag) { CFRetain(_font); }

VoFontTable::~VoFontTable() {
  releaseData();
  CFRelease(_font);
}

void VoFontTable::setTag(uint32_t tag) {
  // Without this, bytes() would find m_loaded set and keep serving the old table. The cursor keeps
  // its position.
  releaseData();
  _tag = tag;
}

CFDataRef VoFontTable::loadedData() {
  if (!m_loaded) load();
  return _buffer;
}

void VoFontTable::load() {
  if (!_buffer && !m_missing) {
    _buffer = CTFontCopyTable(_font, _tag, kCTFontTableOptionNoOptions);
    m_missing = _buffer == nullptr;
  }
  m_view = _buffer ? VoFontBytes(CFDataGetBytePtr(_buffer), static_cast<size_t>(CFDataGetLength(_buffer))) : VoFontBytes();
  m_loaded = true;
}

void VoFontTable::releaseData() {
  if (_buffer) CFRelease(_buffer);
  _buffer = nullptr;
  m_missing = false;
  m_loaded = false;
  // The view points into the released buffer, so views obtained earlier must not be used after
  // this.
  m_view = VoFontBytes();
}

bool VoFontTable::readAt(uint64_t size, uint64_t &value) {
  VoFontBytes b = bytes();
  // All or nothing: at cursor 8 of a 10-byte table, a four-byte read fails and leaves the cursor
  // at 8, while a two-byte read moves it to 10. The INT32_MAX test keeps the advanced cursor
  // within int32_t.
  if (_current < 0 || !b.contains(static_cast<uint64_t>(_current), size) ||
      static_cast<uint64_t>(_current) + size > static_cast<uint64_t>(INT32_MAX))
    return false;
  uint64_t at = static_cast<uint64_t>(_current);
  value = size == 8 ? b.u64(at) : b.uN(at, size);
  _current += static_cast<int32_t>(size);
  return true;
}

uint8_t VoFontTable::readUInt8() {
  uint64_t v = 0;
  return readAt(1, v) ? static_cast<uint8_t>(v) : 0;
}

uint16_t VoFontTable::readUInt16() {
  uint64_t v = 0;
  return readAt(2, v) ? static_cast<uint16_t>(v) : 0;
}

uint32_t VoFontTable::readUInt24() {
  uint64_t v = 0;
  return readAt(3, v) ? static_cast<uint32_t>(v) : 0;
}

uint32_t VoFontTable::readUInt32() {
  uint64_t v = 0;
  return readAt(4, v) ? static_cast<uint32_t>(v) : 0;
}

uint64_t VoFontTable::readUInt64() {
  uint64_t v = 0;
  return readAt(8, v) ? v : 0;
}

uint32_t VoFontTable::readBytes(void *buffer, uint32_t count) {
  VoFontBytes b = bytes();
  if (!buffer || count == 0 || _current < 0 || static_cast<uint64_t>(_current) >= b.size()) return 0;
  uint64_t left = b.size() - static_cast<uint64_t>(_current);
  uint64_t room = static_cast<uint64_t>(INT32_MAX) - static_cast<uint64_t>(_current);
  if (left > room) left = room;
  // Unlike readAt(), this accepts a partial result: at cursor 8 of 10 bytes, a request for 4
  // copies 2 and returns 2.
  uint32_t n = left < count ? static_cast<uint32_t>(left) : count;
  b.copy(buffer, static_cast<uint64_t>(_current), n);
  _current += static_cast<int32_t>(n);
  return n;
}

bool VoFontTable::getBytes(void *buffer, CFRange range) {
  // Negative values must be refused before the casts turn them into huge offsets.
  if (range.location < 0 || range.length < 0 || (range.length > 0 && !buffer)) return false;
  return bytes().copy(buffer, static_cast<uint64_t>(range.location), static_cast<uint64_t>(range.length));
}

bool VoFontTable::workSpent() {
  if (!m_workSpent)
    ZvLog(ZvLogWarning, "VoFont", "table '%c%c%c%c' needs too much work; the walk stops", static_cast<char>(_tag >> 24),
          static_cast<char>(_tag >> 16), static_cast<char>(_tag >> 8), static_cast<char>(_tag));
  m_workSpent = true;
  // Dropping the remainder makes later, smaller spend() requests fail too, until an outermost
  // WorkScope sets a new limit.
  m_work = 0;
  return false;
}
