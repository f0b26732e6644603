/*
 * Shows dictionary entries for the current candidate in a small floating window. searchForCandList
 * turns a candidate into a key and either serves cached records after a delay or queues a
 * VoDictSearchOperation for the single worker thread. The worker collects entries, by default from
 * dictd files, and posts them to the main run loop, where setRecords caches them and loadResults
 * fills the pop-up and the page. m_queueLock guards the queue and the running operation, while
 * m_monitor guards the current key, which decides whether late results are still wanted. Pages are
 * drawn as plain text extracted from the HTML.
 */
#include "VoDictWindow.h"

#include "VoCandCell.h"
#include "VoCandDicChecker.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"
#include "ZvUnicode.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char **environ;

// ---- dictd records

namespace {

// Function-local statics are built on first use, so a call made during another file's static
// initialisation still finds a constructed lock and list.
std::mutex &recordFoldersLock() {
  static std::mutex lock;
  return lock;
}
std::optional<std::vector<std::string>> &recordFolders() {
  static std::optional<std::vector<std::string>> folders;
  return folders;
}

}  // namespace

// An empty list still counts as set: lookups then visit no folder at all, and neither the
// environment variable nor the default path is consulted.
void VoDictdSetRecordFolders(std::vector<std::string> folders) {
  std::lock_guard<std::mutex> g(recordFoldersLock());
  recordFolders() = std::move(folders);
}

// Returns the entries whose headword equals key or rawKey, in index order. Names without an index
// file, or an empty key, give an empty list rather than an error.
std::vector<std::string> VoDictdRecords(const std::string &key, const std::string &rawKey, const VoDictionary &dictionary) {
  std::vector<std::string> out;
  std::string name = VoDictionaryServices::name(dictionary);
  if (name.empty() || key.empty()) return out;
  std::vector<std::string> folders;
  {
    // The folder list is copied under the lock so that the file reading below runs without holding
    // it.
    std::lock_guard<std::mutex> g(recordFoldersLock());
    if (recordFolders()) {
      folders = *recordFolders();
    } else {
      const char *env = std::getenv("ZORIVANE2_DICTD_PATH");
      // The value is split at colons and empty items are dropped, so "/a::/b" yields two folders.
      std::stringstream s(env ? env : "/usr/share/dictd");
      std::string item;
      while (std::getline(s, item, ':'))
        if (!item.empty()) folders.push_back(item);
    }
  }
  for (const std::string &folder : folders) {
    std::ifstream index(folder + "/" + name + ".index");
    if (!index) continue;
    // A plain .dict, else the compressed .dict.dz that dictd's packages ship.
    std::string dict = folder + "/" + name + ".dict";
    if (access(dict.c_str(), R_OK) != 0) dict += ".dz";
    std::string line;
    while (std::getline(index, line)) {
      std::stringstream fields(line);
      std::string word, off, len;
      // An index line needs three tab-separated fields: headword, offset and length. The two
      // numbers are still in dictd's encoding and are decoded only after the headword has matched.
      if (!std::getline(fields, word, '\t') || !std::getline(fields, off, '\t') || !std::getline(fields, len, '\t')) continue;
      // The comparison is exact, byte for byte. An empty rawKey means there is no second spelling,
      // and without that test it would match lines with an empty headword.
      if (word != key && (rawKey.empty() || word != rawKey)) continue;
      uint64_t o, n;
      if (!VoDictionaryServices::decodeNumber(off, o) || !VoDictionaryServices::decodeNumber(len, n)) continue;
      std::string entry = VoDictionaryServices::readEntry(dict, o, n);
      if (!entry.empty()) out.push_back(entry);
    }
    // The first folder with a readable index ends the search even when no line matched, so an
    // earlier folder hides a dictionary of the same name in a later one.
    break;
  }
  return out;
}

// ---- search operation

std::shared_ptr<VoDictSearchOperation> VoDictSearchOperation::create(const std::u16string &key,
                                                                     const std::optional<std::u16string> &rawKey,
                                                                     const std::vector<VoDictionary> *dictionaries,
                                                                     VoDictRecordSource source) {
  if (key.empty() || !dictionaries) return nullptr;
  auto op = std::make_shared<VoDictSearchOperation>();
  op->m_key = key;
  op->m_rawKey = rawKey;
  // The list is copied because the operation runs later on the worker thread, when the caller's
  // vector may be gone; searchForCandList passes a local one.
  op->m_dictionaries = *dictionaries;
  op->m_source = source ? std::move(source) : VoDictRecordSource(&VoDictdRecords);
  return op;
}

