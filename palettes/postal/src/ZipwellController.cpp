/*
 * Runs the postal palette: it turns a typed or dropped key into dictionary searches, lets the user
 * walk up and down the address tree, and sends the post code or the address to the input session.
 * Each new list goes through setAdrList(), which rebuilds the records and the selection;
 * updateStatus() then derives the texts and the possible actions from the selected record. A
 * search needs a mounted dictionary and tries to mount one if there is none. The controller also
 * watches the dictionary file, gives it up when asked to, and mounts it again later.
 */
#include "Zipwell.h"

#include "ZWPaletteUI.h"
#include "ZvQtBackend.h"

#include "VoCharClass.h"
#include "Votra/VoFileDefaults.h"
#include "ZvLog.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"

#include <algorithm>
#include <cstring>

namespace {

const char *kTag = "Zipwell";
// One bit for each prefecture, lowest bit first: index 10 is bit 2 of byte 1. With all bits set,
// nothing is filtered out.
const uint8_t kZWAllPrefectures[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Searching for the children of this code gives the top level of the tree.
const uint8_t kTopCode[8] = {};
// Marks records that come from a key search; lists reached by moving through the tree are read
// with mode 0.
constexpr uint16_t kSearchResult = 0x80;

// Points into the string itself, so it holds only while the string lives and is not changed.
const QELUniChar *W(const std::u16string &s) { return reinterpret_cast<const QELUniChar *>(s.c_str()); }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The search form of a key: half-width digits and "-" for postal codes, full-width kana
// and symbols for the rest (at most 256 units read, 255 written).
std::u16string Normalise(const std::u16string &key) {
  std::u16string out;
  size_t n = std::min<size_t>(key.size(), 256);
  for (size_t i = 0; i < n && out.size() < 255; ++i) {
    VoUniChar c = key[i];
    // A voicing mark joins the kana before it: カ and ゛ become ガ. Half-width kana were widened when
    // they were added, so ｶﾞ ends up the same. A mark that does not fit the kana is kept as a unit
    // of its own.
    if (!out.empty() && (c == 0x309B || c == 0xFF9E)) {
      VoUniChar v;
      if (VoConvertDakuon(out.back(), &v)) out.back() = v;
      else out += c;
    } else if (!out.empty() && c == 0xFF9F) {
      VoUniChar v;
      if (VoConvertHandakuon(out.back(), &v)) out.back() = v;
      else out += c;
    } else if (VoIsZenNumber(c) || c == 0x2212 || c == 0xFF0D) {
      // Brings the forms of a typed postal code together: １００－０００１ becomes 100-0001.
      out += VoIsZenNumber(c) ? VoConvertZenToHanEnglish(c) : u'-';
    } else if (c == u'-' || VoIsHanNumber(c)) {
      // Kept half-width here, before any of the widening branches below is tried.
      out += c;
    } else if ((c == 0x30FC || c == 0xFF70) && !out.empty() && IsDigit(out.back())) {
      // A long vowel mark counts as a hyphen only right after a digit: 100ー0001 becomes 100-0001,
      // while the mark in センター stays.
      out += u'-';
    } else if (VoIsHanKata(c)) {
      out += VoConvertHanKataToZenKata(c);
    } else if (VoIsHanEnglish(c)) {
      out += VoConvertHanToZenEnglish(c);
    } else if (VoIsHanBracket(c)) {
      out += VoConvertHanToZenBracket(c);
    } else if (VoIsHanDTPKigou(c)) {
      out += VoConvertHanToZenDTPKigou(c);
    } else if (VoIsHanJapaneseSymbol(c)) {
      out += VoConvertHanToZenJapaneseSymbol(c);
    } else {
      out += c;
    }
  }
  return out;
}

// For results needed only within a scope. A list that is to become the current one must stay a
// plain pointer, because setAdrList() takes it over.
struct List {
  XQVAdrList *list = nullptr;
  ~List() {
    if (list) QAdrList_Delete(list);
  }
  uint32_t size() const { return list ? QAdrList_GetNum(list) : 0; }
  XQVAdrCode *at(uint32_t n) const { return list ? QAdrList_GetNthCode(list, n) : nullptr; }
};

std::string U8(const QELUniChar *s) {
  std::u16string u;
  for (size_t i = 0; i < 256 && s[i]; ++i) u += static_cast<char16_t>(s[i]);
  return ZvPlistUTF8(u);
}

}  // namespace

ZipwellController::ZipwellController() = default;

// The flag is cleared first, so that work still waiting in the run loop leaves this object alone.
// The widgets go next, while the controller they refer to is still whole.
ZipwellController::~ZipwellController() {
  *m_alive = false;
  m_ui.reset();
  ZvFileCoordinator::removeFilePresenter(this);
  ZvNotificationCenter::defaultCenter().removeObserver(this);
  if (m_adrList) QAdrList_Delete(m_adrList);
  if (m_postDic) QPostDic_Delete(m_postDic);
}

std::string ZipwellController::standardPostalDictionary() {
  return VoFileDefaults::standardDataPath() + "/postal.dic";
}

bool ZipwellController::initWithWindow(std::unique_ptr<ZvWindow> window) {
  if (!VoInputPaletteController::initWithWindow(std::move(window))) return false;
  m_postDic = QPostDic_Create();
  return true;
}

// Builds the window in code, so the name passed in plays no part. The views made here hold the
// actions and the enabled states; the Qt widgets are laid over them later.
std::unique_ptr<ZvWindow> ZipwellController::windowFromNib(const std::string &) {
  auto w = std::make_unique<VoInputPaletteWindow>(ZvRect(0, 0, 480, 320), kZvWindowStyleTitled | kZvWindowStyleClosable);
  auto content = std::make_shared<ZvView>(ZvRect(0, 0, 480, 320));
  w->setContentView(content);
  m_searchField = std::make_shared<ZWSearchField>(ZvRect(72, 290, 300, 22));
  m_postCodeButton = std::make_shared<ZWButton>(ZvRect(8, 8, 100, 24));
  m_addressButton = std::make_shared<ZWButton>(ZvRect(116, 8, 100, 24));
  m_inputButton = std::make_shared<ZWButton>(ZvRect(224, 8, 100, 24));
  m_preferenceButton = std::make_shared<ZWButton>(ZvRect(372, 8, 100, 24));
  m_postCodeButton->action = [this] { sendPostCode(); };
  m_addressButton->action = [this] { sendAddress(); };
  m_inputButton->action = [this] { send(); };
  m_preferenceButton->action = [this] { preference(); };
  for (auto v : std::initializer_list<std::shared_ptr<ZvView>>{m_searchField, m_postCodeButton, m_addressButton,
                                                               m_inputButton, m_preferenceButton})
    content->addSubview(v);
  return w;
}

void ZipwellController::windowDidLoad() {
  VoInputPaletteController::windowDidLoad();
  // Stays empty when there is no Qt backend, which is why later uses of m_ui test it first.
  if (ZvQtBackend *backend = ZvQtBackend::current()) m_ui = std::make_unique<ZWPaletteUI>(*this, *backend);
  updateStatus();
  PostalPreferences::postalPreferences();
  ZvNotificationCenter::defaultCenter().addObserver(this, kVoPreferencesDidChangeNotification, nullptr,
                                                    [this](const ZvNotification &) { preferencesDidChange(); });
  // An empty key shows the top level, so the palette opens with a list to browse.
  if (mount(standardPostalDictionary())) search(std::u16string());
}

void ZipwellController::windowWillClose() { PostalPreferences::postalPreferences().close(); }

void ZipwellController::display() {
  // A dictionary that could not be mounted earlier gets another try each time the palette is
  // shown.
  if (!isValid()) {
    ZvLog(ZvLogInfo, kTag, "try mount on display");
    remount();
  }
  VoInputPaletteController::display();
}

// Takes a plain string or a dictionary with a string under "string". Any other value shows the top
// level instead of searching.
void ZipwellController::searchForKey(const ZvPlistValue &key) {
  const std::string *s = key.stringValue();
  if (!s && key.dictionaryValue() && key.get("string")) s = key.get("string")->stringValue();
  if (!s) {
    window();
    if (!isValid()) remount();
    if (!isValid()) {
      setAdrList(nullptr, kSearchResult);
      return;
    }
    showTopLevel(false);
    return;
  }
  search(ZvPlistUTF16(*s));
}

// Tries the kinds in the given order and stops at the first that has a hit, so the order is the
// priority. Empty results are deleted here. The caller owns the list it gets, and null means that
// no kind had a hit.
XQVAdrList *ZipwellController::searchKinds(const std::u16string &key, std::initializer_list<uint16_t> kinds) {
  for (uint16_t kind : kinds) {
    XQVAdrList *l = QPostDic_SearchW(m_postDic, kind, W(key));
    if (l && QAdrList_GetNum(l) > 0) {
      ZvLog(ZvLogInfo, kTag, "find by mode %d", kind);
      return l;
    }
    if (l) QAdrList_Delete(l);
  }
  return nullptr;
}

// The beep tells a search that found nothing from a plain request for the top level.
void ZipwellController::showTopLevel(bool beep) {
  XQVAdrList *l = QPostDic_SearchB(m_postDic, kQPostSearchChildren, kTopCode);
  if (beep) ZvApplication::shared().beep();
  setAdrList(l, 0);
}

void ZipwellController::search(const std::u16string &text) {
  window();
  if (!isValid()) remount();
  if (!isValid()) {
    // Without a dictionary the old records are dropped, so that none of them can be selected.
    setAdrList(nullptr, kSearchResult);
    return;
  }
  // An empty text leaves the last key and the search field as they are.
  if (text.empty()) {
    showTopLevel(false);
    return;
  }
  // The key is stored and shown as it was typed; just the local copy is normalised for the search.
  if (m_searchKey != text) m_searchKey = text;
  if (m_ui) m_ui->setSearchText(ZvPlistUTF8(m_searchKey));
  std::u16string key = Normalise(m_searchKey);

  uint8_t filter[6];
  // Starts with all prefectures on, so a missing or short list in the preferences leaves the rest
  // searchable. If entry 8 is off, bit 0 of byte 1 is cleared.
  std::memcpy(filter, kZWAllPrefectures, 6);
  const ZvPlistValue *v = PostalPreferences::postalPreferences().defaults().valueForKey("PostalPrefectures");
  if (const ZvPlistValue::Array *a = v ? v->arrayValue() : nullptr) {
    for (size_t j = 0; j < a->size() && j < 47; ++j) {
      double on = 0;
      (*a)[j].numberValue(&on);
      if (on != 0) filter[j / 8] |= uint8_t(1u << (j % 8));
      else filter[j / 8] &= uint8_t(~(1u << (j % 8)));
    }
  }
  QPostDic_SetPrefectures(m_postDic, filter);

  ZvLog(ZvLogInfo, kTag, "actual searchKey = %s", ZvPlistUTF8(key).c_str());
  XQVAdrList *found = searchKinds(key, {0x20, 0x10, 0x30});
  if (!found) {
    ZvLog(ZvLogInfo, kTag, "not found");
    // Trim a trailing block number of digits and hyphens.
    size_t end = key.size();
    size_t start = end;
    // 銀座1-2-3 is cut to 銀座. A key made up of digits and hyphens, such as 999-9999, becomes empty,
    // so it is not tried again and the top level is shown. A key that ends in a hyphen without a
    // digit before it is not cut here.
    if (end > 0 && (key[end - 1] != u'-' || (end > 1 && IsDigit(key[end - 2])))) {
      while (start > 0 && (IsDigit(key[start - 1]) || key[start - 1] == u'-')) --start;
    }
    if (start < end) {
      key.resize(start);
      if (!key.empty()) found = searchKinds(key, {0x20, 0x10});
    }
    // Then shorten the (trimmed) key unit by unit.
    while (!found && key.size() >= 2) {
      // Two units must be left before one is taken off, so the last try has a single unit: after
      // 銀座西 come 銀座 and then 銀. The prefecture filter still applies to these tries.
      key.pop_back();
      ZvLog(ZvLogInfo, kTag, "actual searchKey = %s", ZvPlistUTF8(key).c_str());
      found = searchKinds(key, {0x20, 0x10, 0x30});
    }
  }
  // The filter is a setting of the dictionary and not of one search. It is lifted before the
  // result is used, because moves through the tree and lookups by code run on the same dictionary.
  QPostDic_SetPrefectures(m_postDic, kZWAllPrefectures);
  if (found) setAdrList(found, kSearchResult);
  else showTopLevel(true);
}

// Takes over the list, which may be null, and deletes the one it replaces; passing the current
// list again keeps it. selectCode names the record to select, as back() does with the parent. If
// it is missing or not found, the first record is selected.
void ZipwellController::setAdrList(XQVAdrList *list, uint16_t mode, const uint8_t *selectCode) {
  if (m_adrList && m_adrList != list) QAdrList_Delete(m_adrList);
  m_adrList = list;
  m_mode = mode;
  m_records.clear();
  int select = -1;
  // The least width of the notation column. Eight units need 8 * 13 + 16 = 120 and stay at 128,
  // nine units give 133.
  double width = 128;
  uint32_t n = list ? QAdrList_GetNum(list) : 0;
  for (uint32_t i = 0; i < n; ++i) {
    std::unique_ptr<ZWAdrRecord> r = ZWAdrRecord::adrRecordWithAdrCode(QAdrList_GetNthCode(list, i), mode, m_postDic);
    // Nodes without data are left out, so a record's index can differ from its place in the list.
    // The selected row is therefore counted in m_records.
    if (!r) continue;
    // Width of the notation: a full-width unit is about 13 points at the table's font.
    width = std::max(width, static_cast<double>(ZvPlistUTF16(displayHyokiOfRecord(*r)).size()) * 13 + 16);
    if (select < 0 && selectCode && r->isMatchToCode(selectCode)) select = static_cast<int>(m_records.size());
    m_records.push_back(std::move(r));
  }
  m_hyokiWidth = width;
  if (select < 0 && !m_records.empty()) select = 0;
  m_selectedRow = select;
  // This fill still shows the texts of the previous selection. updateStatus() has to follow, as it
  // derives the new ones and refreshes the widgets again.
  if (m_ui) m_ui->reloadTable();
  updateStatus();
}

const ZWAdrRecord *ZipwellController::selectedRecord() const {
  if (m_selectedRow < 0 || static_cast<size_t>(m_selectedRow) >= m_records.size()) return nullptr;
  return m_records[m_selectedRow].get();
}

// A row outside the records becomes -1, which stands for no selection.
void ZipwellController::selectRow(int row) {
  m_selectedRow = row >= 0 && static_cast<size_t>(row) < m_records.size() ? row : -1;
  updateStatus();
}

// Derives all that depends on the selected record. The texts start out empty, so an address or
// code that cannot be read clears the old one and disables its button.
void ZipwellController::updateStatus() {
  const ZWAdrRecord *r = selectedRecord();
  std::string yomi, address, postCode;
  if (isValid() && r) {
    {
      List parent{QPostDic_SearchB(m_postDic, kQPostSearchParent, r->code())};
      m_canBack = parent.size() > 0;
    }
    m_canForward = !r->isAddressEnd();
    List own{QPostDic_SearchB(m_postDic, kQPostSearchCode, r->code())};
    QAdrData d;
    PostalPreferences &prefs = PostalPreferences::postalPreferences();
    // The data is read again by code with the mode from the preferences, since the record holds
    // what was read with the mode of its list. A changed preference thus reaches the address
    // without a new search.
    if (own.size() && own.at(0) && QPostDic_GetAdrData(m_postDic, prefs.pathMode(), own.at(0), &d) == 0) {
      yomi = U8(d.szYomi);
      std::u16string h;
      for (size_t i = 0; i < 256 && d.szHyouki[i]; ++i) h += static_cast<char16_t>(d.szHyouki[i]);
      // A bracketed note at the end is not part of the address: 大手町（ビルを除く） gives 大手町. The cut is
      // at the last opening bracket, and without one the address is left empty.
      if (!h.empty() && h.back() == u'）') {
        size_t open = h.rfind(u'（');
        h = open == std::u16string::npos ? std::u16string() : h.substr(0, open);
      }
      address = ZvPlistUTF8(h);
      // Without a code the text stays empty, and the post code cannot be sent.
      if (d.szPostCode_7[0]) {
        std::vector<std::string> digits;
        for (int i = 0; i < 7; ++i) digits.push_back(std::to_string(int(d.szPostCode_7[i]) - '0'));
        postCode = ZWFormat(prefs.postCodeFormat(), digits);
      }
    }
    // Counted from one for the reader: row 2 of 15 records shows as 3/15.
    m_indicator = std::to_string(m_selectedRow + 1) + "/" + std::to_string(m_records.size());
  } else {
    m_canBack = m_canForward = false;
    m_indicator = "-/-";
  }
  m_addressYomi = yomi;
  m_address = address;
  m_postCode = postCode;
  // The views are made together with the window, so they are tested before use.
  if (m_addressButton) m_addressButton->enabled = !address.empty();
  if (m_postCodeButton) m_postCodeButton->enabled = !postCode.empty();
  if (m_inputButton) m_inputButton->enabled = !address.empty() || !postCode.empty();
  if (m_ui) m_ui->refresh();
}

// The list stays, and just the texts made from it are built again. reloadRows() keeps the sort
// arrow, as the order of the records has not changed.
void ZipwellController::preferencesDidChange() {
  updateStatus();
  if (m_ui) m_ui->reloadRows();
}

std::string ZipwellController::columnText(const ZWAdrRecord &record, const std::string &column) const {
  if (column == "hyoki") return displayHyokiOfRecord(record);
  if (column == "yomi") return record.yomi();
  if (column == "postcode") return record.postCode();
  return std::string();
}

void ZipwellController::sortRecords(const std::string &column, bool ascending) {
  if (column != "hyoki" && column != "yomi" && column != "postcode") return;
  // The selection follows the record, not the row number. The pointer still fits after the sort,
  // which moves the owning pointers and not the records.
  const ZWAdrRecord *selected = selectedRecord();
  // Records with equal texts keep their order, so sorting by reading and then by post code leaves
  // equal codes in the order of their readings. The texts are compared as UTF-8 bytes.
  std::stable_sort(m_records.begin(), m_records.end(), [&](const auto &a, const auto &b) {
    std::string x = columnText(*a, column), y = columnText(*b, column);
    return ascending ? x < y : y < x;
  });
  m_selectedRow = -1;
  for (size_t i = 0; i < m_records.size(); ++i)
    if (m_records[i].get() == selected) m_selectedRow = static_cast<int>(i);
  // reloadTable() would clear the arrow that the user has just set.
  if (m_ui) m_ui->reloadRows();
  updateStatus();
}

void ZipwellController::navigate(int segment) {
  if (segment == 0) back();
  else if (segment == 1) forward();
}

// Answers from what updateStatus() left behind and does not ask the dictionary, so that method
// must run after each change of the selection.
bool ZipwellController::validateAction(const std::string &action, int segment) const {
  if (action == "navigate:") return segment == 0 ? m_canBack : segment == 1 ? m_canForward : false;
  if (action == "back:") return m_canBack;
  if (action == "forward:") return m_canForward;
  if (action == "send:") return selectedRecord() != nullptr;
  if (action == "sendPostCode:") return !m_postCode.empty();
  if (action == "sendAddress:") return !m_address.empty();
  return action == "search:" || action == "preference:" || action == "doubleAction:" ||
         respondsToCommand(action);
}

void ZipwellController::draggingEntered() { ZvLog(ZvLogInfo, kTag, "draggingEntered"); }

// A drop with text counts as accepted even if the search finds nothing.
bool ZipwellController::performDragOperation(const std::string *text) {
  if (!text) return false;
  searchForKey(ZvPlistValue::string(*text));
  return true;
}

// The numbers must match the order in which ZWPaletteUI embeds its buttons: post code, address,
// both, settings. The controller keeps ownership of the views.
ZvView *ZipwellController::buttonView(int index) const {
  switch (index) {
    case 0: return m_postCodeButton.get();
    case 1: return m_addressButton.get();
    case 2: return m_inputButton.get();
    case 3: return m_preferenceButton.get();
    default: return nullptr;
  }
}

// A 上川郡 in the old province 石狩国 is shown as 上川郡（石狩国）. setAdrList() measures this longer text, so
// the column has room for it.
std::string ZipwellController::displayHyokiOfRecord(const ZWAdrRecord &record) const {
  std::string old = record.oldKokumei(m_postDic);
  return old.empty() ? record.hyoki() : record.hyoki() + "（" + old + "）";
}

// Shows the children of the selected record. The current list is replaced only once there is a
// result with entries, so a step that leads nowhere beeps and changes nothing.
void ZipwellController::forward() {
  const ZWAdrRecord *r = selectedRecord();
  XQVAdrList *l = nullptr;
  if (!r) ZvLog(ZvLogInfo, kTag, "selection is NULL");
  else l = QPostDic_SearchB(m_postDic, kQPostSearchChildren, r->code());
  if (l && QAdrList_GetNum(l) == 0) {
    QAdrList_Delete(l);
    l = nullptr;
  }
  if (!l) {
    ZvLog(ZvLogInfo, kTag, "search error = %d", m_postDic ? static_cast<int>(QPostDic_GetStatus(m_postDic)) : -1);
    ZvApplication::shared().beep();
    return;
  }
  setAdrList(l, 0);
}

// Goes up one level by listing the children of the grandparent and selecting the parent among
// them, so the user sees where they came from. If any step fails, it beeps and leaves the current
// list as it is.
void ZipwellController::back() {
  const ZWAdrRecord *r = selectedRecord();
  if (!r || !isValid()) {
    ZvApplication::shared().beep();
    return;
  }
  std::unique_ptr<ZWAdrRecord> parent, grand;
  {
    List p{QPostDic_SearchB(m_postDic, kQPostSearchParent, r->code())};
    if (!p.size() || !(parent = ZWAdrRecord::adrRecordWithAdrCode(p.at(0), 0, m_postDic))) {
      ZvApplication::shared().beep();
      return;
    }
  }
  // Tells a parent without a parent of its own, whose level is the top one, from a grandparent
  // that could not be read, which ends the move.
  bool hasGrand = false;
  {
    List g{QPostDic_SearchB(m_postDic, kQPostSearchParent, parent->code())};
    if (g.size()) {
      hasGrand = true;
      if (!(grand = ZWAdrRecord::adrRecordWithAdrCode(g.at(0), 0, m_postDic))) {
        ZvApplication::shared().beep();
        return;
      }
    }
  }
  XQVAdrList *l = QPostDic_SearchB(m_postDic, kQPostSearchChildren, hasGrand ? grand->code() : kTopCode);
  if (!l || QAdrList_GetNum(l) == 0) {
    if (l) QAdrList_Delete(l);
    ZvApplication::shared().beep();
    return;
  }
  uint8_t code[8];
  std::memcpy(code, parent->code(), 8);
  setAdrList(l, 0, code);
}

// The output format needs both texts, so a single one goes without it and just gets the suffix.
// sendPostCode() and sendAddress() add no suffix.
void ZipwellController::send() {
  PostalPreferences &prefs = PostalPreferences::postalPreferences();
  std::string text;
  if (!m_postCode.empty() && !m_address.empty()) text = ZWFormat(prefs.outputFormat(), {m_postCode, m_address});
  else if (!m_postCode.empty()) text = m_postCode + prefs.suffixString();
  else if (!m_address.empty()) text = m_address + prefs.suffixString();
  else {
    ZvApplication::shared().beep();
    return;
  }
  sendString(text);
}

void ZipwellController::sendPostCode() { sendString(m_postCode); }
void ZipwellController::sendAddress() { sendString(m_address); }

void ZipwellController::sendString(const std::string &text) {
  ZWInputSession *session = ZWInputSession::current();
  if (!session) {
    ZvApplication::shared().beep();
    return;
  }
  // The palette may be the key window while its search field is in use, so it gives that up before
  // the text goes out. With no window loaded, or one of another type, the text is sent all the
  // same.
  if (auto *w = dynamic_cast<VoInputPaletteWindow *>(isWindowLoaded() ? window() : nullptr))
    if (w->isKeyWindow()) w->resignKeyWindow();
  session->inputText(text);
}

// Null stands for no date to show, because there is no valid dictionary or it gave none. Both
// mounting methods call this after a success, so the date belongs to the mounted file.
void ZipwellController::setSettingsVersion() {
  char date[64] = {};
  if (isValid() && QPostDic_GetSourceDate(m_postDic, date) == 0) {
    std::string v = date;
    PostalPreferences::postalPreferences().setVersion(&v);
  } else {
    PostalPreferences::postalPreferences().setVersion(nullptr);
  }
}

void ZipwellController::preference() {
  setSettingsVersion();
  PostalPreferences::postalPreferences().showByParent(window());
}

bool ZipwellController::respondsToCommand(const std::string &selector) const {
  return selector == "moveLeft:" || selector == "moveRight:" || selector == "moveUp:" || selector == "moveDown:" ||
         selector == "insertNewline:";
}

void ZipwellController::moveRow(int delta) {
  if (!selectedRecord()) return;
  int n = static_cast<int>(m_records.size());
  // Wraps around at both ends: with 5 records, up from row 0 gives (0 - 1 + 5) % 5 = 4. Adding n
  // keeps the sum from going below zero, where the remainder would be negative. n cannot be 0
  // here, because a record is selected.
  selectRow((m_selectedRow + delta + n) % n);
}

void ZipwellController::performCommand(const std::string &selector) {
  if (selector == "moveLeft:") back();
  else if (selector == "moveRight:") forward();
  else if (selector == "moveUp:") moveRow(-1);
  else if (selector == "moveDown:") moveRow(1);
  else if (selector == "insertNewline:") {
    // Return acts as a click on the button that sends both texts and obeys its enabled state.
    if (inputButtonEnabled()) m_inputButton->performClick();
    else ZvApplication::shared().beep();
  }
}

// ---- mounting

bool ZipwellController::mount(const std::string &path) {
  // For the first mount only. Once a path is known remount() is the one to use, and unmount() has
  // to clear the path before this works again.
  if (m_mounted || !m_dicURL.empty()) return false;
  // The result is read right after the call, so the callback has to have run by the time
  // coordinateReading() returns.
  ZvFileCoordinator().coordinateReading(path, [this](const std::string &file) {
    if (!m_postDic && !(m_postDic = QPostDic_Create())) return;
    if (QPostDic_MountB(m_postDic, file.c_str()) == 0) {
      m_mounted = true;
      m_dicURL = file;
      setSettingsVersion();
    }
  });
  if (m_mounted) ZvFileCoordinator::addFilePresenter(this);
  return m_mounted;
}

// The result tells whether the dictionary reported a clean unmount. The mounted flag and the
// handle are given up even if it did not.
bool ZipwellController::unmount() {
  bool result = false;
  if (m_mounted && !m_dicURL.empty()) {
    QELStatus s = QPostDic_Unmount(m_postDic);
    if (s != 0) ZvLog(ZvLogWarning, kTag, "unmont error = %d", static_cast<int>(s));
    else ZvLog(ZvLogInfo, kTag, "unmount ok ");
    result = s == 0;
    m_mounted = false;
    QPostDic_Delete(m_postDic);
    m_postDic = nullptr;
  } else if (m_mounted) {
    ZvLog(ZvLogWarning, kTag, "unexpectable status. mounted flag is on, but file URL is empty.");
    m_mounted = false;
  } else {
    ZvLog(ZvLogInfo, kTag, "already unmounted");
  }
  // While the file is lent out, the path and the registration are kept, because remount() needs
  // the path when the file comes back.
  if (!m_dicURL.empty() && !m_relinquished) {
    ZvFileCoordinator::removeFilePresenter(this);
    m_dicURL.clear();
    setAdrList(nullptr, 0);
  }
  PostalPreferences::postalPreferences().setVersion(nullptr);
  return result;
}

// Closes a mounted dictionary first, so that a changed file is read anew. The list on show is not
// rebuilt here; callers that need it fresh start a search after a success.
bool ZipwellController::remount() {
  if (m_mounted) {
    if (m_postDic) {
      QPostDic_Unmount(m_postDic);
      QPostDic_Delete(m_postDic);
      m_postDic = nullptr;
    }
    m_mounted = false;
    PostalPreferences::postalPreferences().setVersion(nullptr);
  }
  // Nothing may be mounted while the file is lent out. The callback made in relinquish() clears
  // this flag before it mounts again.
  if (m_relinquished) return false;
  // There is no path before the first successful mount or after unmount() has cleared it.
  if (m_dicURL.empty()) return mount(standardPostalDictionary());
  ZvFileCoordinator(this).coordinateReading(m_dicURL, [this](const std::string &file) {
    if (!m_postDic && !(m_postDic = QPostDic_Create())) return;
    if (QPostDic_MountB(m_postDic, file.c_str()) == 0) {
      m_mounted = true;
      char source[64] = {}, modified[64] = {};
      QPostDic_GetSourceDate(m_postDic, source);
      QPostDic_GetModifiedDate(m_postDic, modified);
      ZvLog(ZvLogInfo, kTag, "source date = %s", source);
      ZvLog(ZvLogInfo, kTag, "modified date = %s", modified);
      setSettingsVersion();
    }
  });
  return m_mounted;
}

void ZipwellController::reaquiredDictionary() {
  ZvLog(ZvLogInfo, kTag, "[ZipwellController reaquiredDictionary]");
  if (remount()) search(std::u16string());
}

// The flag is set before the dictionary is given up, so that a search in the meantime cannot mount
// it again. The callback clears it first, since remount() would refuse otherwise, and then shows
// the top level if the mount succeeds.
void ZipwellController::relinquish(const char *what, const Reacquirer &reacquirer) {
  m_relinquished = true;
  ZvLog(ZvLogInfo, kTag, "%s", what);
  relinquishedDictionary();
  reacquirer([this] {
    m_relinquished = false;
    reaquiredDictionary();
  });
}

void ZipwellController::relinquishPresentedItemToWriter(const Reacquirer &reacquirer) {
  relinquish("relinquishPresentedItemToWriter", reacquirer);
}

void ZipwellController::relinquishPresentedItemToReader(const Reacquirer &reacquirer) {
  relinquish("relinquishPresentedItemToReader", reacquirer);
}

void ZipwellController::presentedItemDidChange() {
  ZvLog(ZvLogInfo, kTag, "presentedItemDidChange");
  // Changes made while the file is lent out are picked up when it is given back.
  if (m_relinquished) return;
  // The work runs later, when the controller may be gone. The lambda keeps its own hold on the
  // flag and tests it before it touches any member.
  ZvRunLoop::main().post([this, alive = m_alive] {
    if (*alive && remount()) search(std::u16string());
  });
}

// The new place is not followed: the standard path is mounted instead. unmount() must come first,
// because mount() refuses as long as a path is set.
void ZipwellController::presentedItemDidMoveToURL(const std::string &) {
  ZvLog(ZvLogInfo, kTag, "presentedItemDidMoveToURL");
  ZvRunLoop::main().post([this, alive = m_alive] {
    if (!*alive) return;
    unmount();
    if (mount(standardPostalDictionary())) search(std::u16string());
  });
}

void ZipwellController::accommodatePresentedItemDeletion(const std::function<void(int)> &completionHandler) {
  ZvLog(ZvLogInfo, kTag, "accommodatePresentedItemDeletionWithCompletionHandler");
  // The handler reports success only once the unmount has run.
  ZvRunLoop::main().post([this, alive = m_alive, completionHandler] {
    if (*alive) unmount();
    // Called even if the controller is gone by then, so that whoever waits for the answer gets
    // one. The value is 0 whatever unmount() returned.
    if (completionHandler) completionHandler(0);
  });
}
