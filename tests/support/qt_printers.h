/*
 * Prints Qt values as plain text through PrintTo overloads, which GoogleTest finds by
 * argument-dependent lookup. They therefore sit in the global namespace, where Qt declares these
 * types, and must be visible wherever such a value is compared.
 */
#pragma once

// Readable GoogleTest failure messages for the Qt values the tests compare.

#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << "[" << list.join(QStringLiteral(", ")).toStdString() << "]";
}

// Opaque red prints as #ff0000; at alpha 128 it prints as #80ff0000, alpha first.
inline void PrintTo(const QColor& c, std::ostream* os) {
    *os << c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb).toStdString();
}

inline void PrintTo(const QSize& s, std::ostream* os) {
    *os << s.width() << "x" << s.height();
}

inline void PrintTo(const QUrl& url, std::ostream* os) {
    *os << url.toString().toStdString();
}

inline void PrintTo(const QList<QUrl>& urls, std::ostream* os) {
    *os << "[";
    for (const QUrl& url : urls)
        *os << url.toString().toStdString() << " ";
    *os << "]";
}
