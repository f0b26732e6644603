// The dictionary lookup window beside the scrolling candidate window: what the system
// dictionaries (the dictd stand-in) say about the selected candidate, one page per
// dictionary with entries, a pop-up to switch between them, an optional one-line message,
// and a way to open the word in the dictionary application.
//
// Searches run on the controller's own worker thread; results come back on the main loop.
// A page is shown as text: the entries' markup is removed and nothing in them runs.
// The controller lives on the main thread; VoDictSearchOperation runs on the worker.
#ifndef VO_DICT_WINDOW_H
#define VO_DICT_WINDOW_H

#include "VoCandControls.h"
#include "VoCandList.h"
#include "VoPanels.h"
#include "Votra/VoDictionaryServices.h"
#include "ZvAppKit.h"
#include "ZvTypesetter.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// One dictionary's answer: the entries found (as HTML), the dictionary and its short name.
struct VoDictResult {
  std::vector<std::string> htmls;
  VoDictionary dictionary;
  std::string shortName;
};

// Where the entries come from: the records of a key (and raw key, may be empty) in a
// dictionary. Called on the worker thread.
using VoDictRecordSource = std::function<std::vector<std::string>(const std::string &key, const std::string &rawKey,
                                                                   const VoDictionary &dictionary)>;

// The entries of a headword in a dictd dictionary (searching the folders the dictionary
// services use), each as its text; empty when none.
std::vector<std::string> VoDictdRecords(const std::string &key, const std::string &rawKey, const VoDictionary &dictionary);
// The folders VoDictdRecords reads (default: $ZORIVANE2_DICTD_PATH split at ':', else
// /usr/share/dictd); tests point them and the dictionary services at their fixtures.
void VoDictdSetRecordFolders(std::vector<std::string> folders);

class VoDictSearchOperation {
 public:
  // Null when the key is empty or there is no dictionary list.
  static std::shared_ptr<VoDictSearchOperation> create(const std::u16string &key, const std::optional<std::u16string> &rawKey,
                                                       const std::vector<VoDictionary> *dictionaries,
                                                       VoDictRecordSource source);
  void main();
  void cancel() { m_cancelled = true; }
  bool isCancelled() const { return m_cancelled; }
  const std::u16string &key() const { return m_key; }
  const std::optional<std::u16string> &rawKey() const { return m_rawKey; }
  const std::vector<VoDictResult> &results() const { return m_results; }
  bool isEqualToKey(const std::u16string &key, const std::optional<std::u16string> &raw) const {
    return key == m_key && raw == m_rawKey;
  }

 private:
  std::vector<VoDictResult> m_results;
  std::vector<VoDictionary> m_dictionaries;
  std::u16string m_key;
  std::optional<std::u16string> m_rawKey;
  VoDictRecordSource m_source;
  std::atomic<bool> m_cancelled{false};
};

// The panel: borderless, non-activating, translucent.
class VoDictWindow : public ZvPanel {
 public:
  explicit VoDictWindow(const ZvRect &contentRect, uint32_t styleMask = kZvWindowStyleTitled);
  bool canBecomeKeyWindow() const override { return false; }
  bool canBecomeMainWindow() const override { return false; }
};

class VoDictWindowContentView : public ZvView {
 public:
  using ZvView::ZvView;
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
};

// The page: the entries' text, broken into lines at the view's width.
class VoDictPageView : public ZvView {
 public:
  using ZvView::ZvView;
  bool isFlipped() const override { return true; }
  // Loads a page: the HTML becomes plain text (tags removed, entities decoded, block ends
  // and <br> as line breaks).
  void loadHTMLString(const std::string &html);
  void stopLoading() {}
  const std::string &html() const { return m_html; }
  const std::u16string &text() const { return m_text; }
  int loadCount() const { return m_loads; }
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  static std::u16string textOfHTML(const std::string &html);

 private:
  std::string m_html;
  std::u16string m_text;
  int m_loads = 0;
};

class VoDictWindowController {
 public:
  VoDictWindowController();
  ~VoDictWindowController();
  VoDictWindowController(const VoDictWindowController &) = delete;
  VoDictWindowController &operator=(const VoDictWindowController &) = delete;

