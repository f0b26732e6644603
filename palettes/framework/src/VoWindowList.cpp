/*
 * Keeps the records of this process's windows by sitting between each tracked window and the
 * backend it had. track() makes the entry and installs the list as backend; the window's callbacks
 * then update order or key status where needed and go on to the saved backend. Key changes with a
 * successor or notifications go through setKey(). One non-recursive mutex guards entries, order
 * and frames, so methods that lock it are called, and callbacks passed on, with it released.
 */
#include "VoWindowList.h"

#include "ZvRunLoop.h"
#include "ZvWindowFocus.h"

#include <algorithm>

VoWindowList &VoWindowList::shared() {
  // Allocated and not deleted, so windows destroyed while the process exits can still call
  // forget().
  static VoWindowList *list = new VoWindowList();
  return *list;
}

// Repeated calls are harmless: a tracked window gets its existing number back. Numbers start at 1,
// which leaves 0 for "not tracked" in numberOf() and "no reference window" in orderWindow().
int VoWindowList::track(ZvWindow *w) {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_entries.find(w);
  if (it != m_entries.end()) return it->second.number;
  Entry e;
  e.number = m_nextNumber++;
  // If the list is already the backend, next stays null; otherwise each callback would be passed
  // back to the list without end.
  e.next = w->backend() == this ? nullptr : w->backend();
  m_entries[w] = e;
  w->setBackend(this);
  if (w->isVisible()) m_order.insert(m_order.begin(), w);
  return e.number;
}

void VoWindowList::forget(ZvWindow *w) {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_entries.find(w);
  if (it == m_entries.end()) return;
  // The old backend is put back only if the list is still in place, so a backend installed later
  // is left alone.
  if (w->backend() == this) w->setBackend(it->second.next);
  m_entries.erase(it);
  m_order.erase(std::remove(m_order.begin(), m_order.end(), w), m_order.end());
  // Clears key status directly: no notification is posted and no other window is made key.
  if (m_key == w) m_key = nullptr;
}

int VoWindowList::numberOf(const ZvWindow *w) const {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_entries.find(w);
  return it == m_entries.end() ? 0 : it->second.number;
}

ZvWindow *VoWindowList::windowWithNumber(int number) const {
  std::lock_guard<std::mutex> g(m_lock);
  for (const auto &[w, e] : m_entries)
    if (e.number == number) return const_cast<ZvWindow *>(w);
  return nullptr;
}

std::vector<ZvWindow *> VoWindowList::orderedWindows() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_order;
}

// With A, B, C numbered 1, 2, 3 from the front, placing C below 1 first raises it (C, A, B), then
// takes it out (A, B) and inserts it after A (A, C, B). The raise comes before the lock because it
// calls back into windowDidOrderFront(), which locks too.
void VoWindowList::orderWindow(ZvWindow *w, VoWindowOrderingMode mode, int relativeTo) {
  if (mode == kVoWindowOut) {
    w->orderOut();
    return;
  }
  track(w);
  w->orderFront();  // puts it at the front; moved below
  std::lock_guard<std::mutex> g(m_lock);
  m_order.erase(std::remove(m_order.begin(), m_order.end(), w), m_order.end());
  // The position used for relativeTo 0, and also when no visible window has the requested number.
  auto pos = mode == kVoWindowBelow ? m_order.end() : m_order.begin();
  if (relativeTo != 0) {
    for (auto it = m_order.begin(); it != m_order.end(); ++it) {
      auto e = m_entries.find(*it);
      if (e != m_entries.end() && e->second.number == relativeTo) {
        pos = mode == kVoWindowBelow ? it + 1 : it;
        break;
      }
    }
  }
  m_order.insert(pos, w);
}

bool VoWindowList::makeKeyWindow(ZvWindow *w) {
  if (!w || !w->canBecomeKeyWindow()) return false;
  setKey(w);
  return true;
}

void VoWindowList::resignKeyWindow(ZvWindow *w) {
  if (m_key != w) return;
  // Key status goes back to the frontmost other window that can take it; a non-activating
  // panel becomes key only when a click needs it, never by being next in line.
  ZvWindow *next = nullptr;
  // Walks a copy of the order, so the mutex is free while the windows are queried. If none
  // qualifies, next stays null and there is no key window.
  for (ZvWindow *o : orderedWindows())
    if (o != w && o->canBecomeKeyWindow() && !(o->styleMask() & kZvWindowStyleNonactivatingPanel)) {
      next = o;
      break;
    }
  setKey(next);
}

