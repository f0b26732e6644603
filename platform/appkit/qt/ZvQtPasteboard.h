// The general pasteboard on Qt's clipboard. Every new declaration on the pasteboard puts a
// mime-data object on the clipboard whose formats are the declared types; a receiver's
// read asks the pasteboard, so data made on demand is made only when read. Data that other
// programs put on the clipboard can be taken in the same way (importFromClipboard).
// Main thread only; needs a QApplication.
#ifndef ZV_QT_PASTEBOARD_H
#define ZV_QT_PASTEBOARD_H

#include "ZvPasteboard.h"

#include <memory>
#include <string>

class QMimeData;

// The MIME type of a pasteboard type and back (plain text, RTF, PDF by their public names;
// other types as "application/x-zv-<type>").
std::string ZvQtMimeTypeForPasteboardType(const std::string &type);
std::string ZvQtPasteboardTypeForMimeType(const std::string &mime);

// Mime data that reads a pasteboard on demand (the clipboard's and the drags').
QMimeData *ZvQtMakeLazyMimeData(std::shared_ptr<ZvPasteboard> pasteboard);

class ZvQtPasteboard {
 public:
  // Mirrors the general pasteboard until destroyed.
  ZvQtPasteboard();
  ~ZvQtPasteboard();
  ZvQtPasteboard(const ZvQtPasteboard &) = delete;
  ZvQtPasteboard &operator=(const ZvQtPasteboard &) = delete;

  // Declares on the general pasteboard what the clipboard offers now (when another program
  // owns it), read when asked for. False when the clipboard is ours or empty.
  bool importFromClipboard();

 private:
  void publish(ZvPasteboard &pb);
  bool m_publishing = false;
};

#endif
