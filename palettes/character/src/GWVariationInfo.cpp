/*
 * Fills a grid with one character as drawn by each font of a chosen collection that can draw it,
 * and makes the cell picked there the palette's selection. An update first gathers font names into
 * a record, then a timer works through them in slices of about 0.1 s, each handing the rest to the
 * next. The hits collect in m_variations, which the grid reads through the data source methods.
 * The collections live in one shared object, and its change notifications keep the pop-up in step
 * and can start a new update.
 */
#include "GWCodeSearch.h"
#include "GWFontManager.h"
#include "GWInfoPanels.h"
#include "GlyphwellController.h"
#include "ZvCoreText.h"
#include "ZvLog.h"
#include "ZvUnicode.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>

namespace {

constexpr const char *kTag = "Glyphwell";
// This name stands for no stored list: fontNamesInCollection answers it with the fonts installed
// at that moment.
constexpr const char *kAllFonts = "com.apple.AllFonts";
// In the pop-up this name and the next are shown as the name of the user's language, not as a
// translated collection name.
constexpr const char *kUserFonts = "com.apple.UserFonts";
constexpr const char *kCollectionUser = "NSFontCollectionUser";
// 0.1 s as a single-precision value.
const auto kSlice = std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(0.1f) * 1e6));

// The language of the default locale, named in that language itself, as "français" for French. If
// ICU gives no name, the collection's own identifier is shown.
std::string LanguageDisplayName() {
  icu::Locale locale = icu::Locale::getDefault();
  icu::UnicodeString name;
  locale.getDisplayLanguage(locale, name);
  std::string out;
  name.toUTF8String(out);
  return out.empty() ? std::string(kCollectionUser) : out;
}

}  // namespace

// ---- collections

GWFontCollections &GWFontCollections::shared() {
  static GWFontCollections c;
  return c;
}

std::vector<std::string> GWFontCollections::allFontCollectionNames() const {
  // The entry for all fonts comes first and is present even when no collection is stored.
  // setupCollectionPopUp and fontCollectionDidChange fall back to item 0 and so land on it.
  std::vector<std::string> names{kAllFonts};
  for (const auto &[name, fonts] : m_collections) names.push_back(name);
  return names;
}

// nullopt means that there is no such collection, while an empty list is a collection without
// fonts.
std::optional<std::vector<std::string>> GWFontCollections::fontNamesInCollection(const std::string &name) const {
  if (name == kAllFonts) return availableFonts();
  for (const auto &[n, fonts] : m_collections)
    if (n == name) return fonts;
  return std::nullopt;
}

// A list held in m_available takes the place of the fontconfig query. Otherwise the names pass
// through a set, so they come out sorted and without duplicates. Faces without a PostScript name
// are left out, as there would be nothing to look them up by.
std::vector<std::string> GWFontCollections::availableFonts() const {
  if (m_available) return *m_available;
  std::set<std::string> names;
  // An empty pattern matches every font, and the object set limits what is returned to the
  // PostScript name.
  FcPattern *pattern = FcPatternCreate();
  FcObjectSet *os = FcObjectSetBuild(FC_POSTSCRIPT_NAME, nullptr);
  FcFontSet *set = FcFontList(nullptr, pattern, os);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8 *ps = nullptr;
    // The string belongs to the font set, so it is copied into names before the set is destroyed.
    if (FcPatternGetString(set->fonts[i], FC_POSTSCRIPT_NAME, 0, &ps) == FcResultMatch && ps)
      names.insert(reinterpret_cast<const char *>(ps));
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pattern);
  return std::vector<std::string>(names.begin(), names.end());
}

// A known name gets its fonts replaced in place and keeps its position in the pop-up; a new name
// goes to the end. No notification is sent from here, that is left to showCollection.
void GWFontCollections::setCollection(const std::string &name, std::vector<std::string> fonts) {
  for (auto &entry : m_collections)
    if (entry.first == name) {
      entry.second = std::move(fonts);
      return;
    }
  m_collections.emplace_back(name, std::move(fonts));
}

void GWFontCollections::removeCollection(const std::string &name) {
  m_collections.erase(std::remove_if(m_collections.begin(), m_collections.end(), [&](const auto &e) { return e.first == name; }),
                      m_collections.end());
}

