// Code sources: the models of the code search panel's charts. Each says how many rows and
// columns its chart has, which character stands in a cell, how rows and columns are
// labelled and where a typed text or a character lies. GWCodeSource is the base with the
// block machinery (named code ranges, a name filter over them, a selected block); the
// Unicode chart shows one block of Blocks.txt at a time, sixteen code points a row. The
// JIS X 0213, MacJapanese, Adobe-Japan1 and glyph charts have no blocks.
//
// Cells are made on demand; the default font is read at each request. Main thread only.
#ifndef GW_CODE_SOURCE_H
#define GW_CODE_SOURCE_H

#include "GWCharacter.h"
#include "Votra/VoCodeConvert.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char *kGWCodeSourceDidChangeCharactersNotification = "kGWCodeSourceDidChangeCharacters";
inline constexpr int64_t kGWNotFound = INT64_MAX;

struct GWRange {
  uint64_t location = 0;
  uint64_t length = 0;
  bool contains(uint64_t v) const { return v >= location && v - location < length; }
  friend bool operator==(const GWRange &, const GWRange &) = default;
};

class GWBlockDescriptor {
 public:
  GWBlockDescriptor(std::u16string name, GWRange range) : m_name(std::move(name)), m_range(range) {}
  static std::shared_ptr<GWBlockDescriptor> blockDescriptorWithName(const std::u16string &name, GWRange range) {
    return std::make_shared<GWBlockDescriptor>(name, range);
  }
  const std::u16string &name() const { return m_name; }
  const GWRange &range() const { return m_range; }
  const GWRange &rowRange() const { return m_rowRange; }
  void setRowRange(GWRange r) { m_rowRange = r; }
  bool isLaidOut() const { return m_rowRange.location != static_cast<uint64_t>(kGWNotFound); }
  bool isSkipsSearch() const { return m_skipsSearch; }
  void setSkipsSearch(bool s) { m_skipsSearch = s; }
  bool hasTitleRow() const { return m_hasTitleRow; }
  void setHasTitleRow(bool t) { m_hasTitleRow = t; }
  bool isEqual(const GWBlockDescriptor &other) const { return m_range == other.m_range && m_name == other.m_name; }
  // By the location of the range alone: -1, 0, 1.
  int compare(const GWBlockDescriptor &other) const;
  // The name in the palette bundle's strings table "Code" (the name itself without entry).
  std::u16string localizedName() const;

  // GWPredicateSupport: names without white space and newlines.
  static std::optional<std::u16string> normalizeForName(const std::optional<std::u16string> &text);
  std::u16string normalizedName() const { return *normalizeForName(m_name); }
  std::u16string normalizedLocalizedName() const { return *normalizeForName(localizedName()); }

 private:
  std::u16string m_name;
  GWRange m_range;
  GWRange m_rowRange{static_cast<uint64_t>(kGWNotFound), 0};
  bool m_skipsSearch = false;
  bool m_hasTitleRow = false;
};

using GWBlock = std::shared_ptr<GWBlockDescriptor>;

// A block-name filter: accepts a block whose normalized name or normalized localized name
// contains the text, ignoring case and width. The text is taken as given.
class GWBlockPredicate {
 public:
  explicit GWBlockPredicate(std::u16string text) : m_text(std::move(text)) {}
  static GWBlockPredicate predicateForName(const std::u16string &text) { return GWBlockPredicate(text); }
  bool evaluate(const GWBlockDescriptor *block) const;
  const std::u16string &text() const { return m_text; }

 private:
  std::u16string m_text;
};

class GWCodeSource {
 public:
  GWCodeSource() = default;
  virtual ~GWCodeSource() = default;
  GWCodeSource(const GWCodeSource &) = delete;
  GWCodeSource &operator=(const GWCodeSource &) = delete;

  virtual void setFont(CTFontRef) {}

