// Bytes and QByteArray, both ways, for tests that write frames as hex.
#pragma once

#include "core/protocol/bytes.h"

#include <QByteArray>

#include <optional>

inline Bytes bytesOf(const QByteArray& a) {
    return Bytes(a.begin(), a.end());
}

// Empty for nullopt (a closed port's input()).
inline QByteArray arrayOf(const std::optional<Bytes>& b) {
    return b ? QByteArray(reinterpret_cast<const char*>(b->data()), qsizetype(b->size()))
             : QByteArray();
}

inline QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}