void GWFontCollections::post(Change change) {
  // Stored before the notification goes out, because observers get no details with it and read
  // them through lastChange().
  m_lastChange = std::move(change);
  ZvNotificationCenter::defaultCenter().post(kGWFontCollectionDidChangeNotification, this);
}

// The entry keeps its place and its fonts. An unknown old name changes nothing and sends nothing,
// unlike hideCollection, which reports the name whether or not it was there.
void GWFontCollections::renameCollection(const std::string &oldName, const std::string &newName) {
  for (auto &entry : m_collections)
    if (entry.first == oldName) {
      entry.first = newName;
      post({"Renamed", newName, oldName});
      return;
    }
}

void GWFontCollections::hideCollection(const std::string &name) {
  removeCollection(name);
  post({"Hidden", name, std::string()});
}

void GWFontCollections::showCollection(const std::string &name, std::vector<std::string> fonts) {
  setCollection(name, std::move(fonts));
  post({"Shown", name, std::string()});
}

namespace {

// Whether the font draws every character of the text that has a glyph of its own (variation
// selectors, joiners and tags only choose among glyphs): a font that maps one to a blank
// glyph would show an empty box.
bool Inks(CTFontRef font, const std::u16string &text) {
  // The index moves inside the body, by one unit or by two for a surrogate pair. Empty text
  // passes.
  for (size_t i = 0; i < text.size();) {
    uint32_t c = text[i++];
    if (ZvIsHighSurrogate(c) && i < text.size() && ZvIsLowSurrogate(text[i])) c = ZvSurrogatePair(c, text[i++]);
    // For U+845B followed by U+E0100, only U+845B is tested; the font may well have no picture for
    // the selector.
    const bool chooses = (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || c == 0x200C || c == 0x200D ||
                         (c >= 0xE0020 && c <= 0xE007F);
    if (!chooses && !ZvCTFontInksCharacter(font, c)) return false;
  }
  return true;
}

}  // namespace

// ---- cell

GWVariationCell::GWVariationCell() {
  setFontSizeFactor(static_cast<double>(0.8f));
  setUsesFontFallback(false);
}

// The same name is used for sorting, for the test for invisible fonts and for the label in the
// cell, so the order on screen agrees with the labels.
std::string GWVariationCell::displayName(CTFontRef font) { return font ? GWFontManager::postScriptName(font) : std::string(); }

void GWVariationCell::drawBackgroundWithFrame(cairo_t *cr, const ZvRect &frame) {
  // Only a highlighted cell paints a background, so a plain cell leaves what lies beneath it
  // visible.
  if (!drawsBackground() || !isHighlighted() || frame.isEmpty()) return;
  ZvColor c = highlightColorWithFrame();
  cairo_save(cr);
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
  cairo_rectangle(cr, frame.minX(), frame.minY(), frame.width(), frame.height());
  cairo_fill(cr);
  cairo_restore(cr);
}

void GWVariationCell::drawInteriorWithFrame(cairo_t *cr, const ZvRect &frame) {
  drawBackgroundWithFrame(cr, frame);
  // The name takes a strip at the bottom and the glyph what is left. With a name height of 24, a
  // frame 80 high is split into 56 and 24; one only 20 high leaves 0 for the glyph and 20 for the
  // name.
  double glyphHeight = std::max(0.0, frame.height() - fontNameHeight());
  drawCharacterWithFrame(cr, ZvRect(frame.minX(), frame.minY(), frame.width(), glyphHeight));
  drawFontNameWithFrame(cr, ZvRect(frame.minX(), frame.minY() + glyphHeight, frame.width(), frame.height() - glyphHeight));
}

void GWVariationCell::drawFontNameWithFrame(cairo_t *cr, const ZvRect &frame) {
  const GWCharacter *c = character();
  if (!c || frame.isEmpty()) return;
  std::string name = displayName(c->font().get());
  // White is used only on the strong selection colour. On any other highlight the normal text
  // colour stays.
  bool white = isHighlighted() && highlightColorWithFrame() == alternateSelectedControlColor();
  ZvColor color = white ? ZvColor::white(1) : textColor();
  cairo_save(cr);
  PangoLayout *layout = pango_cairo_create_layout(cr);
  PangoFontDescription *d = pango_font_description_from_string("Sans");
  pango_font_description_set_absolute_size(d, ZvFont::smallSystemFontSize() * PANGO_SCALE);
  pango_layout_set_font_description(layout, d);
  pango_layout_set_text(layout, name.c_str(), static_cast<int>(name.size()));
  // Two lines at most, broken between words (a PostScript name breaks after its hyphen),
  // and a name longer than that ends with an ellipsis: never a word cut in two.
  pango_layout_set_width(layout, static_cast<int>(frame.width() * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  // A negative height is read by pango as a number of lines, not as a length. The ellipsis depends
  // on this and on the width set above.
  pango_layout_set_height(layout, -2);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  cairo_rectangle(cr, frame.minX(), frame.minY(), frame.width(), frame.height());
  // The clip keeps a name that is taller than its strip out of the cells nearby; cairo_restore at
  // the end lifts it again.
  cairo_clip(cr);
  cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
  cairo_move_to(cr, frame.minX(), frame.minY());
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(d);
  g_object_unref(layout);
  cairo_restore(cr);
}

// ---- panel

GWVariationInfo::GWVariationInfo(const std::string &identifier) : GWInfoController(identifier) {}

// The grid is shared and may outlive the panel. The timer, the data source, the delegate, the
// double action and the observer all lead back to this object, so each is detached before it goes
// away.
GWVariationInfo::~GWVariationInfo() {
  if (m_timer) ZvRunLoop::main().removeTimer(m_timer);
  if (m_matrixView) {
    m_matrixView->setDataSource(nullptr);
    m_matrixView->setDelegate(nullptr);
    m_matrixView->setDoubleAction(nullptr);
  }
  ZvNotificationCenter::defaultCenter().removeObserver(this);
}

// Found through the grid's place in the view tree, not stored, so callers check for null each
// time.
GlyphwellController *GWVariationInfo::palette() const { return GWGlyphwellControllerForView(m_matrixView.get()); }

// Has to run before viewDidLoad, which connects the grid and the pop-up and gives up at once when
// there is no grid.
void GWVariationInfo::setOutlets(std::shared_ptr<GWCharacterMatrixView> grid, std::shared_ptr<GWPopUpButton> popUp) {
  m_matrixView = std::move(grid);
  m_collectionPopUp = std::move(popUp);
}

void GWVariationInfo::viewDidLoad() {
  GWInfoController::viewDidLoad();
  if (!m_matrixView) return;
  m_matrixView->setFloatsGroupRows(true);
  m_matrixView->setDataSource(this);
  m_matrixView->setDelegate(this);
  m_matrixView->setCharacterCell(std::make_unique<GWVariationCell>());
  GWVariationInfo *self = this;
  m_matrixView->setDoubleAction([self](GWCharacterMatrixView *) {
    if (GlyphwellController *c = self->palette()) c->send();
  });
  if (m_collectionPopUp) m_collectionPopUp->setAction([this] { changeCollection(); });
}

std::optional<GWCharacter> GWVariationInfo::selectedCharacter() const {
  return m_matrixView ? m_matrixView->selectedCharacter() : std::nullopt;
}

// A character marked as having an arbitrary font is built anew with its own font and false, the
// same call that makes the entries of m_variations, since didEndUpdate compares the two.
void GWVariationInfo::setCharacter(const std::optional<GWCharacter> &c) {
  if (c && c->isArbitrarilyFont()) m_character = c->characterByReplacingFont(c->font().get(), false);
  else m_character = c;
}

int64_t GWVariationInfo::numberOfColumnsInCharacterMatrixView(GWCharacterMatrixView &view) {
  if (&view != m_matrixView.get()) return 0;
  // Cells are 64 wide and only whole ones count: a width of 330 gives 5 columns, and one below 64
  // gives none. A different view also gets 0, which makes the two methods below answer with
  // nothing.
  return static_cast<int64_t>(view.frame().width() / 64.0);
}

int64_t GWVariationInfo::numberOfRowsInCharacterMatrixView(GWCharacterMatrixView &view) {
  int64_t columns = numberOfColumnsInCharacterMatrixView(view);
  if (columns <= 0) return 0;
  // Rounds up, so a partly filled last row counts: 13 characters in 5 columns need 3 rows.
  return (static_cast<int64_t>(m_variations.size()) + columns - 1) / columns;
}

std::optional<GWCharacter> GWVariationInfo::characterMatrixViewCharacterValue(GWCharacterMatrixView &view, int64_t row, int64_t column) {
  int64_t columns = numberOfColumnsInCharacterMatrixView(view);
  if (columns <= 0 || row < 0 || column < 0 || column >= columns) return std::nullopt;
  // Cells are filled row by row. With 5 columns, row 2 and column 3 give index 13, which for 13
  // characters is one past the end, so that cell stays empty.
  int64_t i = row * columns + column;
  if (i >= static_cast<int64_t>(m_variations.size())) return std::nullopt;
  return m_variations[static_cast<size_t>(i)];
}

void GWVariationInfo::characterMatrixViewSelectionDidChange(const ZvNotification &n) {
  if (!m_matrixView || n.object != m_matrixView.get() || m_ignoreChangeSelection) return;
  std::optional<GWCharacter> c = m_matrixView->selectedCharacter();
  // The palette is told while updates are marked as suppressed. An update at this moment would
  // empty the very grid in which the selection was made.
  setSuppressUpdateInformation(true);
  // If slices are still running, they go on from this character, and didEndUpdate looks for it at
  // the end.
  m_character = c;
  if (GlyphwellController *p = palette()) p->setSelectedCharacter(c);
  setSuppressUpdateInformation(false);
}

void GWVariationInfo::schedule(ZvPlistValue record) {
  m_timer = ZvRunLoop::main().addTimer(std::chrono::duration_cast<std::chrono::milliseconds>(kSlice), std::chrono::milliseconds(0),
                                       [this, record] {
                                         // Cleared before the slice runs, because the slice may
                                         // store a new timer here through schedule. Clearing it
                                         // afterwards would lose that timer, and nothing could
                                         // cancel it.
                                         m_timer = 0;
                                         updateInformationTimer(record);
                                       });
}

// Starts over: the pending slice is cancelled, the grid emptied, the character taken from the
// palette and the fonts of the chosen collection gathered. No font is tested here; that is left to
// the slices, so the panel reacts at once even with many fonts.
void GWVariationInfo::updateInformation() {
  GWInfoController::updateInformation();
  GlyphwellController *p = palette();
  if (!p) return;
  if (m_timer) {
    // Has to come before the list is cleared, or a slice of the earlier update could add its fonts
    // to the new result.
    ZvRunLoop::main().removeTimer(m_timer);
    m_timer = 0;
  }
  m_raisedFont.clear();
  if (m_matrixView) m_matrixView->deselectAll();
  // Emptied before reloadData, which makes the grid ask for its rows again.
  m_variations.clear();
  if (m_matrixView) m_matrixView->reloadData();
  m_ignoreChangeSelection = false;
  setCharacter(p->currentCharacter());
  // Without a character the grid stays empty and no timer is started.
  if (!m_character) return;
  ZvPlistValue record = ZvPlistValue::dictionary();
  try {
    std::vector<std::string> names;
    if (m_collectionPopUp && m_collectionPopUp->selectedItem()) {
      // A collection that has gone in the meantime gives an empty list here, not all fonts.
      names = GWFontCollections::shared().fontNamesInCollection(m_collectionPopUp->selectedItem()->representedObject).value_or(names);
    } else {
      names = GWFontCollections::shared().availableFonts();
    }
    std::vector<std::pair<std::string, std::string>> fonts;  // display name, PostScript name
    std::set<std::string> seen;
    for (const std::string &name : names) {
      GWFont font = GWFontManager::fontWithName(name, GWFontManager::systemFontSize());
      if (!font) continue;
      std::string ps = GWFontManager::postScriptName(font.get());
      // Two names can lead to the same font, so the name the font itself reports decides whether
      // it has been seen. The slices rely on this: they find their place again by searching for a
      // name, which must occur once.
      if (!seen.insert(ps).second) continue;
      fonts.emplace_back(GWVariationCell::displayName(font.get()), ps);
    }
    if (!fonts.empty()) {
      std::stable_sort(fonts.begin(), fonts.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
      ZvPlistValue::Array list;
      for (const auto &f : fonts) list.push_back(ZvPlistValue::string(f.second));
      record.set("FontArray", ZvPlistValue::array(std::move(list)));
    }
  } catch (const std::exception &e) {
    // The update carries on after a failure. The record then has no font list, and the first slice
    // ends the update in the normal way.
    ZvLog(ZvLogError, kTag, "gathering fonts failed: %s", e.what());
  }
  schedule(record);
}

// Examines fonts from the one named under "Font", or from the first if that is missing, until time
// runs out. With fonts A, B and C, a slice that gets through A and B has next at 2 and schedules a
// record that names C; the following slice starts at index 2 and finishes.
void GWVariationInfo::updateInformationTimer(const ZvPlistValue &record) {
  std::vector<std::string> fonts;
  if (const ZvPlistValue *a = record.get("FontArray"); a && a->arrayValue())
    for (const ZvPlistValue &v : *a->arrayValue())
      if (v.stringValue()) fonts.push_back(*v.stringValue());
  size_t start = 0;
  if (const ZvPlistValue *f = record.get("Font"); f && f->stringValue()) {
    auto it = std::find(fonts.begin(), fonts.end(), *f->stringValue());
    if (it != fonts.end()) start = static_cast<size_t>(it - fonts.begin());
  }
  bool finished = start >= fonts.size();
  bool appended = false;
  size_t next = start;
  if (!finished && m_character) {
    // The time is compared only after a font has been examined, so each slice moves on by at least
    // one, however slow that font is.
    auto until = ZvRunLoop::main().now() + kSlice;
    for (size_t i = start; i < fonts.size(); ++i) {
      // Set before anything can throw, so a font that fails is not tried again for ever.
      next = i + 1;
      try {
        if (m_examineHook && !m_examineHook(fonts[i])) throw std::runtime_error("font cannot be examined");
        GWFont font = GWFontManager::fontWithName(fonts[i], GWFontManager::systemFontSize());
        if (font && !GWFontManager::isInvisibleFontName(GWVariationCell::displayName(font.get()))) {
          // Keeps a font only if the character can be rebuilt in it, can be drawn and leaves ink
          // for each of its visible characters. The last test rejects fonts that map a character
          // to a blank glyph.
          std::optional<GWCharacter> c = m_character->characterByReplacingFont(font.get(), false);
          if (c && c->canDraw(false) && Inks(font.get(), c->string())) {
            m_variations.push_back(*c);
            appended = true;
          }
        }
      } catch (const std::exception &e) {
        // The font counts as examined: the next slice starts behind it.
        ZvLog(ZvLogError, kTag, "examining %s failed: %s", fonts[i].c_str(), e.what());
        // Ends this slice, not the update: the fonts behind the failed one are left to the next
        // slice.
        break;
      }
      if (next >= fonts.size() || ZvRunLoop::main().now() >= until) break;
    }
    finished = next >= fonts.size();
  }
  // Told once for a whole slice, not for each font, so the grid grows in steps.
  if (appended && m_matrixView) m_matrixView->noteNumberOfCharactersIsChanged();
  if (finished) {
    didEndUpdate();
    return;
  }
  ZvPlistValue again = ZvPlistValue::dictionary();
  if (const ZvPlistValue *a = record.get("FontArray")) again.set("FontArray", *a);
  // next is below fonts.size() here, since the finished case has already returned.
  again.set("Font", ZvPlistValue::string(fonts[next]));
  schedule(again);
}

// Selects the first entry equal to the current character and scrolls to it. If its font is not in
// the collection or did not pass the tests, nothing is selected and the grid stays as filled.
void GWVariationInfo::didEndUpdate() {
  if (m_matrixView && m_character) {
    for (const GWCharacter &v : m_variations)
      if (v.isEqual(*m_character)) {
        m_matrixView->reloadData();
        m_matrixView->selectCharacter(v);
        m_matrixView->scrollSelectionToVisible();
        break;
      }
  }
  m_ignoreChangeSelection = false;
}

// Builds the menu again from the shared collections and tries to keep the choice. It is remembered
// by name, because positions shift when collections come and go.
void GWVariationInfo::setupCollectionPopUp() {
  if (!m_collectionPopUp) return;
  const GWPopUpButton::Item *selected = m_collectionPopUp->selectedItem();
  // The name is copied, since selected points to an item that removeAllItems is about to destroy.
  std::optional<std::string> remembered = selected ? std::optional<std::string>(selected->representedObject) : std::nullopt;
  m_collectionPopUp->removeAllItems();
  bool reselected = false;
  int64_t tag = 0;
  for (const std::string &name : GWFontCollections::shared().allFontCollectionNames()) {
    std::string title = name == kUserFonts || name == kCollectionUser ? LanguageDisplayName() : localizedStringForKey(name, name, "");
    m_collectionPopUp->addItem({tag++, title, false, name});
    if (remembered && *remembered == name) {
      m_collectionPopUp->selectItemAtIndex(static_cast<int64_t>(m_collectionPopUp->items().size()) - 1);
      reselected = true;
    }
  }
  // The remembered collection is gone, or none was chosen yet. The first item takes over, and the
  // update is only marked as needed, for the caller or the base class to carry out.
  if (!reselected) {
    if (!m_collectionPopUp->items().empty()) m_collectionPopUp->selectItemAtIndex(0);
    setNeedsUpdate(true);
  }
}

// Brings the pop-up in line with one change, and updates the grid only if the chosen collection
// was affected.
void GWVariationInfo::fontCollectionDidChange(const std::string &action, const std::string &name, const std::string &oldName) {
  if (!m_collectionPopUp) return;
  bool marked = false;
  auto &items = m_collectionPopUp->items();
  // The old item is given its new name first. setupCollectionPopUp looks for the remembered name,
  // and under the old one it would find nothing and switch to the first item.
  if (action == "Renamed" && !oldName.empty()) {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].representedObject == oldName) {
        items[i].title = localizedStringForKey(name, name, "");
        items[i].representedObject = name;
        if (static_cast<int64_t>(i) == m_collectionPopUp->indexOfSelectedItem()) marked = true;
        break;
      }
    setupCollectionPopUp();
  } else if (action == "Hidden") {
    // Runs backwards, so removing an item does not shift those still to be visited.
    for (size_t i = items.size(); i-- > 0;)
      if (items[i].representedObject == name) {
        // Read before the removal, after which the selected index may mean another item.
        bool wasSelected = static_cast<int64_t>(i) == m_collectionPopUp->indexOfSelectedItem();
        m_collectionPopUp->removeItemAtIndex(static_cast<int64_t>(i));
        if (wasSelected) {
          m_collectionPopUp->selectItemAtIndex(0);
          marked = true;
        }
      }
  } else if (action == "Shown") {
    setupCollectionPopUp();
  }
  if (marked) setNeedsUpdate(true);
  // A panel that is not selected, or whose updates are suppressed, keeps the mark and does no work
  // now.
  if (needsUpdate() && isSelected() && !suppressUpdateInformation()) updateInformation();
}

void GWVariationInfo::changeCollection() {
  if (suppressUpdateInformation()) setNeedsUpdate(true);
  else updateInformation();
}

void GWVariationInfo::didSelect() {
  // Filled before the base class has its turn, so an update started there finds a selected
  // collection.
  setupCollectionPopUp();
  GWInfoController::didSelect();
  // The flag keeps a second call without willUnselect between from adding another observer, which
  // would handle each change twice.
  if (!m_observingCollections) {
    m_observingCollections = true;
    ZvNotificationCenter::defaultCenter().addObserver(this, kGWFontCollectionDidChangeNotification, nullptr,
                                                      [this](const ZvNotification &) {
                                                        const GWFontCollections::Change &c = GWFontCollections::shared().lastChange();
                                                        fontCollectionDidChange(c.action, c.name, c.oldName);
                                                      });
  }
  // A collection of this name, persistent or of this computer, is only reported.
  for (int visibility = 0; visibility < 2; ++visibility)
    if (GWFontCollections::shared().fontNamesInCollection("jp.pellavorni.Zorivane2.Glyphwell.variation.current"))
      ZvLog(ZvLogInfo, kTag, "dummy collection is found.");
}

// Stops listening and cancels what is pending, so a panel out of view does no work in the
// background.
void GWVariationInfo::willUnselect() {
  if (m_observingCollections) ZvNotificationCenter::defaultCenter().removeObserver(this, kGWFontCollectionDidChangeNotification);
  m_observingCollections = false;
  // A timer still waiting means that the list is incomplete, so the part gathered so far is thrown
  // away. A finished list has no timer and is kept.
  if (m_timer) {
    ZvRunLoop::main().removeTimer(m_timer);
    m_timer = 0;
    m_variations.clear();
    if (m_matrixView) m_matrixView->reloadData();
  }
  GWInfoController::willUnselect();
}
