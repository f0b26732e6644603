// Bounds-checked big-endian reads over a byte span: a read past the end fails and leaves
// the reader failed; nothing reads outside the span.
#ifndef VO_BYTE_READER_H
#define VO_BYTE_READER_H

#include <cstddef>
#include <cstdint>

class VoByteReader {
 public:
  VoByteReader(const uint8_t *bytes, size_t length) : m_bytes(bytes), m_length(bytes ? length : 0) {}

  bool u8(uint8_t *out) {
    if (!need(1)) return false;
    *out = m_bytes[m_pos++];
    return true;
  }
  bool u32(uint32_t *out) {
    if (!need(4)) return false;
    const uint8_t *p = m_bytes + m_pos;
    *out = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    m_pos += 4;
    return true;
  }
  bool seek(size_t pos) {
    if (pos > m_length) {
      m_failed = true;
      return false;
    }
    m_pos = pos;
    return true;
  }
  size_t remaining() const { return m_length - m_pos; }
  bool failed() const { return m_failed; }

 private:
  bool need(size_t n) {
    if (m_failed || m_length - m_pos < n) {
      m_failed = true;
      return false;
    }
    return true;
  }
  const uint8_t *m_bytes;
  size_t m_length;
  size_t m_pos = 0;
  bool m_failed = false;
};

#endif
