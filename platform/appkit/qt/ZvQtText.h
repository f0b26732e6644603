// UTF-16 text between the model (std::u16string) and Qt (QString).
#ifndef ZV_QT_TEXT_H
#define ZV_QT_TEXT_H

#include <QtCore/QString>

#include <string>

inline QString ZvQtString(const std::u16string &s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

inline std::u16string ZvU16String(const QString &s) {
  return std::u16string(reinterpret_cast<const char16_t *>(s.utf16()), static_cast<size_t>(s.size()));
}

#endif
