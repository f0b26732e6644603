// UTF-16 text of the tools' model as a Qt string.
#ifndef LX_QT_TEXT_H
#define LX_QT_TEXT_H

#include <QtCore/QString>

#include <string>

inline QString LXQtText(const std::u16string &s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

#endif
