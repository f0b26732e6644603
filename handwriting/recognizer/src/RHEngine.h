// The recognition engine's process-wide state and its inner steps.
//
// All state lives in one fixed-size object (RHState()); nothing is allocated. The engine is
// not reentrant: one thread at a time. Dictionary references are byte offsets into the
// checked dictionary view (kRHNull for none); once PRKHR900000 has accepted a file, every
// reference reachable from its header lies inside it (RHDictionary.cpp states the checks).
#pragma once

#include <cstddef>
#include <cstdint>

#include "PRKHR.h"
#include "RHBytes.h"

namespace rh {

constexpr int kMaxStrokes = 31;     // strokes accepted per ink
constexpr int kStrokeSlots = 32;    // per-stroke arrays
constexpr int kMaxStrokePoints = 256;
constexpr int kStorePoints = 320;
constexpr int kStoreSegments = 320;
constexpr int kMaxCodes = 63;       // segment codes after the whole-ink merge
constexpr int kMaxCandidates = 256;
constexpr int kMaxClusters = 30000;
constexpr int kMaxCharacters = 65535;
constexpr int kRankSize = 32;
constexpr int kDefListSize = 16;
// Element pairs nest: a dictionary whose pairs admit every split would take exponential
// time, so one recognition computes at most this many structural scores.
constexpr uint32_t kStructuralBudget = 20000;
constexpr int kMaxElements = 256;
constexpr uint16_t kNoSegment = 0xFFFF;
constexpr uint32_t kRHNull = 0xFFFFFFFF;

enum EngineState : uint16_t { kNotInitialised = 0, kReady = 1, kInkBegun = 2, kStrokesAdded = 3, kRecognised = 4 };

// Segment record: start and end point, chain links, length, direction 0..15, length class
// 0..7, pen flag (1 drawn, 0 the pen-up move from the previous stroke's last point).
struct Segment {
  uint16_t start, end, prev, next, len;
  uint8_t dir, lclass, pen;
};

// Stroke store (_as). After every completed stroke the chain runs through segments
// 0..segCount-1 in order, each segment's end point is the next one's start point, and
// points 0..segCount are the chain's points.
struct StrokeStore {
  uint16_t strokeCount, segCount, nextSeg, pointCount, totalLen;
  uint16_t head;  // first segment of the chain
  uint8_t px[kStorePoints], py[kStorePoints];
  Segment seg[kStoreSegments];
  uint16_t firstPoint[kStrokeSlots], firstSeg[kStrokeSlots], segs[kStrokeSlots], total[kStrokeSlots],
      longest[kStrokeSlots];
  uint8_t minX[kStrokeSlots], minY[kStrokeSlots], maxX[kStrokeSlots], maxY[kStrokeSlots];
  uint8_t boxMinX, boxMinY, boxMaxX, boxMaxY;
  uint16_t width, height, size;
  uint16_t group[kStrokeSlots];
  bool curlDone[kStrokeSlots];
};

// Segment codes: bits 0-3 direction, 4-6 length class, 7 pen flag; per stroke the index of
// its first and last code (a stroke after the first starts at its pen-up code).
struct SegmentCodes {
  uint8_t code[kMaxCodes + 1];
  uint16_t first[kStrokeSlots], last[kStrokeSlots];
  uint16_t count;
};

struct Candidate {
  uint16_t cluster, dist;
};

// Ranking list entry: character entry (or definition, or 0xFFFFFFFF for a promoted code).
struct RankEntry {
  uint32_t addr;
  uint16_t score, code, sub, source;
};

struct RankList {
  uint16_t cap, count, worst, worstIndex;
  RankEntry e[kRankSize];
  // Indices of entries still waiting for their promotion pass; PRKHR900120 keeps them in step.
  uint16_t pending[kRankSize];
  uint16_t pendingCount;
};

// Element alignment of the last alignment run: per definition element its first, last and
// longest segment, relative to the range's first segment.
struct Alignment {
  uint16_t count;
  uint16_t first[kMaxElements], last[kMaxElements], longest[kMaxElements];
};

struct FeatureContext {
  uint16_t pkflag, pkwgt;
  uint16_t rangeStroke, rangeCount;  // strokes s..s+n-1 of the current range
  uint16_t rangeFirstSeg;            // the range's first segment
  Alignment align;
};

struct Dictionary {
  RHBytes bytes;
  uint32_t header[27];
  uint16_t charCount;
  uint32_t charTable;
  int16_t clusterCount;
  uint16_t maxKept;
  uint32_t maxStrokeList, vectors, memberLists;
  uint32_t cluster[kMaxClusters];  // member list of each cluster
};

struct OutputList {
  uint16_t code[kRankSize], score[kRankSize];
  uint16_t count;
};

struct State {
  uint16_t rl;  // engine state
  uint16_t width, height;
  uint32_t area;
  uint16_t classMask, surplus, shortfall;
  uint16_t hwr_rmode;
  Dictionary dic;
  StrokeStore as;
  SegmentCodes codes;
  // raw-ink copy of the first 256 ink bytes
  uint8_t raw[256];
  uint16_t rawLen;
  bool rawValid;
  // pre-selection
  Candidate _Candidate[kMaxCandidates];
  uint16_t _CandNo;
  uint32_t _okouho[kMaxCandidates];
  uint16_t _ocount;
  uint16_t _ocr_point[kMaxCandidates];
  uint8_t _hor_gdiv[5], _ver_gdiv[5];
  uint16_t feature[64];
  // stroke-range boxes, [k][s] for strokes s..s+k-1
  bool rangeValid[kStrokeSlots + 1][kStrokeSlots];
  uint8_t rangeBox[kStrokeSlots + 1][kStrokeSlots][4];
  FeatureContext fc;
  RankList rank;
  RankList sd;                  // whole-ink definition list (capacity 16)
  uint16_t odir[kStrokeSlots];  // pen-up class of the move into each stroke
  uint32_t structuralBudget;    // structural scores left in this recognition
  uint8_t dpBack[kMaxElements][kMaxCodes + 1];  // alignment back pointers
  OutputList out;
  // user-registered characters
  uint8_t *userTable;
  int userCount;
  uint16_t userCode[kRankSize], userScore[kRankSize];
  uint16_t userResults;
};

State &RHState();

// Dictionary look-ups (offsets into the checked view; kRHNull for none).
uint32_t get_ldic(uint32_t offset);
uint32_t get_ddic(uint32_t offset);
uint32_t get_fdic(uint32_t offset);
uint32_t get_cdic(uint32_t offset);
uint8_t getMaxStrkListOfCluster(int cluster);
uint32_t getClstDicList(int cluster);  // the cluster's 64-byte vector
uint32_t getCodeDic(int cluster, uint32_t word);  // member-list word 1..k: a character entry
uint32_t getCharCountBelongCluster(int cluster);
uint32_t getLogsubByCluster(int cluster);
bool isValidDefsub(uint32_t def);
bool hasElementPair(uint32_t ch);
bool hasDefsubPattern(uint32_t ch);
bool isValidStrokeRange(int n, uint32_t ch);
bool isValidSegmentRange(int n, uint32_t fdic);

// Character entry fields.
uint16_t RHCharCode(uint32_t ch);
uint8_t RHCharClass(uint32_t ch);
uint8_t RHCharSplit(uint32_t ch);
uint8_t RHCharMinStrokes(uint32_t ch);
uint8_t RHCharMaxStrokes(uint32_t ch);
uint8_t RHCharRelation(uint32_t ch, int which);  // 0 or 1
uint32_t RHCharDefinition(uint32_t ch);
uint32_t RHCharElement(uint32_t ch, int which);  // 0 or 1
// Definition entry fields.
uint32_t RHDefNext(uint32_t def);
uint32_t RHDefProgram(uint32_t def);
uint32_t RHDefOwner(uint32_t def);
bool RHDefExact(uint32_t def);
uint8_t RHDefAspectMin(uint32_t def);
uint8_t RHDefAspectMax(uint32_t def);
uint8_t RHDefMinStrokes(uint32_t def);
uint8_t RHDefMaxStrokes(uint32_t def);
uint8_t RHDefElementCount(uint32_t def);
uint8_t RHDefElement(uint32_t def, int h);
// The program bytes of a feature-program entry (empty for none).
RHBytes RHProgramBytes(uint32_t fdic);
// Class bits of a class byte: 1 << (class - 1), 0 for a class outside 1..13.
uint16_t RHClassBits(uint8_t classByte);

// Position relations of a character's element pair for the two elements' boxes.
bool RHRelationsHold(uint32_t ch, const uint8_t a[4], const uint8_t b[4]);

// Checks a whole dictionary file and, when it passes, takes it (PRKHR900370, PRKHR900380).
bool RHTakeDictionary(RHBytes file);

// The grid and the 64 direction features of the current ink (the pre-selection's first steps).
void RHInkFeatures();

// Interprets a program in scoring (mode 0) or promotion (mode ~j) mode.
int16_t RHRunProgram(RHBytes program, int mode);

// Signed direction change from a to b, -7..+8.
int RHTurn(int a, int b);
// Distance of two directions in steps, 0..8.
int RHDirDistance(int a, int b);

}  // namespace rh

