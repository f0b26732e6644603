// Inputs shared by the recognizer's fuzz targets: a small dictionary written by the
// dictionary writer, and ink bytes from point lists.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "rhdic_writer.h"

namespace hwfuzz {

using Stroke = std::vector<std::pair<int, int>>;

// Coordinates must stay within 0..127, since bit 7 of x marks that more points follow. An empty
// stroke adds no bytes. The result is not padded, so callers must extend it to the 2048 bytes of a
// record themselves.
inline std::vector<uint8_t> Ink(const std::vector<Stroke> &strokes) {
  std::vector<uint8_t> ink;
  for (const Stroke &s : strokes)
    for (size_t i = 0; i < s.size(); ++i) {
      ink.push_back(static_cast<uint8_t>(s[i].first | (i + 1 < s.size() ? 0x80 : 0)));
      ink.push_back(static_cast<uint8_t>(s[i].second));
    }
  ink.push_back(0xFF);
  ink.push_back(0xFF);
  return ink;
}

// The last stroke is a single point, which is encoded as a closing point with no run before it.
inline std::vector<Stroke> SampleStrokes() {
  return {{{10, 50}, {60, 52}, {110, 50}}, {{60, 10}, {58, 50}, {60, 90}}, {{20, 100}, {100, 20}}, {{40, 40}}};
}

// Characters with definitions, programs of every instruction form, element pairs and clusters.
inline zvrhdic::Dictionary SampleDictionary(int variant) {
  zvrhdic::Dictionary d;
  const uint16_t codes[] = {'A', 'a', 0x4E00, 0x4E8C, 0xE800, 0xF000};
  for (int i = 0; i < 6; ++i) {
    zvrhdic::Character c;
    c.code = codes[i];
    // Gives classes 1 to 13, shifted by the variant; variant 3 gives the six characters classes 4
    // to 9.
    c.characterClass = static_cast<uint8_t>(1 + (i + variant) % 13);
    c.omittable = i % 2 == 1;
    c.minStrokes = 1;
    c.maxStrokes = static_cast<uint8_t>(2 + i);
    // The last two characters have no definition, so walks over definitions also meet an empty
    // chain.
    c.firstDefinition = i < 4 ? i : zvrhdic::kNone;
    d.characters.push_back(c);
  }
  d.characters[3].splitFlags = 0x7E;
  d.characters[3].elements[0] = 2;
  d.characters[3].elements[1] = 0;
  d.characters[3].relations[0] = 0x14;
  d.characters[3].relations[1] = 0x92;
  const std::vector<std::vector<uint8_t>> programs = {
      {},
      {0x05, 0x80, 0x00, 0x80, 0x07, 0xC1, 0x81, 0x00, 0x81, 0xC0, 0x82, 0x01, 0x80},
      {0x3F, 0x48, 4, 12, 0x4B, 2, 14, 0x0A, 0xC2, 0x6E, 0x00, 1, 16, 0x74, 0x01, 10, 14},
      {0x09, 0xC9, 0x88, 0x00, 0x81, 4, 20, 0xC8, 0xBE, 0x00, 0x81, 20, 28, 0xCE, 0x00, 'a', 0x20, 0xEE, 0, 1, 8, 24},
      {0x04, 0x9A, 0x00, 0x81, 0xF9, 7, 0x9C, 0x00, 0x81, 0xF0, 0x10, 0xFE, 0, 1, 0, 31, 0xCE, 0x4E, 0x00, 0xC3, 0x95, 0x00, 0x81, 0, 15},
  };
  for (const auto &p : programs) d.programs.push_back(zvrhdic::Program{0, 63, p});
  for (int i = 0; i < 4; ++i) {
    zvrhdic::Definition def;
    def.owner = i;
    // Rotates the programs over the definitions. Variant 0 uses programs 0 to 3, and program 4
    // first appears in variant 1, at definition 3.
    def.program = (i + variant) % 5;
    // Index 4 is the tail definition appended after this loop, so the chain of character 1 has two
    // links. Adding definitions before the tail would break this link.
    def.next = i == 1 ? 4 : zvrhdic::kNone;
    def.minStrokes = 1;
    def.maxStrokes = 4;
    def.directions = {static_cast<uint8_t>(i * 3), 12, static_cast<uint8_t>(i)};
    d.definitions.push_back(def);
  }
  zvrhdic::Definition tail;
  tail.owner = 1;
  tail.program = 3;
  tail.directions = {8, 8, 0};
  d.definitions.push_back(tail);
  for (int i = 0; i < 4; ++i) {
    zvrhdic::Cluster c;
    c.maxStrokes = static_cast<uint8_t>(3 + i);
    for (int k = 0; k < 64; ++k) c.vector[k] = static_cast<uint8_t>((k * (i + 3) + variant) % 40);
    // Since i is at most 3, the three members are always distinct. Together the clusters cover all
    // six characters, and character 5 belongs to each of them.
    c.members = {i, (i + 1) % 6, 5};
    d.clusters.push_back(c);
  }
  d.maxKept = static_cast<int16_t>(variant % 3);
  return d;
}

}  // namespace hwfuzz
