#include "GWComplexSearch.h"

#include "GWFontManager.h"
#include "GWTankanDictionary.h"
#include "GlyphwellController.h"
#include "VoCharClass.h"

namespace {

bool IsKanaText(const std::u16string &text) {
  for (char16_t u : text)
    if (!VoIsZenHira(u) && !VoIsZenKata(u) && !VoIsHanKata(u)) return false;
  return true;
}

std::string FirstUnits(const std::string &utf8, size_t units) {
  std::u16string u = ZvPlistUTF16(utf8);
  if (u.size() > units) u.resize(units);
  return ZvPlistUTF8(u);
}

}  // namespace

GWComplexSearch::GWComplexSearch(const std::string &identifier, GWTankanDictionary *dictionary)
    : GWSearchController(identifier),
      m_dictionary(dictionary),
      m_yomiText1(std::make_shared<GWTextField>()),
      m_yomiText2(std::make_shared<GWTextField>()),
      m_radicalSource(std::make_unique<GWRadicalSource>(dictionary)),
      m_radicalTable(std::make_shared<GWTableView>()) {
  for (auto &b : m_radicalButtons) {
    b = std::make_shared<GWRadicalSlotButton>();
    GWRadicalSlotButton *slot = b.get();
    b->setAction([this, slot] { showRadical(*slot); });
  }
  m_results.reserve(256);
  m_radicalSource->setTableView(m_radicalTable);
}

GWComplexSearch::~GWComplexSearch() = default;

void GWComplexSearch::registerClass() {
  GWPanelClasses::shared().addSearch<GWComplexSearch>("GWComplexSearchController");
  GWViewBuilders::shared().add(nibFileName(), [](void *owner) {
    auto *panel = static_cast<GWComplexSearch *>(owner);
    auto view = std::make_shared<ZvView>(ZvRect(0, 0, 400, 240));
    auto grid = std::make_shared<GWCharacterMatrixView>(ZvRect(160, 0, 240, 240));
    view->addSubview(grid);
    panel->setView(view);
    panel->setResultMatrixView(grid);
    return true;
  });
}

void GWComplexSearch::viewDidLoad() {
  GWSearchController::viewDidLoad();
  m_radicalSource->setup();
}

std::optional<std::vector<std::u16string>> GWComplexSearch::searchWithAttributes(const ZvPlistValue &attributes) {
  GWTankanDictionary &d = m_dictionary ? *m_dictionary : GWTankanDictionary::sharedDictionary();
  if (!d.dicHandle()) return std::nullopt;
  return d.searchWithAttributes(attributes);
}

void GWComplexSearch::clearResults() {
  if (m_results.empty()) return;
  m_results.clear();
  if (m_resultMatrixView) m_resultMatrixView->noteNumberOfCharactersIsChanged();
}

void GWComplexSearch::addResultCharacter(const std::u16string &c) {
  m_results.push_back(c);
  if (m_resultMatrixView) m_resultMatrixView->noteNumberOfCharactersIsChanged();
}

std::optional<GWCharacter> GWComplexSearch::characterMatrixViewCharacterValue(GWCharacterMatrixView &, int64_t row, int64_t column) {
  if (row < 0 || column < 0 || column >= 8) return std::nullopt;
  size_t i = static_cast<size_t>(row * 8 + column);
  if (i >= m_results.size()) return std::nullopt;
  return GWCharacter::characterWithString(m_results[i], GWFontManager::defaultFont().get(), true);
}

ZvPlistValue GWComplexSearch::queryAttributes() const {
  ZvPlistValue q = ZvPlistValue::dictionary();
  ZvPlistValue::Array yomis;
  for (const auto &f : {m_yomiText1, m_yomiText2})
    if (!f->stringValue().empty()) yomis.push_back(ZvPlistValue::string(FirstUnits(f->stringValue(), 15)));
  q.set(kGWTankanYomisKey, ZvPlistValue::array(std::move(yomis)));
  if (int from = m_strokePopUpFrom.indexOfSelectedItem()) q.set(kGWTankanMinStrokeKey, ZvPlistValue::integer(from));
  if (int to = m_strokePopUpTo.indexOfSelectedItem()) q.set(kGWTankanMaxStrokeKey, ZvPlistValue::integer(to));
  ZvPlistValue::Array radicals;
  for (const auto &b : m_radicalButtons)
    if (b->tag() != 0) radicals.push_back(ZvPlistValue::integer(b->tag()));
  q.set(kGWTankanRadicalsKey, ZvPlistValue::array(std::move(radicals)));
  return q;
}