extern "C" {
// Interface and states (engine interface)
int16_t PRKHR900000(int width, int height, int surplus, int shortfall, const void *dictionary, size_t length);
int16_t PRKHR900010(void);
int16_t PRKHR900020(void);
int16_t PRKHR900030(const uint8_t *stroke, int flag);  // 16-bit little-endian count, then x, y pairs
int16_t PRKHR900040(rh::OutputList *out, int capacity, int zero);
int16_t PRKHR900050(int classBits, int selector1, int selector2, int width, int height, int surplus, int shortfall);
int16_t PRKHR900060(void);
uint16_t PRKHR900350(int mode);
int16_t PRKHR901110(const uint8_t *ink);  // 2048 ink bytes
int16_t PRKHR901340(uint16_t *codes, uint16_t *scores, const uint8_t *ink);
void PRKHR901270(void);
// Dictionary
uint16_t PRKHR900290(uint16_t code);
bool PRKHR900230(uint32_t ch, int s, int k, int n);
// Strokes and segments
int PRKHR900560(int ax, int ay, int bx, int by, uint16_t *length);
int PRKHR900520(int ax, int ay, int bx, int by);
uint16_t PRKHR900530(int ax, int ay, int bx, int by);
int16_t PRKHR900630(const uint8_t *xy, int count);
void PRKHR900640(int stroke);
void PRKHR900650(void);
void PRKHR900250(void);
void PRKHR900730(void);
void PRKHR900410(void);
void PRKHR900550(int s, int k, uint8_t box[4]);
void PRKHR900240(void);
bool PRKHR900680(int i, int j);
// Pre-selection
void PRKHR900310(const uint8_t *xs, const uint8_t *ys, int count, uint16_t H[128], uint16_t V[128]);
void PRKHR900320(const uint16_t S[128], uint8_t out[5]);
void PRKHR900300(const uint8_t *xs, const uint8_t *ys, int count);
int PRKHR900110(void);
int PRKHR900330(void);
int PRKHR900430(void);
// Feature programs
int PRKHR900140(int ux, int uy, int vx, int vy);
int16_t PRKHR900200(uint32_t fdic, int mode);
void PRKHR900120(int j, uint16_t code, uint16_t penalty);
// Recognition proper
int PRKHR900500(rh::OutputList *out, int capacity);
int PRKHR900220(uint32_t ch, int s, int n);
int PRKHR900280(uint32_t def, int s, int n, int limit);
int PRKHR900540(uint32_t def, int limit);
void PRKHR900620(int n);
int PRKHR900340(uint16_t code);
void PRKHR900440(rh::RankList *list, uint32_t addr, uint16_t score, uint16_t code, uint16_t source);
void PRKHR900450(rh::RankList *list);
void PRKHR900490(void);
// Code mapping
uint32_t PRKHR900990(uint32_t code);
uint16_t PRKHR901000(uint32_t utf32);
int16_t PRKHR901010(uint32_t code);
int16_t PRKHR901020(uint32_t code);
int16_t PRKHR901030(uint32_t code);
}

// Code tables: 8-byte records sorted by engine code, ended by code 0xFFFF.
struct RHConvRecord {
  uint16_t code;
  uint16_t zero;
  uint32_t utf32;
};
extern "C" uint32_t PRKHR901040(uint32_t code, const RHConvRecord *table);
extern const RHConvRecord _JIS34ConvTbl[];
extern const RHConvRecord _HKSCSConvTbl[];
extern "C" {
bool PRKHR900570(int stroke);  // neighbours of one direction
bool PRKHR900580(int stroke);  // zigzags
bool PRKHR900590(int stroke);  // short segments
bool PRKHR900600(int stroke);  // hooks at the stroke ends
void PRKHR900610(void);        // merging over the whole ink
}
