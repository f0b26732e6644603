// The palette's information panels (the lower tabs): the glyph variants of the current
// character in every font of a collection (GWVariationInfo, its cells GWVariationCell),
// the detail text (GWDetailInfo with its text view GWDetailInfoView) and the related and
// alternate glyphs with the variation sequences (GWRelationInfo).
//
// Main thread only; the variants panel works in slices on the main loop's timers.
#ifndef GW_INFO_PANELS_H
#define GW_INFO_PANELS_H

#include "GWCharacterCell.h"
#include "GWCharacterMatrixView.h"
#include "GWPanels.h"
#include "ZvControls.h"
#include "ZvPlist.h"
#include "ZvRTF.h"
#include "ZvRunLoop.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Registers the classes GWVariationInfoController, GWDetailInfoController and
// GWRelationInfoController with their view builders.
void GWRegisterInfoPanels();

// ---- font collections

// The font collections the variants panel offers: names with their fonts (PostScript
// names). The collection "com.apple.AllFonts" holds every installed font.
class GWFontCollections {
 public:
  static GWFontCollections &shared();
  std::vector<std::string> allFontCollectionNames() const;
  // PostScript names of the fonts of a collection; nothing for an unknown name.
  std::optional<std::vector<std::string>> fontNamesInCollection(const std::string &name) const;
  // The names of every installed font (the font manager's availableFonts).
  std::vector<std::string> availableFonts() const;
  // Tests (and the user's collections) add, rename and hide collections.
  void setCollection(const std::string &name, std::vector<std::string> fonts);
  void removeCollection(const std::string &name);
  // Changes told to the observers of kGWFontCollectionDidChangeNotification (object: the
  // collections), the last one readable as lastChange().
  struct Change {
    std::string action;  // "Renamed", "Hidden", "Shown"
    std::string name, oldName;
  };
  void renameCollection(const std::string &oldName, const std::string &newName);
  void hideCollection(const std::string &name);
  void showCollection(const std::string &name, std::vector<std::string> fonts);
  const Change &lastChange() const { return m_lastChange; }
  void setAvailableFonts(std::optional<std::vector<std::string>> fonts) { m_available = std::move(fonts); }

 private:
  void post(Change change);
  std::vector<std::pair<std::string, std::vector<std::string>>> m_collections;
  std::optional<std::vector<std::string>> m_available;
  Change m_lastChange;
};

inline constexpr const char *kGWFontCollectionDidChangeNotification = "NSFontCollectionDidChangeNotification";

// ---- variants

class GWVariationCell : public GWCharacterCell {
 public:
  GWVariationCell();
  static constexpr double fontNameHeight() { return 40.0; }
  ZvSize cellSizeForSize(ZvSize size) const override { return ZvSize{size.width, size.height + fontNameHeight()}; }
  using GWCharacterCell::drawInteriorWithFrame;
  void drawInteriorWithFrame(cairo_t *cr, const ZvRect &frame) override;
  void drawBackgroundWithFrame(cairo_t *cr, const ZvRect &frame) override;
  void drawFontNameWithFrame(cairo_t *cr, const ZvRect &frame);
  // The name a font is listed and sorted by (its PostScript name).
  static std::string displayName(CTFontRef font);
};

class GWVariationInfo : public GWInfoController, public GWCharacterMatrixDataSource, public GWCharacterMatrixDelegate {
 public:
  explicit GWVariationInfo(const std::string &identifier);
  ~GWVariationInfo() override;
  static std::string nibFileName() { return "Variation"; }
  std::string classNibFileName() const override { return nibFileName(); }

  void didSelect() override;
  void willUnselect() override;
  void updateInformation() override;
  std::optional<GWCharacter> selectedCharacter() const override;

  int64_t numberOfRowsInCharacterMatrixView(GWCharacterMatrixView &view) override;
  int64_t numberOfColumnsInCharacterMatrixView(GWCharacterMatrixView &view) override;
  std::optional<GWCharacter> characterMatrixViewCharacterValue(GWCharacterMatrixView &view, int64_t row, int64_t column) override;
  void characterMatrixViewSelectionDidChange(const ZvNotification &n) override;

  const std::optional<GWCharacter> &character() const { return m_character; }
  void setCharacter(const std::optional<GWCharacter> &c);
  const std::vector<GWCharacter> &variations() const { return m_variations; }
  // One slice; the record holds "FontArray" (names) and maybe "Font" (where to start).
  void updateInformationTimer(const ZvPlistValue &record);
  void didEndUpdate();
  bool isUpdating() const { return m_timer != 0; }
  bool ignoreChangeSelection() const { return m_ignoreChangeSelection; }
  void setIgnoreChangeSelection(bool i) { m_ignoreChangeSelection = i; }
  void setupCollectionPopUp();
  // The change's action ("Renamed", "Hidden", "Shown"), the collection and its old name.
  void fontCollectionDidChange(const std::string &action, const std::string &name, const std::string &oldName);
  void changeCollection();