  VoDictWindow *window() const { return m_window.get(); }
  VoDictPageView *dictView() const { return m_dictView.get(); }
  VoPopUpButton *dictPopUp() const { return m_dictPopUp.get(); }
  VoLabelField *messageField() const { return m_messageField.get(); }
  ZvView *separator() const { return m_separator.get(); }

  bool searchForCandList(const VoCandList *list, uint16_t index);
  void cancelSearch();
  void clearResults();
  const std::vector<VoDictResult> *recordsForKey(const std::u16string &key, const std::optional<std::u16string> &raw);
  void setRecords(const std::vector<VoDictResult> *records, const std::u16string &key, const std::optional<std::u16string> &raw);
  void loadResults(const std::vector<VoDictResult> &results, const VoDictionary &defaultDictionary);
  void showResultForDictionaryName(const std::string &name);
  void selectDictionary();
  // Opens the search key in the dictionary application: "dict://localhost/d:KEY:DATABASE"
  // handed to the opener (xdg-open with the address as its one argument).
  void openByDictionaryApp();
  void setMessage(const std::optional<std::u16string> &message);
  void calcFrameForParent(const ZvWindow *parent, bool vertical);
  uint16_t index() const { return m_index; }
  void close() { m_window->close(); }
  bool isVisible() const { return m_window->isVisible(); }
  int orderMode() const { return m_orderMode; }
  const ZvWindow *relativeTo() const { return m_relativeTo; }
  std::optional<std::u16string> searchKey();
  void didFinishSearching() {}

  // Removes one tag's markers ("<t…>" and "</t>") from an HTML text; the text between stays.
  static void stripTag(std::string &html, const std::string &tag);
  // The address the dictionary application answers to for a key and a dictionary.
  static std::string dictionaryAddress(const std::u16string &key, const std::string &identifier);

  // Test hooks: the records' source, the dictionaries searched (default: the checker's
  // targets), the key-repeat interval of the cached path, the address opener.
  void setRecordSource(VoDictRecordSource source) { m_source = std::move(source); }
  void setDictionaryProvider(std::function<std::vector<VoDictionary>()> provider) { m_provider = std::move(provider); }
  static void setKeyRepeatInterval(std::chrono::milliseconds interval);
  static std::chrono::milliseconds keyRepeatInterval();
  using Opener = std::function<bool(const std::string &address)>;
  static void setOpener(Opener opener);
  // Runs xdg-open with the address as its one argument (posix_spawn, no shell); the child is
  // reaped in the background.
  static bool openWithXdgOpen(const std::string &address);
  // Waits for the queued operations to end (tests).
  void waitUntilIdle();

 private:
  void worker();
  void enqueue(std::shared_ptr<VoDictSearchOperation> op);
  void loadPage(const VoDictResult *record);

  std::unique_ptr<VoDictWindow> m_window;
  std::shared_ptr<VoDictPageView> m_dictView;
  std::shared_ptr<VoPopUpButton> m_dictPopUp;
  std::shared_ptr<VoLabelField> m_messageField;
  std::shared_ptr<ZvColorView> m_separator;
  bool m_vertical = false;
  std::optional<std::u16string> m_searchKey, m_rawKey;
  // At most one entry: cache key → results.
  std::map<std::u16string, std::vector<VoDictResult>> m_resultCaches;
  int m_orderMode = 1;
  const ZvWindow *m_relativeTo = nullptr;
  uint16_t m_index = 0;
  std::recursive_mutex m_monitor;
  uint64_t m_cachedTimer = 0;
  VoDictRecordSource m_source;
  std::function<std::vector<VoDictionary>()> m_provider;
  std::shared_ptr<bool> m_alive;

  // The operation queue "jp.pellavorni.inputmethod.Zorivane2.dicWindow".
  std::mutex m_queueLock;
  std::condition_variable m_queueWake, m_queueIdle;
  std::deque<std::shared_ptr<VoDictSearchOperation>> m_queue;
  std::shared_ptr<VoDictSearchOperation> m_running;
  bool m_stop = false;
  std::thread m_thread;
};

#endif
