// A short demonstration of what the system can do so far.
#include <cstdio>
#include <string>
#include <vector>

#include "QEL.h"
#include "VoCharClass.h"

namespace {

std::string Utf8(const std::vector<VoUniChar> &units) {
  std::string s;
  for (VoUniChar c : units) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | c >> 6);
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xE0 | c >> 12);
      s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

}  // namespace

int main() {
  std::printf("Zorivane2 demonstration\n");

  // がっこう: hiragana -> katakana -> half width (a voiced kana becomes kana + ﾞ).
  const std::vector<VoUniChar> hira = {0x304C, 0x3063, 0x3053, 0x3046};
  std::vector<VoUniChar> kata, han;
  for (VoUniChar c : hira) {
    VoUniChar k = VoConvertZenHiraToZenKata(c);
    kata.push_back(k);
    VoUniChar mark = 0;
    han.push_back(VoConvertZenKataToHanKata(VoStripDakuonHandakuon(k, &mark)));
    if (mark) han.push_back(VoConvertZenKataToHanKata(mark));
  }
  std::printf("kana: %s -> %s -> %s\n", Utf8(hira).c_str(), Utf8(kata).c_str(), Utf8(han).c_str());
  return 0;
}
