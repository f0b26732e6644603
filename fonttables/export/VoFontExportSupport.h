// Helpers shared by the exported functions: failure values instead of exceptions at the C
// boundary, and conversions to the Core Foundation values they hand out.
#pragma once

#include "VoFont.h"
#include "ZvCFUtil.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vofont {

// Runs `body`; a failure raised inside it gives `failure`. No exception leaves an exported
// function.
template <class R, class Body>
R guarded(R failure, Body &&body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// An owned string of the units; nullptr for an empty text.
inline CFStringRef copyString(const std::u16string &text) {
  if (text.empty()) return nullptr;
  return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar *>(text.data()),
                                      static_cast<CFIndex>(text.size()));
}

// The string's UTF-16 units.
inline std::u16string unitsOf(CFStringRef string) {
  if (!string) return {};
  CFIndex length = CFStringGetLength(string);
  if (length <= 0) return {};
  std::u16string out(static_cast<size_t>(length), u'\0');
  CFStringGetCharacters(string, CFRangeMake(0, length), reinterpret_cast<UniChar *>(out.data()));
  return out;
}

// A mutable array of numbers, one per glyph.
inline CFMutableArrayRef createGlyphArray(const std::vector<uint16_t> &glyphs) {
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, static_cast<CFIndex>(glyphs.size()), &kCFTypeArrayCallBacks);
  if (!array) return nullptr;
  for (uint16_t g : glyphs) {
    int32_t value = g;
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
    if (!number) continue;
    CFArrayAppendValue(array, number);
    CFRelease(number);
  }
  return array;
}

}  // namespace vofont