  GWCharacterMatrixView *matrixView() const { return m_matrixView.get(); }
  ZvPopUpButton *collectionPopUp() const { return m_collectionPopUp.get(); }
  void setOutlets(std::shared_ptr<GWCharacterMatrixView> grid, std::shared_ptr<ZvPopUpButton> popUp);
  // Tests make examining a font fail (the names for which the hook answers false raise).
  void setExamineHook(std::function<bool(const std::string &)> hook) { m_examineHook = std::move(hook); }

 protected:
  void viewDidLoad() override;

 private:
  void schedule(ZvPlistValue record);
  GlyphwellController *palette() const;
  std::vector<GWCharacter> m_variations;
  std::shared_ptr<GWCharacterMatrixView> m_matrixView;
  ZvRunLoop::Id m_timer = 0;
  std::optional<GWCharacter> m_character;
  std::shared_ptr<ZvPopUpButton> m_collectionPopUp;
  bool m_ignoreChangeSelection = false;
  bool m_observingCollections = false;
  std::function<bool(const std::string &)> m_examineHook;
  // A font that raised: the next slice starts behind it.
  std::string m_raisedFont;
};

// ---- detail

class GWDetailInfoView : public ZvView {
 public:
  using ZvView::ZvView;
  bool isFlipped() const override { return true; }
  bool needsPanelToBecomeKey() const override { return false; }
  const ZvRTFText &text() const { return m_text; }
  void setText(ZvRTFText text) {
    m_text = std::move(text);
    setNeedsDisplay();
  }
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;

 private:
  ZvRTFText m_text;
};

class GWDetailInfo : public GWInfoController {
 public:
  explicit GWDetailInfo(const std::string &identifier) : GWInfoController(identifier) {}
  static std::string nibFileName() { return "Detail"; }
  std::string classNibFileName() const override { return nibFileName(); }
  std::string localizeTable() const override { return "Detail"; }
  void updateInformation() override;
  std::optional<std::u16string> reconvertedYomiForCharacter(const std::optional<GWCharacter> &character);

  // The sixteen keys of the template's places, in order.
  static const std::vector<std::string> &keys();
  GWDetailInfoView *infoTextView() const { return m_infoTextView.get(); }
  void setInfoTextView(std::shared_ptr<GWDetailInfoView> v) { m_infoTextView = std::move(v); }
  // Where the template is read (the bundle's DetailInfo.rtf unless set); forgets the one read.
  static void setTemplatePath(std::optional<std::string> path);

 protected:
  void viewDidLoad() override;

 private:
  std::shared_ptr<GWDetailInfoView> m_infoTextView;
};

// ---- relations

class GWRelationInfo : public GWInfoController, public GWCharacterMatrixDataSource, public GWCharacterMatrixDelegate {
 public:
  explicit GWRelationInfo(const std::string &identifier) : GWInfoController(identifier) {}
  ~GWRelationInfo() override;
  static std::string nibFileName() { return "Relation"; }
  std::string classNibFileName() const override { return nibFileName(); }

  void updateInformation() override;
  std::optional<GWCharacter> selectedCharacter() const override;

  int64_t numberOfRowsInCharacterMatrixView(GWCharacterMatrixView &view) override;
  int64_t numberOfColumnsInCharacterMatrixView(GWCharacterMatrixView &view) override;
  std::optional<GWCharacter> characterMatrixViewCharacterValue(GWCharacterMatrixView &view, int64_t row, int64_t column) override;
  void characterMatrixViewSelectionDidChange(const ZvNotification &n) override;

  void addAlternatesForCharacter(const GWCharacter &character, CTFontRef referenceFont, bool useGSUB);
  void addUnicodeVariationsForCharacter(const GWCharacter &character);
  const std::vector<GWCharacter> &relations() const { return m_relations; }
  bool ignoreChangeSelection() const { return m_ignoreChangeSelection; }
  void setIgnoreChangeSelection(bool i) { m_ignoreChangeSelection = i; }
  GWCharacterMatrixView *matrixView() const { return m_matrixView.get(); }
  void setMatrixView(std::shared_ptr<GWCharacterMatrixView> v) { m_matrixView = std::move(v); }

 protected:
  void viewDidLoad() override;

 private:
  GlyphwellController *palette() const;
  void append(const GWCharacter &c);
  std::vector<GWCharacter> m_relations;
  bool m_ignoreChangeSelection = false;
  std::shared_ptr<GWCharacterMatrixView> m_matrixView;
};

#endif