void VoWindowList::setKey(ZvWindow *w) {
  ZvWindow *old = m_key;
  if (old == w) return;
  // Set before posting, so observers that ask for the key window get the new one. The old window's
  // notification goes out before the new one's.
  m_key = w;
  // The backends give the keyboard to the key window.
  ZvNotificationCenter &center = ZvNotificationCenter::defaultCenter();
  if (old) center.post(kZvWindowDidResignKeyNotification, old);
  if (w) center.post(kZvWindowDidBecomeKeyNotification, w);
}

uint64_t VoWindowList::collectionBehavior(const ZvWindow *w) const {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_entries.find(w);
  return it == m_entries.end() ? 0 : it->second.behavior;
}

void VoWindowList::setCollectionBehavior(ZvWindow *w, uint64_t behavior) {
  // Ensures that the entry exists. It has to finish before the lock is taken, since track() locks
  // the same mutex; the other setters follow the same order.
  track(w);
  std::lock_guard<std::mutex> g(m_lock);
  m_entries[w].behavior = behavior;
}

bool VoWindowList::isMiniaturized(const ZvWindow *w) const {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_entries.find(w);
  return it != m_entries.end() && it->second.miniaturized;
}

void VoWindowList::setMiniaturized(ZvWindow *w, bool on) {
  track(w);
  std::lock_guard<std::mutex> g(m_lock);
  m_entries[w].miniaturized = on;
}

std::string VoWindowList::title(const ZvWindow *w) const {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_entries.find(w);
  return it == m_entries.end() ? std::string() : it->second.title;
}

void VoWindowList::setTitle(ZvWindow *w, const std::string &title) {
  track(w);
  std::lock_guard<std::mutex> g(m_lock);
  m_entries[w].title = title;
}

void VoWindowList::saveFrame(const std::string &name, const ZvRect &frame) {
  if (name.empty()) return;
  std::lock_guard<std::mutex> g(m_lock);
  m_frames[name] = frame;
}

// On false, *frame is left untouched.
bool VoWindowList::savedFrame(const std::string &name, ZvRect *frame) const {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_frames.find(name);
  if (it == m_frames.end()) return false;
  *frame = it->second;
  return true;
}

void VoWindowList::reset() {
  std::vector<ZvWindow *> windows;
  {
    std::lock_guard<std::mutex> g(m_lock);
    // Copied first because forget() takes the lock and erases from m_entries, which must not
    // happen during this loop. m_nextNumber is not rewound, so windows tracked after a reset get
    // fresh numbers.
    for (auto &[w, e] : m_entries) windows.push_back(const_cast<ZvWindow *>(w));
  }
  for (ZvWindow *w : windows) forget(w);
  std::lock_guard<std::mutex> g(m_lock);
  m_frames.clear();
  m_key = nullptr;
}

void VoWindowList::windowDidOrderFront(ZvWindow *w) {
  ZvWindowBackend *next = nullptr;
  {
    std::lock_guard<std::mutex> g(m_lock);
    // Removing before inserting keeps a window in the order once, even if it was already visible.
    // Coming to the front also ends miniaturisation.
    m_order.erase(std::remove(m_order.begin(), m_order.end(), w), m_order.end());
    m_order.insert(m_order.begin(), w);
    m_entries[w].miniaturized = false;
    next = m_entries[w].next;
  }
  if (next) next->windowDidOrderFront(w);
}

void VoWindowList::windowDidOrderOut(ZvWindow *w) {
  ZvWindowBackend *next = nullptr;
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_order.erase(std::remove(m_order.begin(), m_order.end(), w), m_order.end());
    auto it = m_entries.find(w);
    if (it != m_entries.end()) next = it->second.next;
  }
  // Done outside the lock, since resignKeyWindow() locks through orderedWindows(). The window has
  // already left the order, and a new key window is chosen before the next backend is told.
  if (m_key == w) resignKeyWindow(w);
  if (next) next->windowDidOrderOut(w);
}

void VoWindowList::windowNeedsRepaint(ZvWindow *w) {
  ZvWindowBackend *next = nullptr;
  {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_entries.find(w);
    if (it != m_entries.end()) next = it->second.next;
  }
  if (next) next->windowNeedsRepaint(w);
}

// The entry stays, so a closed window keeps its number, title and behavior until forget().
void VoWindowList::windowDidClose(ZvWindow *w) {
  ZvWindowBackend *next = nullptr;
  {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_entries.find(w);
    if (it != m_entries.end()) next = it->second.next;
  }
  if (next) next->windowDidClose(w);
}
