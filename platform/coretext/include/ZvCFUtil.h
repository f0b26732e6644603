// C++ helpers over the Core Foundation stand-in: an owning handle and string conversions.
#ifndef ZV_CF_UTIL_H
#define ZV_CF_UTIL_H

#include "ZvCoreFoundation.h"

#include <string>
#include <utility>

// Owns one reference; releases it when destroyed.
template <class T>
class ZvCFRef {
 public:
  ZvCFRef() = default;
  explicit ZvCFRef(T ref) : m_ref(ref) {}  // adopts a Create/Copy result
  ZvCFRef(const ZvCFRef &o) : m_ref(o.m_ref) {
    if (m_ref) CFRetain(m_ref);
  }
  ZvCFRef(ZvCFRef &&o) noexcept : m_ref(std::exchange(o.m_ref, nullptr)) {}
  ZvCFRef &operator=(ZvCFRef o) noexcept {
    std::swap(m_ref, o.m_ref);
    return *this;
  }
  ~ZvCFRef() {
    if (m_ref) CFRelease(m_ref);
  }
  static ZvCFRef retain(T ref) {
    if (ref) CFRetain(ref);
    return ZvCFRef(ref);
  }
  T get() const { return m_ref; }
  T release() { return std::exchange(m_ref, nullptr); }
  explicit operator bool() const { return m_ref != nullptr; }

 private:
  T m_ref = nullptr;
};

std::u16string ZvCFStringGetUTF16(CFStringRef string);
std::string ZvCFStringGetUTF8(CFStringRef string);
CFStringRef ZvCFStringCreateWithUTF16(const std::u16string &text);
CFStringRef ZvCFStringCreateWithUTF8(const std::string &text);

// Decodes bytes in an encoding to UTF-16; false when they are not valid in it or the
// encoding is not supported.
bool ZvCFDecodeBytes(const uint8_t *bytes, size_t length, CFStringEncoding encoding, std::u16string &out);

#endif
