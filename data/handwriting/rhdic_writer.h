// Writer of the recognition dictionary ("rhdic", type "hwr"), the exact inverse of the
// recognizer's reader. All integers little-endian; offsets are byte offsets from the start
// of the file, 0xFFFFFFFF for none.
//
// Layout written: the 108-byte header (word 0 the character count, words 9-12 the offsets of
// the character, definition, feature-program and cluster tables), then the character table,
// the definition table, the feature-program table, and the cluster table with its
// maximum-stroke list, vectors and member lists. Entries refer to one another by index in
// the model below; Write turns the indices into offsets.
#ifndef ZV_RHDIC_WRITER_H
#define ZV_RHDIC_WRITER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zvrhdic {

constexpr int kNone = -1;

struct Character {
  uint16_t code = 0;           // engine code (BMP character or private-use code)
  uint8_t characterClass = 1;  // 1..13
  bool omittable = false;      // class bit 7: the mode may leave it out of a cluster
  uint8_t splitFlags = 0;      // 0: no element pair
  uint8_t minStrokes = 1, maxStrokes = 1;
  uint16_t unread = 0;                 // bytes 6-7
  uint8_t relations[2] = {0, 0};       // position relations (below 16: none)
  int firstDefinition = kNone;         // index into definitions
  int elements[2] = {kNone, kNone};    // indices into characters (with split flags)
  std::vector<uint32_t> extra;         // the n words after the entry head
};

struct Definition {
  int owner = kNone;    // index into characters
  int next = kNone;     // next definition of the chain
  int program = kNone;  // index into programs
  uint32_t unread0 = 0;
  bool exact = false;
  uint8_t aspectMin = 0, aspectMax = 240;
  uint8_t minStrokes = 1, maxStrokes = 1;
  std::vector<uint8_t> directions;  // 0..15 each, at most 255
};

struct Program {
  uint8_t minSegments = 0, maxSegments = 255;
  std::vector<uint8_t> code;  // at most 251 bytes
};

struct Cluster {
  uint8_t maxStrokes = 1;
  std::array<uint8_t, 64> vector{};
  std::vector<int> members;  // indices into characters; the first is the representative
};

struct Dictionary {
  std::vector<Character> characters;
  std::vector<Definition> definitions;
  std::vector<Program> programs;
  std::vector<Cluster> clusters;
  int16_t maxKept = 0;  // 0 means 32
};

// The file, or an empty vector with *error set when the model is inconsistent (an index out
// of range, a count or length beyond what the file can hold).
std::vector<uint8_t> Write(const Dictionary &dictionary, std::string *error = nullptr);

// Offsets of the entries in a file written from `dictionary` (for tests that patch bytes).
struct Layout {
  std::vector<uint32_t> characters, definitions, programs;
  uint32_t clusterTable = 0, maxStrokeList = 0, vectors = 0, memberLists = 0;
};
Layout LayoutOf(const Dictionary &dictionary);

}  // namespace zvrhdic

#endif
