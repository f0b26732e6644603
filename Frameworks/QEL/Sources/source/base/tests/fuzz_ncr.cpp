// Numeric character references (&#...; in dictionary texts): WcsCharRefToChar over arbitrary
// UTF-16 in an exact-size buffer, against a plain model of the rule.
#include <string>

#include "code_fuzzutil.h"
#include "qelcode.h"

using namespace codefuzz;

namespace {

// Makes a single pass from left to right and never rescans what it has put out. When a reference
// fails, only its first unit is copied and the scan resumes at the next, so "&#&#1;" gives "&#"
// followed by U+0001.
std::u16string Model(std::u16string t) {
  std::u16string out;
  size_t r = 0;
  while (r < t.size()) {
    if (t[r] == u'&' && r + 2 < t.size() && t[r + 1] == u'#') {
      size_t k = r + 2;
      bool hex = t[k] == u'x' || t[k] == u'X';
      if (hex) ++k;
      size_t start = k;
      unsigned long long v = 0;
      auto digit = [&](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (hex && c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (hex && c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
      };
      while (k < t.size() && digit(t[k]) >= 0) {
        // Once v reaches 0x100000 it is already out of range, so further digits are skipped
        // without being added. This keeps v from overflowing while k still moves on to the
        // semicolon.
        if (v < 0x100000) v = v * (hex ? 16 : 10) + static_cast<unsigned>(digit(t[k]));
        ++k;
      }
      // Needs at least one digit, a closing semicolon and a value from 1 to 0xFFFE; "&#0;" and
      // "&#65536;" stay as they are.
      if (k > start && k < t.size() && t[k] == u';' && v >= 1 && v <= 0xFFFE) {
        out.push_back(static_cast<char16_t>(v));
        r = k + 1;
        continue;
      }
    }
    out.push_back(t[r++]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Bytes to units: a small alphabet often, so that references form.
  static const char16_t kAlphabet[16] = {u'&', u'#', u'x', u'X', u';', u'0', u'1', u'9',
                                         u'a', u'F', u'g', u'&', u'#', u';', 0,    u'\u3042'};
  int n = static_cast<int>(size / 2 < 0x7FFF ? size / 2 : 0x7FFF);
  Buf<uint16_t> text(n);
  std::u16string model;
  for (int i = 0; i < n; ++i) {
    uint8_t a = data[2 * i], b = data[2 * i + 1];
    // With bit 7 set, the two bytes are the unit itself, 0x8000 or above; otherwise the low four
    // bits pick from the alphabet and b is ignored.
    uint16_t u = (a & 0x80) ? static_cast<uint16_t>(a << 8 | b) : static_cast<uint16_t>(kAlphabet[a & 15]);
    text[i] = u;
  }
  // The text ends at the first zero unit, which index 14 can produce, or at n if there is none.
  for (int i = 0; i < n && text[i]; ++i) model.push_back(static_cast<char16_t>(text[i]));
  int r = WcsCharRefToChar(text.get(), static_cast<int16_t>(n));
  std::u16string want = Model(model);
  Check(r == static_cast<int>(want.size()));
  for (int i = 0; i < r; ++i) Check(text[i] == want[static_cast<size_t>(i)]);
  // A text that did not shrink may fill the buffer to its last unit, so a terminator is required
  // only after a shorter result.
  if (r < static_cast<int>(model.size())) Check(text[r] == 0);
  return 0;
}

// Texts with references in the target's byte pairs: a unit of the alphabet is (index, 0),
// any other (high byte with bit 7, low byte).
zvfuzz::Seeds ZvFuzzSeeds() {
  static const char16_t kAlphabet[16] = {u'&', u'#', u'x', u'X', u';', u'0', u'1', u'9',
                                         u'a', u'F', u'g', u'&', u'#', u';', 0,    u'\u3042'};
  auto encode = [](const std::u16string &text) {
    zvfuzz::Bytes out;
    for (char16_t c : text) {
      int index = -1;
      // The first match wins, so '&' is written as 0 although it also stands at 11.
      for (int i = 0; i < 16 && index < 0; ++i)
        if (kAlphabet[i] == c) index = i;
      if (index >= 0) {
        out.insert(out.end(), {static_cast<uint8_t>(index), 0});
      } else {
        // Bit 7 is forced on, so only units from 0x8000 up survive unchanged; any lower one used
        // in a seed must be in the alphabet.
        out.insert(out.end(), {static_cast<uint8_t>(c >> 8 | 0x80), static_cast<uint8_t>(c)});
      }
    }
    return out;
  };
  // The last text should shrink to six units: the kanji, U+0010, a semicolon, '&', '#' and U+0001.
  return {{"decimal", encode(u"&#19;あ&#91;")},
          {"hex", encode(u"&#x1F;&#XaF9;あ")},
          {"text", encode(u"語&#x10;;&#&#1;")}};
}
