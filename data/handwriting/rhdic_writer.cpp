/*
 * Serialises a Dictionary model into the bytes of the dictionary file. Write has Check validate
 * the model, has LayoutOf work out where each record will start, and then emits header,
 * characters, definitions, programs and clusters in that same order. Records refer to one another
 * by index in the model but by absolute offset in the file, which is why the layout must be known
 * before the first byte. The record sizes are stated in LayoutOf and again implied by the writes,
 * so the two must change together.
 */
#include "rhdic_writer.h"

namespace zvrhdic {
namespace {

// Written in place of an offset where a link or a whole section is absent.
constexpr uint32_t kNull = 0xFFFFFFFF;
constexpr uint32_t kHeaderSize = 108;

// Keeps only the low byte. Put16 and Put32 build on it, low byte first: Put16 of 0x1234 writes 34
// 12.
void Put8(std::vector<uint8_t> &out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
void Put16(std::vector<uint8_t> &out, uint32_t v) {
  Put8(out, v);
  Put8(out, v >> 8);
}
void Put32(std::vector<uint8_t> &out, uint32_t v) {
  Put16(out, v);
  Put16(out, v >> 16);
}
// Overwrites bytes that already exist; the buffer must reach at least to at + 4.
void Set32(std::vector<uint8_t> &out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

bool Fail(std::string *error, const std::string &what) {
  if (error) *error = what;
  return false;
}

// Stops at the first violation. Write indexes the layout's tables without further tests, so each
// link it follows must be checked here.
bool Check(const Dictionary &d, std::string *error) {
  // Accepts kNone as a valid "no link"; where a link is required, as for owners and members, kNone
  // is ruled out separately.
  auto inRange = [](int i, size_t n) { return i == kNone || (i >= 0 && static_cast<size_t>(i) < n); };
  if (d.characters.size() > 0xFFFF) return Fail(error, "more than 65535 characters");
  if (d.clusters.size() > 30000) return Fail(error, "more than 30000 clusters");
  if (d.maxKept < 0 || d.maxKept > 256) return Fail(error, "maximum kept outside 0..256");
  for (const Character &c : d.characters) {
    if (c.extra.size() > 0xFFFF) return Fail(error, "too many extra words");
    if (!inRange(c.firstDefinition, d.definitions.size())) return Fail(error, "definition index out of range");
    // Elements may be missing only when the character has no split flags.
    for (int e : c.elements)
      if (!inRange(e, d.characters.size()) || (c.splitFlags != 0 && e == kNone))
        return Fail(error, "element index out of range or missing");
  }
  for (const Definition &f : d.definitions) {
    if (f.owner == kNone || !inRange(f.owner, d.characters.size())) return Fail(error, "definition without owner");
    if (!inRange(f.next, d.definitions.size()) || !inRange(f.program, d.programs.size()))
      return Fail(error, "definition link out of range");
    // The count is stored in a single byte.
    if (f.directions.size() > 255) return Fail(error, "more than 255 direction elements");
  }
  // The length byte in the file includes the 4-byte head, and 251 + 4 is the 255 that fits.
  for (const Program &p : d.programs)
    if (p.code.size() > 251) return Fail(error, "program longer than 251 bytes");
  for (const Cluster &c : d.clusters) {
    if (c.members.empty()) return Fail(error, "cluster without members");
    for (int m : c.members)
      if (m == kNone || !inRange(m, d.characters.size())) return Fail(error, "member index out of range");
  }
  return true;
}

}  // namespace

// A dry run over the sections in file order. A first character with two extra words starts at 108
// and takes 24 + 8 bytes, so the next record starts at 140.
Layout LayoutOf(const Dictionary &d) {
  Layout l;
  uint32_t at = kHeaderSize;
  for (const Character &c : d.characters) {
    l.characters.push_back(at);
    at += 24 + 4 * static_cast<uint32_t>(c.extra.size());
  }
  for (const Definition &f : d.definitions) {
    l.definitions.push_back(at);
    at += 28 + static_cast<uint32_t>(f.directions.size());
  }
  for (const Program &p : d.programs) {
    l.programs.push_back(at);
    at += 4 + static_cast<uint32_t>(p.code.size());
  }
  // The table is 16 bytes, followed by one byte per cluster and then 64 per cluster, without
  // padding: with three clusters the vectors start 19 bytes after the table and the member lists
  // 211 after it.
  l.clusterTable = at;
  l.maxStrokeList = at + 16;
  l.vectors = l.maxStrokeList + static_cast<uint32_t>(d.clusters.size());
  l.memberLists = l.vectors + 64 * static_cast<uint32_t>(d.clusters.size());
  return l;
}

std::vector<uint8_t> Write(const Dictionary &d, std::string *error) {
  if (!Check(d, error)) return {};
  const Layout l = LayoutOf(d);
  auto charAt = [&](int i) { return i == kNone ? kNull : l.characters[i]; };
  auto defAt = [&](int i) { return i == kNone ? kNull : l.definitions[i]; };
  auto progAt = [&](int i) { return i == kNone ? kNull : l.programs[i]; };

  // Starts zeroed; fields not set below stay 0.
  std::vector<uint8_t> out(kHeaderSize, 0);
  Set32(out, 0, static_cast<uint32_t>(d.characters.size()));
  Set32(out, 36, d.characters.empty() ? kNull : l.characters[0]);
  Set32(out, 40, d.definitions.empty() ? kNull : l.definitions[0]);
  Set32(out, 44, d.programs.empty() ? kNull : l.programs[0]);
  Set32(out, 48, l.clusterTable);

  // The fixed fields must add up to the 24 bytes LayoutOf assumes, or every later offset is wrong.
  for (const Character &c : d.characters) {
    Put16(out, c.code);
    // The class takes the low four bits and the omittable flag the top one: class 1, omittable, is
    // 0x81.
    Put8(out, (c.characterClass & 0x0F) | (c.omittable ? 0x80 : 0));
    Put8(out, c.splitFlags);
    Put8(out, c.minStrokes);
    Put8(out, c.maxStrokes);
    Put16(out, c.unread);
    Put16(out, static_cast<uint32_t>(c.extra.size()));
    Put8(out, c.relations[0]);
    Put8(out, c.relations[1]);
    Put32(out, defAt(c.firstDefinition));
    Put32(out, charAt(c.elements[0]));
    Put32(out, charAt(c.elements[1]));
    for (uint32_t w : c.extra) Put32(out, w);
  }
  for (const Definition &f : d.definitions) {
    Put32(out, f.unread0);
    Put32(out, defAt(f.next));
    Put32(out, progAt(f.program));
    Put32(out, charAt(f.owner));
    for (int i = 0; i < 5; ++i) Put8(out, 0);
    Put8(out, f.exact ? 1 : 0);
    Put8(out, f.aspectMin);
    Put8(out, f.aspectMax);
    Put8(out, f.minStrokes);
    Put8(out, f.maxStrokes);
    Put8(out, 0);
    Put8(out, static_cast<uint32_t>(f.directions.size()));
    // One direction per byte, with only the low four bits kept.
    for (uint8_t e : f.directions) Put8(out, e & 0x0F);
  }
  for (const Program &p : d.programs) {
    Put8(out, p.minSegments);
    Put8(out, p.maxSegments);
    Put8(out, 4 + static_cast<uint32_t>(p.code.size()));
    Put8(out, 0);
    out.insert(out.end(), p.code.begin(), p.code.end());
  }
  Put16(out, static_cast<uint32_t>(d.clusters.size()));
  Put16(out, static_cast<uint16_t>(d.maxKept));
  Put32(out, l.maxStrokeList);
  Put32(out, l.vectors);
  Put32(out, l.memberLists);
  for (const Cluster &c : d.clusters) Put8(out, c.maxStrokes);
  for (const Cluster &c : d.clusters) out.insert(out.end(), c.vector.begin(), c.vector.end());
  // Each list is a count followed by the file offsets of the member characters. The table stores
  // only where the first list starts; later ones are found by stepping over those before.
  for (const Cluster &c : d.clusters) {
    Put32(out, static_cast<uint32_t>(c.members.size()));
    for (int m : c.members) Put32(out, l.characters[m]);
  }
  return out;
}

}  // namespace zvrhdic