  const std::optional<std::vector<GWBlock>> &blocks() const { return m_blocks; }
  virtual void setBlocks(std::optional<std::vector<GWBlock>> blocks) { m_blocks = std::move(blocks); }
  const std::optional<std::vector<GWBlock>> &allBlocks() const { return m_allBlocks; }
  void setAllBlocks(std::optional<std::vector<GWBlock>> all);
  const std::optional<GWBlockPredicate> &groupPredicate() const { return m_groupPredicate; }
  void setGroupPredicate(std::optional<GWBlockPredicate> predicate);

  virtual void selectBlockAtIndex(int64_t index);
  int64_t selectedBlockIndex() const { return m_selectedBlockIndex; }
  GWBlock blockAtIndex(int64_t index) const;
  virtual int64_t blockIndexForRow(int64_t row) const;
  int64_t blockIndexForName(const std::u16string &text) const;
  virtual int64_t blockIndexForCharacter(const GWCharacter *) const { return -1; }
  virtual int64_t rowForBlock(const GWBlock &block) const;
  int64_t rowForBlockAtIndex(int64_t index) const;

  virtual uint64_t numberOfRows() const { return 0; }
  virtual uint64_t numberOfColumns() const { return 0; }
  virtual std::optional<GWCharacter> characterForRow(int64_t, int64_t) const { return std::nullopt; }
  virtual bool isGroupRow(int64_t) const { return false; }
  virtual std::optional<std::u16string> groupAtRow(int64_t) const { return std::nullopt; }
  virtual double labelWidth() const { return 0; }
  virtual std::optional<std::string> labelForRow(int64_t) const { return std::nullopt; }
  virtual std::optional<std::string> labelForColumn(int64_t) const { return std::nullopt; }

  virtual bool searchString(const std::u16string &, int64_t *, int64_t *) { return false; }
  virtual bool searchString(const std::u16string &text, int64_t *blockIndex, int64_t *row, int64_t *column);
  virtual bool searchCharacter(const GWCharacter *character, int64_t *row, int64_t *column);
  virtual bool searchCharacter(const GWCharacter *character, int64_t *blockIndex, int64_t *row, int64_t *column);
  virtual std::optional<GWCharacter> firstCharacterForBlockAtIndex(int64_t) const { return std::nullopt; }
  void noteDidChangeCharacters();

 protected:
  std::optional<std::vector<GWBlock>> m_blocks;
  int64_t m_selectedBlockIndex = kGWNotFound;
  std::optional<GWBlockPredicate> m_groupPredicate;
  std::optional<std::vector<GWBlock>> m_allBlocks;

 private:
  void refilter();
};

class GWUnicodeSource : public GWCodeSource {
 public:
  // The block list: the three pseudo-blocks, then Blocks.txt's blocks by start.
  static std::vector<GWBlock> unicodeBlocks();
  // The blocks of a Blocks.txt text (lines as step 2 reads them), sorted by start.
  static std::vector<GWBlock> blocksOfText(const std::string &text);
  // Where Blocks.txt is read (the palette bundle's resource unless set; empty: none).
  static void setBlocksPath(std::optional<std::string> path);

  GWUnicodeSource();
  void setBlocks(std::optional<std::vector<GWBlock>> blocks) override;
  void selectBlockAtIndex(int64_t index) override;
  uint64_t numberOfRows() const override { return m_numOfRows; }
  uint64_t numberOfColumns() const override { return 16; }
  uint32_t unicharScalarValueForRow(int64_t row, int64_t column, bool *isGroup, GWBlock *block) const;
  std::optional<GWCharacter> characterForRow(int64_t row, int64_t column) const override;
  double labelWidth() const override { return 48.0; }
  std::optional<std::string> labelForRow(int64_t row) const override;
  std::optional<std::string> labelForColumn(int64_t column) const override;
  using GWCodeSource::searchCharacter;
  using GWCodeSource::searchString;
  bool searchString(const std::u16string &text, int64_t *blockIndex, int64_t *row, int64_t *column) override;
  bool searchString(const std::u16string &text, int64_t *row, int64_t *column) override;
  bool searchCharacter(const GWCharacter *character, int64_t *blockIndex, int64_t *row, int64_t *column) override;
  bool searchCharacter(const GWCharacter *character, int64_t *row, int64_t *column) override;
  int64_t blockIndexForCharacter(const GWCharacter *character) const override;
  int64_t rowForBlock(const GWBlock &block) const override;
  int64_t blockIndexForRow(int64_t) const override { return m_selectedBlockIndex; }
  std::optional<GWCharacter> firstCharacterForBlockAtIndex(int64_t index) const override;