void GWComplexSearch::search() {
  if (m_resultMatrixView) m_resultMatrixView->deselectAll();
  clearResults();
  if (auto found = searchWithAttributes(queryAttributes())) m_results = std::move(*found);
  if (m_resultMatrixView) {
    m_resultMatrixView->reloadData();
    m_resultMatrixView->selectFirstCharacter();
  }
  if (GlyphwellController *c = glyphwellController()) {
    c->setCurrentCharacter(m_resultMatrixView ? m_resultMatrixView->selectedCharacter() : std::nullopt);
    c->updateSelectedCharacter();
    c->updateInformation();
  }
}

void GWComplexSearch::clear() {
  m_yomiText1->setStringValue(std::string());
  m_yomiText2->setStringValue(std::string());
  m_strokePopUpFrom.selectItemAtIndex(0);
  m_strokePopUpTo.selectItemAtIndex(0);
  for (auto &b : m_radicalButtons) {
    b->setTitle(std::string());
    b->setTag(0);
  }
}

void GWComplexSearch::showRadical(GWRadicalSlotButton &slot) {
  if (!slot.isEmptySlot()) {
    slot.setTitle(std::string());
    slot.setTag(0);
    return;
  }
  if (m_sheetContext) return;  // one sheet at a time
  m_radicalTable->selectFirstRow();
  m_radicalSource->noteSelection();
  m_sheetContext = &slot;
}

void GWComplexSearch::doubleAction(int64_t clickedRow) {
  if (clickedRow < 0 || !m_radicalSource->tableViewShouldSelectRow(clickedRow)) return;
  m_radicalTable->selectRowIndexes({clickedRow});
  if (m_radicalSource->selectedRadicalID() != 0) assignRadical();
}

void GWComplexSearch::radicalDidEnd(long returnCode) {
  GWRadicalSlotButton *slot = m_sheetContext;
  if (!slot) return;
  if (returnCode == 1) {
    const ZvPlistValue *r = m_radicalSource->selectedRadicalAttributes();
    const ZvPlistValue *face = r ? r->get("Face") : nullptr;
    int64_t id = 0;
    if (face && face->stringValue() && r->get("radicalID") && r->get("radicalID")->integerValue(&id)) {
      slot->setTitle(*face->stringValue());
      slot->setTag(static_cast<int>(id));
    } else {
      slot->setTitle(std::string());
      slot->setTag(0);
    }
  }
  m_sheetContext = nullptr;
  resignKeyWindow();
}

bool GWComplexSearch::searchString(const std::u16string &text) {
  if (text.empty()) return false;
  clearResults();
  clear();
  if (IsKanaText(text)) {
    m_yomiText1->setStringValue(ZvPlistUTF8(text));
  } else {
    m_radicalSource->setSupportsGroup(false);
    if (m_radicalSource->searchIdeographs(text)) {
      size_t slot = 0;
      for (const ZvPlistValue &r : m_radicalSource->filteredRadicals()) {
        if (slot >= m_radicalButtons.size()) break;
        if (!r.dictionaryValue()) continue;
        const ZvPlistValue *face = r.get("Face");
        int64_t id = 0;
        if (r.get("radicalID")) r.get("radicalID")->integerValue(&id);
        m_radicalButtons[slot]->setTitle(face && face->stringValue() ? *face->stringValue() : std::string());
        m_radicalButtons[slot]->setTag(static_cast<int>(id));
        ++slot;
      }
    }
    m_radicalSource->setSupportsGroup(true);
    m_radicalSource->searchString(std::u16string());
  }
  search();
  return !m_results.empty();
}