// Runs on the worker thread. Both handlers are needed because an exception leaving a thread
// function terminates the process. After a failure, the results gathered so far are kept and still
// delivered.
void VoDictSearchOperation::main() {
  try {
    std::string key = VoUTF8(m_key), raw = m_rawKey ? VoUTF8(*m_rawKey) : std::string();
    for (const VoDictionary &d : m_dictionaries) {
      // Cancellation is looked at between dictionaries, so a source call already under way runs to
      // its end first.
      if (m_cancelled) break;
      std::vector<std::string> htmls = m_source(key, raw, d);
      // A dictionary without entries adds no result and therefore gets no item in the pop-up.
      if (!htmls.empty() && !m_cancelled) m_results.push_back(VoDictResult{std::move(htmls), d, VoDictionaryServices::name(d)});
    }
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, "dictwindow", "search exception : %s", e.what());
  } catch (...) {
    ZvLog(ZvLogError, "dictwindow", "search exception");
  }
  if (m_cancelled) m_results.clear();
}

// ---- window and views

VoDictWindow::VoDictWindow(const ZvRect &contentRect, uint32_t) : ZvPanel(contentRect, kZvWindowStyleNonactivatingPanel) {
  // The window itself is transparent, so the corners outside the rounded white shape drawn by the
  // content view stay see-through.
  setOpaque(false);
  setBackgroundColor(ZvColor::clear());
  setAlphaValue(0.9);
}

void VoDictWindowContentView::drawRect(ZvCanvas &canvas, const ZvRect &) {
  ZvRect b = bounds();
  canvas.fillRoundedRect(ZvRect(std::floor(b.x()), std::floor(b.y()), std::floor(b.width()), std::floor(b.height())), 3,
                         ZvColor::white(1));
}

