// The general pasteboard mirrored to Qt's clipboard with data made on demand.
#include "ZvQtPasteboard.h"

#include <QtCore/QMimeData>
#include <QtCore/QStringList>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace {

// Shared by both mapping functions: "a" becomes "application/x-zv-a", and the way back cuts off
// exactly this prefix.
const char *kPrivatePrefix = "application/x-zv-";

// Reads the pasteboard when a receiver asks. The pasteboard is held by a non-owning handle
// for the general one (it lives as long as the process).
class ZvLazyMimeData : public QMimeData {
 public:
  // The change count ties the object to one declaration; once the pasteboard moves on, it offers
  // nothing.
  ZvLazyMimeData(std::shared_ptr<ZvPasteboard> pb, int64_t changeCount) : m_pb(std::move(pb)), m_change(changeCount) {}
  bool isCurrent() const { return m_pb && m_pb->changeCount() == m_change; }
  // Lists types without fetching their data. Text appears under two names, so receivers asking for
  // plain "text/plain" find it too.
  QStringList formats() const override {
    QStringList list;
    if (!isCurrent()) return list;
    for (const auto &t : m_pb->types()) {
      list << QString::fromStdString(ZvQtMimeTypeForPasteboardType(t));
      if (t == kZvPasteboardTypeString) list << QStringLiteral("text/plain");
    }
    return list;
  }
  bool hasFormat(const QString &mime) const override { return formats().contains(mime); }

 protected:
  // This read is what can set off a provider. Text goes back as a QString decoded from UTF-8,
  // other types as raw bytes; a type without data gives an invalid QVariant.
  QVariant retrieveData(const QString &mime, QMetaType) const override {
    if (!isCurrent()) return QVariant();
    std::string type = mime == QLatin1String("text/plain") ? std::string(kZvPasteboardTypeString)
                                                            : ZvQtPasteboardTypeForMimeType(mime.toStdString());
    auto data = m_pb->dataForType(type);
    if (!data) return QVariant();
    QByteArray bytes(reinterpret_cast<const char *>(data->data()), static_cast<qsizetype>(data->size()));
    if (type == kZvPasteboardTypeString) return QString::fromUtf8(bytes);
    return bytes;
  }

 private:
  std::shared_ptr<ZvPasteboard> m_pb;
  int64_t m_change;
};

// The empty deleter keeps the shared_ptr from deleting an object it does not own.
std::shared_ptr<ZvPasteboard> General() { return std::shared_ptr<ZvPasteboard>(&ZvPasteboard::general(), [](ZvPasteboard *) {}); }

}  // namespace

std::string ZvQtMimeTypeForPasteboardType(const std::string &type) {
  if (type == kZvPasteboardTypeString) return "text/plain;charset=utf-8";
  if (type == kZvPasteboardTypeRTF) return "text/rtf";
  if (type == kZvPasteboardTypePDF) return "application/pdf";
  return kPrivatePrefix + type;
}

// Several MIME names can give one type, and a name outside the mapping, such as "image/png", gives
// an empty string that importFromClipboard skips.
std::string ZvQtPasteboardTypeForMimeType(const std::string &mime) {
  if (mime == "text/plain;charset=utf-8" || mime == "text/plain") return kZvPasteboardTypeString;
  if (mime == "text/rtf" || mime == "application/rtf") return kZvPasteboardTypeRTF;
  if (mime == "application/pdf") return kZvPasteboardTypePDF;
  if (mime.rfind(kPrivatePrefix, 0) == 0) return mime.substr(std::string(kPrivatePrefix).size());
  return std::string();
}

QMimeData *ZvQtMakeLazyMimeData(std::shared_ptr<ZvPasteboard> pasteboard) {
  int64_t change = pasteboard ? pasteboard->changeCount() : -1;
  return new ZvLazyMimeData(std::move(pasteboard), change);
}

ZvQtPasteboard::ZvQtPasteboard() {
  // The handler captures this, so the destructor must remove it.
  ZvPasteboard::general().setChangeHandler([this](ZvPasteboard &pb) { publish(pb); });
}

ZvQtPasteboard::~ZvQtPasteboard() { ZvPasteboard::general().setChangeHandler(nullptr); }

void ZvQtPasteboard::publish(ZvPasteboard &) {
  // Set during an import. Publishing then would replace the other program's clipboard data with an
  // offer that reads back from the clipboard.
  if (m_publishing) return;
  QClipboard *clipboard = QGuiApplication::clipboard();
  if (!clipboard) return;
  // The clipboard takes ownership of the new object.
  clipboard->setMimeData(ZvQtMakeLazyMimeData(General()));
}

bool ZvQtPasteboard::importFromClipboard() {
  QClipboard *clipboard = QGuiApplication::clipboard();
  const QMimeData *mime = clipboard ? clipboard->mimeData() : nullptr;
  // Our own offer is recognised by its class; importing it would make the pasteboard its own
  // source.
  if (!mime || dynamic_cast<const ZvLazyMimeData *>(mime)) return false;
  std::vector<std::string> types;
  for (const QString &f : mime->formats()) {
    std::string t = ZvQtPasteboardTypeForMimeType(f.toStdString());
    // A program offering both "text/plain" and "text/plain;charset=utf-8" must yield the string
    // type once.
    if (!t.empty() && std::find(types.begin(), types.end(), t) == types.end()) types.push_back(t);
  }
  if (types.empty()) return false;
  m_publishing = true;
  ZvPasteboard::general().declareTypes(types, [](ZvPasteboard &pb, const std::string &type) {
    // The provider runs later, when the earlier mime pointer may be dead, so the clipboard is
    // asked afresh.
    QClipboard *cb = QGuiApplication::clipboard();
    const QMimeData *m = cb ? cb->mimeData() : nullptr;
    if (!m) return;
    // Text goes through text(), which does the decoding, so that UTF-8 is stored whatever form was
    // offered.
    QByteArray bytes = type == kZvPasteboardTypeString ? m->text().toUtf8()
                                                       : m->data(QString::fromStdString(ZvQtMimeTypeForPasteboardType(type)));
    pb.setData(std::vector<uint8_t>(bytes.begin(), bytes.end()), type);
  });
  m_publishing = false;
  return true;
}
