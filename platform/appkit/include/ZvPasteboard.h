// Pasteboards and drag sessions of the window layer, without a screen.
//
// A pasteboard holds typed data. Its owner declares the types it offers and writes some of
// them at once; the others are made on demand: the first read of a declared type that has
// no data yet asks the owner's provider, and what the provider writes is kept. A new
// declaration replaces everything and bumps the change count. The general pasteboard is the
// process's clipboard; a backend (ZvQtPasteboard) mirrors it to the system's.
//
// A drag session carries one pasteboard made from its items; a backend (ZvQtDrag) runs it
// on screen, tests read the last session begun.
//
// Main thread only.
#ifndef ZV_PASTEBOARD_H
#define ZV_PASTEBOARD_H

#include "ZvCanvas.h"
#include "ZvGeometry.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char *kZvPasteboardTypeString = "public.utf8-plain-text";
inline constexpr const char *kZvPasteboardTypeRTF = "public.rtf";
inline constexpr const char *kZvPasteboardTypePDF = "com.adobe.pdf";

class ZvPasteboard {
 public:
  using Bytes = std::vector<uint8_t>;
  // Writes the requested type with setData (or writes nothing).
  using Provider = std::function<void(ZvPasteboard &pasteboard, const std::string &type)>;

  static ZvPasteboard &general() {
    static ZvPasteboard pb;
    return pb;
  }

  // Replaces the contents: the types offered, their provider (may be empty). Answers the
  // new change count.
  int64_t declareTypes(std::vector<std::string> types, Provider provider) {
    m_types = std::move(types);
    m_data.clear();
    m_provider = std::move(provider);
    ++m_changeCount;
    if (m_changed) m_changed(*this);
    return m_changeCount;
  }
  // Adds types to the declared ones (their data made by the same provider).
  void addTypes(const std::vector<std::string> &types) {
    for (const auto &t : types)
      if (!hasType(t)) m_types.push_back(t);
    if (m_changed) m_changed(*this);
  }
  // Only a declared type can be written.
  bool setData(const Bytes &data, const std::string &type) {
    if (!hasType(type)) return false;
    m_data[type] = data;
    return true;
  }
  bool setString(const std::string &s, const std::string &type) { return setData(Bytes(s.begin(), s.end()), type); }

  const std::vector<std::string> &types() const { return m_types; }
  bool hasType(const std::string &type) const { return std::find(m_types.begin(), m_types.end(), type) != m_types.end(); }
  // The first of the given types that is offered, or empty.
  std::string availableTypeFromArray(const std::vector<std::string> &types) const {
    for (const auto &t : types)
      if (hasType(t)) return t;
    return {};
  }
  // The data of a type, asking the provider once when the type is declared without data.
  std::optional<Bytes> dataForType(const std::string &type) {
    if (!hasType(type)) return std::nullopt;
    auto it = m_data.find(type);
    if (it == m_data.end() && m_provider) {
      int64_t count = m_changeCount;
      Provider provider = m_provider;  // the provider may declare anew
      provider(*this, type);
      if (count != m_changeCount) return std::nullopt;
      it = m_data.find(type);
    }
    if (it == m_data.end()) return std::nullopt;
    ++m_reads[type];
    return it->second;
  }
  std::optional<std::string> stringForType(const std::string &type) {
    auto d = dataForType(type);
    if (!d) return std::nullopt;
    return std::string(d->begin(), d->end());
  }
  // Whether the data of a type is there already (not waiting for its provider).
  bool hasDataForType(const std::string &type) const { return m_data.count(type) != 0; }
  int64_t changeCount() const { return m_changeCount; }
  void clearContents() { declareTypes({}, nullptr); }

  // Told of every declaration (the backend's mirror).
  void setChangeHandler(std::function<void(ZvPasteboard &)> handler) { m_changed = std::move(handler); }

 private:
  std::vector<std::string> m_types;
  std::map<std::string, Bytes> m_data;
  std::map<std::string, int> m_reads;
  Provider m_provider;
  int64_t m_changeCount = 0;
  std::function<void(ZvPasteboard &)> m_changed;
};

enum : uint32_t {
  kZvDragOperationNone = 0,
  kZvDragOperationCopy = 1,
  kZvDragOperationLink = 2,
  kZvDragOperationGeneric = 4,
  kZvDragOperationMove = 16,
};

// One dragged thing: the types it offers, the data written at once and the provider of the rest.
struct ZvPasteboardItem {
  std::vector<std::string> types;
  std::map<std::string, ZvPasteboard::Bytes> data;
  ZvPasteboard::Provider provider;
};

struct ZvDraggingItem {
  ZvPasteboardItem item;
  ZvRect draggingFrame;  // in the source view's coordinates
  std::vector<uint8_t> imagePNG;
};

// What a drop target is told of a drag.
struct ZvDraggingInfo {
  std::shared_ptr<ZvPasteboard> pasteboard;
  const void *source = nullptr;
  uint32_t sourceOperationMask = kZvDragOperationCopy;
};

struct ZvDraggingSession {
  std::vector<ZvDraggingItem> items;
  const void *source = nullptr;
  uint32_t sourceOperationMask = kZvDragOperationCopy;
  bool animatesToStartingPositionsOnCancelOrFail = false;
  ZvPoint startLocationInWindow;
  std::shared_ptr<ZvPasteboard> pasteboard;

  // The drag's pasteboard: the first item's types, its data and its provider.
  static std::shared_ptr<ZvPasteboard> pasteboardFor(const ZvPasteboardItem &item) {
    auto pb = std::make_shared<ZvPasteboard>();
    pb->declareTypes(item.types, item.provider);
    for (const auto &[type, bytes] : item.data) pb->setData(bytes, type);
    return pb;
  }
  ZvDraggingInfo draggingInfo() const { return ZvDraggingInfo{pasteboard, source, sourceOperationMask}; }
};

// Begins drags: records the session and hands it to the backend when one is installed.
class ZvDragManager {
 public:
  static ZvDragManager &shared() {
    static ZvDragManager manager;
    return manager;
  }
  std::shared_ptr<ZvDraggingSession> beginDraggingSession(std::vector<ZvDraggingItem> items, ZvPoint location,
                                                          const void *source, uint32_t sourceMask) {
    auto s = std::make_shared<ZvDraggingSession>();
    s->items = std::move(items);
    s->source = source;
    s->sourceOperationMask = sourceMask;
    s->startLocationInWindow = location;
    if (!s->items.empty()) s->pasteboard = ZvDraggingSession::pasteboardFor(s->items.front().item);
    m_last = s;
    ++m_count;
    if (m_backend) m_backend(s);
    return s;
  }
  const std::shared_ptr<ZvDraggingSession> &lastSession() const { return m_last; }
  int sessionCount() const { return m_count; }
  void reset() {
    m_last.reset();
    m_count = 0;
  }
  void setBackend(std::function<void(std::shared_ptr<ZvDraggingSession>)> backend) { m_backend = std::move(backend); }

 private:
  std::shared_ptr<ZvDraggingSession> m_last;
  int m_count = 0;
  std::function<void(std::shared_ptr<ZvDraggingSession>)> m_backend;
};

#endif