 private:
  bool searchCodePoint(uint32_t codePoint, int64_t *blockIndex, int64_t *row, int64_t *column) const;
  void updateNumberOfRows();
  uint64_t m_numOfRows = 0;
};

class GWJISX0213Source : public GWCodeSource {
 public:
  static const uint8_t sKuOf2ndPlane[26];
  VoMenKuTen menKuTenForRow(int64_t row, int64_t column) const;
  uint64_t numberOfRows() const override { return 1200; }
  uint64_t numberOfColumns() const override { return 10; }
  std::optional<GWCharacter> characterForRow(int64_t row, int64_t column) const override;
  double labelWidth() const override { return 52.0; }
  std::optional<std::string> labelForRow(int64_t row) const override;
  std::optional<std::string> labelForColumn(int64_t column) const override;
  using GWCodeSource::searchString;
  bool searchString(const std::u16string &text, int64_t *row, int64_t *column) override;
};

class GWMacJapaneseSource : public GWCodeSource {
 public:
  uint16_t codeForRow(int64_t row, int64_t column) const;
  uint32_t encoding() const { return m_encoding; }
  void setFont(CTFontRef font) override;
  uint64_t numberOfRows() const override { return 736; }
  uint64_t numberOfColumns() const override { return 16; }
  std::optional<GWCharacter> characterForRow(int64_t row, int64_t column) const override;
  double labelWidth() const override { return 40.0; }
  std::optional<std::string> labelForRow(int64_t row) const override;
  std::optional<std::string> labelForColumn(int64_t column) const override;
  using GWCodeSource::searchString;
  bool searchString(const std::u16string &text, int64_t *row, int64_t *column) override;

 private:
  uint32_t m_encoding = 1;  // kCFStringEncodingMacJapanese
};

class GWAdobeJapan1Source : public GWCodeSource {
 public:
  uint16_t cidForRow(int64_t row, int64_t column) const {
    return static_cast<uint16_t>(10 * row + column);
  }
  uint64_t numberOfRows() const override;
  uint64_t numberOfColumns() const override { return 10; }
  std::optional<GWCharacter> characterForRow(int64_t row, int64_t column) const override;
  double labelWidth() const override { return 48.0; }
  std::optional<std::string> labelForRow(int64_t row) const override;
  std::optional<std::string> labelForColumn(int64_t column) const override;
  using GWCodeSource::searchCharacter;
  using GWCodeSource::searchString;
  bool searchString(const std::u16string &text, int64_t *row, int64_t *column) override;
  bool searchCharacter(const GWCharacter *character, int64_t *row, int64_t *column) override;
};

class GWGlyphSource : public GWCodeSource {
 public:
  uint64_t numberOfRows() const override;
  uint64_t numberOfColumns() const override { return 10; }
  std::optional<GWCharacter> characterForRow(int64_t row, int64_t column) const override;
  double labelWidth() const override { return 48.0; }
  std::optional<std::string> labelForRow(int64_t row) const override;
  std::optional<std::string> labelForColumn(int64_t column) const override;
  using GWCodeSource::searchCharacter;
  using GWCodeSource::searchString;
  bool searchString(const std::u16string &text, int64_t *row, int64_t *column) override;
  bool searchCharacter(const GWCharacter *character, int64_t *row, int64_t *column) override;
};

// The first text a glyph maps to in the font's cmap, passing over Kangxi radicals
// (indexes 0, step, 2 × step …); empty when the glyph maps to none.
std::u16string GWTextForGlyph(CTFontRef font, uint16_t glyph, int step);
// The first glyph of the text laid out in the font; 0 when the font does not draw it.
uint16_t GWFirstGlyphOfText(CTFontRef font, const std::u16string &text);

#endif
