// One line for the operator on standard error: why a port, a log or a directory failed.
// Written in one call, so that it stays whole beside whatever else goes to stderr.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

inline void printErrorLine(const QString& line) {
    const QByteArray bytes = (line + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}