namespace {

void appendUTF8(std::string &out, uint32_t c) { ZvUTF8Append(out, c ? c : kZvReplacementCharacter); }

// Only ASCII letters change and the length stays the same, so an offset found in the lowered copy
// is also valid in the original. The search for a closing script tag relies on this.
std::string lowerASCII(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

}  // namespace

// One pass over the bytes: tags vanish or become line breaks, character references are decoded and
// the rest is copied. For example, "<b>A</b>&amp;B<br>C" becomes "A&B", a newline and "C".
std::u16string VoDictPageView::textOfHTML(const std::string &html) {
  std::string out;
  size_t i = 0;
  while (i < html.size()) {
    char c = html[i];
    if (c == '<') {
      size_t end = html.find('>', i);
      if (end == std::string::npos) break;  // an unclosed tag hides the rest, as a browser does
      std::string tag = lowerASCII(html.substr(i + 1, end - i - 1));
      std::string name;
      // Takes the tag name without its attributes. A leading slash is kept, so closing tags read
      // "/p", while a later slash or blank ends the name, so "<br/>" and "<br class=x>" both give
      // "br".
      for (char t : tag) {
        if (t == ' ' || t == '\t' || t == '\n' || t == '/') {
          if (!name.empty()) break;
          if (t == '/') name += t;
          continue;
        }
        name += t;
      }
      // Script and style bodies are not text.
      if (name == "script" || name == "style") {
        size_t close = lowerASCII(html).find("</" + name, end);
        // Without a closing tag the body runs to the end of the input, so i is set to the size and
        // the outer loop stops.
        i = close == std::string::npos ? html.size() : html.find('>', close);
        i = i == std::string::npos ? html.size() : i + 1;
        continue;
      }
      static const char *breaks[] = {"br", "br/", "/p", "/div", "/li", "/h1", "/h2", "/h3", "/h4", "/tr", "/dd", "/dt", "hr"};
      for (const char *b : breaks)
        if (name == b) {
          // Neighbouring breaks collapse into one newline and none is written at the very start,
          // so "</p><br>" makes a single break.
          if (!out.empty() && out.back() != '\n') out += '\n';
          break;
        }
      i = end + 1;
      continue;
    }
    if (c == '&') {
      size_t semi = html.find(';', i);
      // A semicolon more than ten bytes away is taken as ordinary punctuation, and the ampersand
      // is then kept as text.
      if (semi != std::string::npos && semi - i <= 10) {
        std::string e = html.substr(i + 1, semi - i - 1);
        static const std::pair<const char *, uint32_t> named[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
        uint32_t code = 0;
        for (auto &n : named)
          if (e == n.first) code = n.second;
        if (!code && e.size() > 1 && e[0] == '#') {
          char *endp = nullptr;
          // "#x41" and "#65" both give 65, the letter A. The whole reference must be consumed as a
          // number, and values beyond the Unicode range become the replacement character.
          unsigned long v = (e[1] == 'x' || e[1] == 'X') ? std::strtoul(e.c_str() + 2, &endp, 16) : std::strtoul(e.c_str() + 1, &endp, 10);
          if (endp && *endp == '\0') code = v > 0x10FFFF ? 0xFFFD : static_cast<uint32_t>(v);
        }
        // A code of zero means the reference was not understood. Only the ampersand is then copied
        // below, and the following characters go through the loop as normal text.
        if (code) {
          appendUTF8(out, code);
          i = semi + 1;
          continue;
        }
      }
    }
    out += c;
    ++i;
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return VoUTF16(out);
}

void VoDictPageView::loadHTMLString(const std::string &html) {
  m_html = html;
  m_text = textOfHTML(html);
  ++m_loads;
  // A new page starts at its top, whatever the scroll position of the previous one was.
  setBoundsOrigin(ZvPoint{});
  setNeedsDisplay();
}

namespace {
ZvFont pageFont() {
  auto f = ZvFont::named("HiraKakuProN-W3", 12);
  return f ? *f : ZvFont::systemFont(12);
}
}  // namespace

// Wraps the text to the view's width less a margin of 6 on each side and draws it line by line
// from the top of the bounds, so the bounds origin acts as the scroll offset.
void VoDictPageView::drawRect(ZvCanvas &canvas, const ZvRect &dirty) {
  canvas.eraseRect(dirty, ZvColor::white(1));
  if (m_text.empty()) return;
  ZvTypesetter typesetter(m_text, pageFont(), false);
  ZvRect b = bounds().insetBy(6, 6);
  double y = b.y();
  for (const ZvTypesetLine &line : typesetter.lines(0, m_text.size(), b.width())) {
    // Lines below the visible area are not laid out, which limits the work for long entries.
    if (y > b.maxY()) break;
    if (auto layout = typesetter.layoutForLine(line, ZvColor::black())) canvas.drawLayout(*layout, ZvPoint{b.x(), y});
    // The position advances even when a line produced no layout, so blank lines keep their height.
    y += line.ascent + line.descent + line.leading;
  }
}

// ---- controller

namespace {
// Guards both the repeat interval and the opener below, which are shared by all controllers.
std::mutex &settingsLock() {
  static std::mutex lock;
  return lock;
}
std::chrono::milliseconds &repeatInterval() {
  static std::chrono::milliseconds interval(83);
  return interval;
}
VoDictWindowController::Opener &opener() {
  static VoDictWindowController::Opener o;
  return o;
}

// Short names: plain order, except that a name beginning with a character above U+00FF
// comes before one that does not.
bool dictionaryBefore(const std::string &a, const std::string &b) {
  auto wide = [](const std::string &s) {
    std::u16string u = VoUTF16(s);
    return !u.empty() && u[0] > 0xFF;
  };
  // With "web", "あ" and "jis" the order becomes "あ", "jis", "web". An empty name counts as not
  // wide.
  bool wa = wide(a), wb = wide(b);
  if (wa != wb) return wa;
  return a < b;
}

// Key "ab" with raw "cd" gives "ab:cd"; without a raw key it gives "ab:".
std::u16string cacheKey(const std::u16string &key, const std::optional<std::u16string> &raw) {
  return raw ? key + u":" + *raw : key + u":";
}
}  // namespace

void VoDictWindowController::setKeyRepeatInterval(std::chrono::milliseconds interval) {
  std::lock_guard<std::mutex> g(settingsLock());
  repeatInterval() = interval;
}

std::chrono::milliseconds VoDictWindowController::keyRepeatInterval() {
  std::lock_guard<std::mutex> g(settingsLock());
  return repeatInterval();
}

void VoDictWindowController::setOpener(Opener o) {
  std::lock_guard<std::mutex> g(settingsLock());
  opener() = std::move(o);
}

// The shared m_alive flag lets closures left in the run loop find out that the controller is gone
// before they touch it.
VoDictWindowController::VoDictWindowController() : m_alive(std::make_shared<bool>(true)) {
  ZvRect content(0, 0, 320, 240);
  m_window = std::make_unique<VoDictWindow>(content);
  auto view = std::make_shared<VoDictWindowContentView>(content);
  m_window->setContentView(view);
  m_dictPopUp = std::make_shared<VoPopUpButton>(ZvRect(6, 214, 220, 22));
  m_dictPopUp->setAction([this](VoPopUpButton *) { selectDictionary(); });
  m_messageField = std::make_shared<VoLabelField>(ZvRect(6, 4, 308, 18), pageFont());
  m_messageField->setTextColor(ZvColor{0.7, 0.1, 0.1, 1});
  m_separator = std::make_shared<ZvColorView>(ZvRect(6, 24, 308, 1), ZvColor::white(0.8));
  m_dictView = std::make_shared<VoDictPageView>(ZvRect(0, 28, 320, 184));
  view->addSubview(m_dictView);
  view->addSubview(m_separator);
  view->addSubview(m_messageField);
  view->addSubview(m_dictPopUp);
  // The page, the pop-up and the button: the message starts hidden.
  m_messageField->setHidden(true);
  m_separator->setHidden(true);
  // The thread starts last, once the state that worker() uses is ready.
  m_thread = std::thread([this] { worker(); });
}

// The order matters: cancelling makes the running operation stop early, m_stop is set under the
// queue lock so the worker cannot miss the wake-up, and the join guarantees that no thread uses
// the members while they are destroyed.
VoDictWindowController::~VoDictWindowController() {
  cancelSearch();
  clearResults();
  {
    std::lock_guard<std::mutex> g(m_queueLock);
    m_stop = true;
  }
  m_queueWake.notify_all();
  m_thread.join();
  *m_alive = false;
  if (m_cachedTimer) ZvRunLoop::main().removeTimer(m_cachedTimer);
}

void VoDictWindowController::worker() {
  for (;;) {
    std::shared_ptr<VoDictSearchOperation> op;
    {
      std::unique_lock<std::mutex> g(m_queueLock);
      m_queueWake.wait(g, [this] { return m_stop || !m_queue.empty(); });
      // Stopping takes precedence over queued work, so operations still waiting are dropped unrun.
      if (m_stop) return;
      op = m_queue.front();
      m_queue.pop_front();
      // Set under the same lock that pops the queue, so waitUntilIdle cannot see an empty queue
      // and no running operation while one is in hand.
      m_running = op;
    }
    op->main();
    std::weak_ptr<bool> alive = m_alive;
    // The closure holds op, which keeps the results alive until the main loop has handled them. It
    // checks cancellation again because the user may have moved on after main() finished.
    ZvRunLoop::main().post([this, alive, op] {
      auto a = alive.lock();
      if (!a || !*a || op->isCancelled()) return;
      setRecords(&op->results(), op->key(), op->rawKey());
    });
    {
      std::lock_guard<std::mutex> g(m_queueLock);
      // Cleared only after posting, so when waitUntilIdle returns, the results have been posted,
      // though the main loop may not have processed them yet.
      m_running.reset();
    }
    m_queueIdle.notify_all();
  }
}

void VoDictWindowController::enqueue(std::shared_ptr<VoDictSearchOperation> op) {
  {
    std::lock_guard<std::mutex> g(m_queueLock);
    m_queue.push_back(std::move(op));
  }
  m_queueWake.notify_all();
}

void VoDictWindowController::waitUntilIdle() {
  std::unique_lock<std::mutex> g(m_queueLock);
  m_queueIdle.wait(g, [this] { return m_queue.empty() && !m_running; });
}

std::optional<std::u16string> VoDictWindowController::searchKey() {
  std::lock_guard<std::recursive_mutex> g(m_monitor);
  return m_searchKey;
}

// Returns false when the candidate gives nothing to look up, and in that case the running search
// and the shown page are left alone. True means a lookup was started or scheduled, not that
// entries exist.
bool VoDictWindowController::searchForCandList(const VoCandList *list, uint16_t index) {
  auto start = std::chrono::steady_clock::now();
  auto info = list ? list->copyDcsInfoAtIndex(index) : std::nullopt;
  if (!info || info->status == kVoDCSNone || info->status == kVoDCSNotFound) return false;
  std::u16string key = info->key;
  std::optional<std::u16string> raw;
  if (!info->raw.empty()) raw = info->raw;
  if (key.empty()) {
    if (info->status != kVoDCSFound) return false;
    VoCand cand;
    if (!list->getCand(&cand, index)) return false;
    // With a found status but no key, the candidate's own text serves as both key and raw key, cut
    // to its stated length.
    key = cand.text.substr(0, std::min<size_t>(cand.length, cand.text.size()));
    raw = key;
  }
  if (key.empty()) return false;
  // Must come before the new key is stored, since cancelSearch also resets m_searchKey and
  // m_rawKey.
  cancelSearch();
  // Remembers the dictionary picked in the pop-up so that the cached results can open on the same
  // one.
  VoDictionary remembered;
  if (const VoMenuModelItem *item = m_dictPopUp->selectedItem())
    if (auto *d = std::any_cast<VoDictionary>(&item->representedObject)) remembered = *d;
  const std::vector<VoDictResult> *cached = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(m_monitor);
    m_searchKey = key;
    m_rawKey = raw;
    cached = recordsForKey(key, raw);
    m_index = index;
  }
  if (cached) {
    // Served after the key-repeat interval, and only when still current: moving quickly
    // through the candidates shows nothing in between.
    std::vector<VoDictResult> records = *cached;
    // The closure owns copies of the records and keys, because the cache may be emptied before the
    // timer fires.
    std::weak_ptr<bool> alive = m_alive;
    m_cachedTimer = ZvRunLoop::main().addTimer(keyRepeatInterval(), std::chrono::milliseconds(0),
                                               [this, alive, records, remembered, key, raw] {
                                                 auto a = alive.lock();
                                                 if (!a || !*a) return;
                                                 m_cachedTimer = 0;
                                                 std::lock_guard<std::recursive_mutex> g(m_monitor);
                                                 // The key may have changed while the timer was
                                                 // pending, and these records must then not replace
                                                 // the newer page.
                                                 if (m_searchKey != key || m_rawKey != raw) return;
                                                 loadResults(records, remembered);
                                               });
  } else {
    std::vector<VoDictionary> dictionaries = m_provider ? m_provider() : VoCandDicChecker::targetDictionaries();
    // This order becomes the order of the results and thus of the pop-up items. The sort is
    // stable, so dictionaries with equal names keep the provider's order.
    std::stable_sort(dictionaries.begin(), dictionaries.end(), [](const VoDictionary &a, const VoDictionary &b) {
      return dictionaryBefore(VoDictionaryServices::name(a), VoDictionaryServices::name(b));
    });
    if (auto op = VoDictSearchOperation::create(key, raw, &dictionaries, m_source)) enqueue(op);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 1) ZvLog(ZvLogInfo, "dictwindow", "prepare end (%f)", seconds);
    // Blanks the old entry while the search runs. The pop-up keeps its items, so loadResults can
    // still read which dictionary was selected.
    m_dictView->loadHTMLString("");
  }
  return true;
}

// Drops waiting operations, flags the running one, removes a pending cached display and forgets
// the key. Without a key, loadResults and showResultForDictionaryName do nothing.
void VoDictWindowController::cancelSearch() {
  {
    std::lock_guard<std::mutex> g(m_queueLock);
    for (auto &op : m_queue) op->cancel();
    m_queue.clear();
    if (m_running) m_running->cancel();
  }
  if (m_cachedTimer) {
    ZvRunLoop::main().removeTimer(m_cachedTimer);
    m_cachedTimer = 0;
  }
  std::lock_guard<std::recursive_mutex> g(m_monitor);
  m_searchKey.reset();
  m_rawKey.reset();
}

void VoDictWindowController::clearResults() {
  m_resultCaches.clear();
  m_dictView->stopLoading();
}

// The pointer refers into the cache and becomes invalid once setRecords or clearResults empties
// it.
const std::vector<VoDictResult> *VoDictWindowController::recordsForKey(const std::u16string &key,
                                                                       const std::optional<std::u16string> &raw) {
  auto it = m_resultCaches.find(cacheKey(key, raw));
  return it == m_resultCaches.end() ? nullptr : &it->second;
}

void VoDictWindowController::setRecords(const std::vector<VoDictResult> *records, const std::u16string &key,
                                        const std::optional<std::u16string> &raw) {
  if (!records) return;
  // Copied before the cache is cleared, since records may point at the cached vector itself. The
  // cache then holds the latest key only.
  std::vector<VoDictResult> copy = *records;
  m_resultCaches.clear();
  auto &stored = m_resultCaches[cacheKey(key, raw)] = std::move(copy);
  std::lock_guard<std::recursive_mutex> g(m_monitor);
  // Results for an outdated key are still cached but not shown. The null dictionary tells
  // loadResults to keep the title currently selected.
  if (m_searchKey == key && m_rawKey == raw) loadResults(stored, nullptr);
}

// Joins at most ten entries of one dictionary into a page and removes their links. A null record
// gives a blank page.
void VoDictWindowController::loadPage(const VoDictResult *record) {
  std::string html;
  if (record)
    for (size_t i = 0; i < record->htmls.size() && i < 10; ++i) html += record->htmls[i];
  stripTag(html, "a");
  m_dictView->loadHTMLString(html);
}

void VoDictWindowController::loadResults(const std::vector<VoDictResult> &results, const VoDictionary &defaultDictionary) {
  std::lock_guard<std::recursive_mutex> g(m_monitor);
  if (!m_searchKey) return;
  // The title must be read before removeAllItems discards the selection.
  std::u16string name = defaultDictionary ? VoUTF16(VoDictionaryServices::name(defaultDictionary)) : m_dictPopUp->titleOfSelectedItem();
  m_dictPopUp->removeAllItems();
  // Items are added in result order, so the selected index below also addresses the matching
  // result.
  for (const VoDictResult &r : results)
    m_dictPopUp->addItemWithTitle(r.shortName.empty() ? u"Unknown" : VoUTF16(r.shortName), r.dictionary);
  if (!m_dictPopUp->selectItemWithTitle(name) && !results.empty()) m_dictPopUp->selectItemAtIndex(0);
  int selected = m_dictPopUp->indexOfSelectedItem();
  loadPage(selected >= 0 && static_cast<size_t>(selected) < results.size() ? &results[static_cast<size_t>(selected)] : nullptr);
  m_window->orderFront();
}

// Switches the page using cached records, without a new search. The "Unknown" substitute must
// match the one used for the pop-up titles.
void VoDictWindowController::showResultForDictionaryName(const std::string &name) {
  std::lock_guard<std::recursive_mutex> g(m_monitor);
  if (!m_searchKey) return;
  const std::vector<VoDictResult> *records = recordsForKey(*m_searchKey, m_rawKey);
  if (!records) return;
  for (const VoDictResult &r : *records)
    if ((r.shortName.empty() ? std::string("Unknown") : r.shortName) == name) {
      loadPage(&r);
      return;
    }
}

void VoDictWindowController::selectDictionary() { showResultForDictionaryName(VoUTF8(m_dictPopUp->titleOfSelectedItem())); }

// Percent-encodes each UTF-8 byte outside letters, digits and "-._~". Colons are encoded too, so
// the separators stay unambiguous: key "é" with identifier "web 1" ends in "d:%C3%A9:web%201".
std::string VoDictWindowController::dictionaryAddress(const std::u16string &key, const std::string &identifier) {
  static const char hex[] = "0123456789ABCDEF";
  std::string encoded;
  // The byte must be unsigned: a negative char shifted right would index before the hex table.
  for (unsigned char c : VoUTF8(key)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += char(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  std::string database;
  for (unsigned char c : identifier) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
      database += char(c);
    } else {
      database += '%';
      database += hex[c >> 4];
      database += hex[c & 15];
    }
  }
  return "dict://localhost/d:" + encoded + ":" + database;
}

// True means the process was started, not that a dictionary opened. The address is passed as a
// single argument, with no shell in between.
bool VoDictWindowController::openWithXdgOpen(const std::string &address) {
  std::string program = "xdg-open";
  std::vector<char *> argv = {program.data(), const_cast<char *>(address.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) {
    ZvLog(ZvLogError, "dictwindow", "cannot start xdg-open");
    return false;
  }
  // The child must be waited for or it stays a zombie; a detached thread does this so that the
  // caller is not blocked. A wait interrupted by a signal is repeated.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

void VoDictWindowController::openByDictionaryApp() {
  const VoMenuModelItem *item = m_dictPopUp->selectedItem();
  const VoDictionary *d = item ? std::any_cast<VoDictionary>(&item->representedObject) : nullptr;
  if (!d || !*d) return;
  std::string identifier = VoDictionaryServices::name(*d);
  auto key = searchKey();
  if (identifier.empty() || !key) return;
  std::string address = dictionaryAddress(*key, identifier);
  Opener o;
  {
    std::lock_guard<std::mutex> g(settingsLock());
    // The opener is copied and then called outside the lock, so it may itself call setOpener
    // without a deadlock.
    o = opener();
  }
  if (o) o(address);
  else openWithXdgOpen(address);
}

void VoDictWindowController::setMessage(const std::optional<std::u16string> &message) {
  if (message) {
    m_messageField->setText(*message);
    m_messageField->setHidden(false);
    m_separator->setHidden(false);
  } else {
    m_messageField->setText(u"");
    m_messageField->setHidden(true);
    m_separator->setHidden(true);
  }
  ZvRect f = m_dictView->frame();
  // The page keeps its top edge and only its bottom moves. In the initial layout the top is 212:
  // with a message the bottom is 25 + 3 = 28, and without one it is 4, giving heights of 184 and
  // 208.
  double top = f.maxY();
  double bottom = message ? m_separator->frame().maxY() + 3 : m_messageField->frame().y();
  m_dictView->setFrame(ZvRect(f.x(), bottom, f.width(), std::max(0.0, top - bottom)));
}

// Places the window beside its parent and keeps it on the screen that holds the parent's origin.
// Vertical mode puts it below with right edges aligned, otherwise it goes to the right with top
// edges aligned.
void VoDictWindowController::calcFrameForParent(const ZvWindow *parent, bool vertical) {
  if (!parent) return;
  m_vertical = vertical;
  ZvRect P = parent->frame();
  ZvSize size = m_window->frame().size;
  double w = size.width, h = size.height;
  ZvRect V = ZvScreen::screenForPoint(P.origin).visibleFrame;
  double x, y;
  if (vertical) {
    x = P.maxX() - w;
    y = P.y() - h - 3;
    if (x + w > V.maxX()) x = V.maxX() - w;
    // Checked after the right edge, so the left edge wins if the window is wider than the screen.
    if (x < V.x()) x = V.x();
    m_relativeTo = parent;
    m_orderMode = 1;
    // With no room below, the window moves above the parent; if that does not fit either, it rests
    // on the bottom of the visible area.
    if (y < V.y()) {
      if (P.maxY() + 3 + h <= V.maxY()) {
        y = P.maxY() + 3;
        m_orderMode = -1;
      } else {
        y = V.y();
      }
    }
  } else {
    x = P.maxX() + 3;
    y = P.maxY() - h;
    if (y < V.y()) y = V.y();
    if (y + h > V.maxY()) y = V.maxY() - h;
    m_relativeTo = nullptr;
    m_orderMode = 1;
    if (x + w > V.maxX()) {
      // Tries the left side next. With a screen from 0 to 1000, a width of 320 and a parent from
      // 600 to 800, 803 + 320 is too far, so x becomes 600 - 320 - 3 = 277.
      x = P.x() - w - 3;
      if (x < V.x()) x = V.maxX() - w;
    }
  }
  m_window->setFrame(ZvRect(x, y, w, h), false);
  m_window->setLevel(parent->level());
  // A hidden window gets its frame but is not brought up here.
  if (m_window->isVisible()) m_window->orderFront();
}

// Removes the tag pairs in place and keeps the text between them, so 'x<a href="u">y</a>z' becomes
// "xyz". It stops at the first tag that has no end or no closing partner.
void VoDictWindowController::stripTag(std::string &html, const std::string &tag) {
  if (tag.empty()) return;
  std::string open = "<" + tag, close = "</" + tag + ">";
  size_t from = 0;
  while (from < html.size()) {
    size_t start = html.find(open, from);
    if (start == std::string::npos) return;
    size_t end = html.find('>', start + open.size());
    if (end == std::string::npos) return;
    html.erase(start, end - start + 1);
    // After the erase, start is the first character that followed the opening tag, so the search
    // begins inside the element.
    size_t closing = html.find(close, start);
    if (closing == std::string::npos) return;
    html.erase(closing, close.size());
    from = closing;
  }
}
