// Test helper: an exchange log as --log writes it, a data query and its three-register
// reply each second from start (ms since the epoch, at UTC+08:00), with the given counts.
#pragma once

#include "core/protocol/crc16.h"
#include "core/rain/iso_time.h"
#include "core/session/exchange_record.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdint>
#include <string>

inline QByteArray rainLogOf(const QList<int>& counts, qint64 start) {
    std::string text = exchangeLogHeader();
    for (qsizetype i = 0; i < counts.size(); ++i) {
        const auto c = std::uint16_t(counts[i]);
        const ExchangeRecord sent{ExchangeRecord::Direction::Sent,
                                  withCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x03}),
                                  ReplyKind::Data,
                                  11,
                                  0,
                                  ExchangeRecord::Fate::Shown};
        const ExchangeRecord got{
            ExchangeRecord::Direction::Received,
            withCrc({0x01, 0x03, 0x06, std::uint8_t(c >> 8), std::uint8_t(c), 0, 0, 0, 0x78}),
            ReplyKind::Data,
            11,
            0,
            ExchangeRecord::Fate::Shown};
        const std::string time = isoTime(start + i * 1000, 480);
        text += exchangeLogLine(time, sent) + exchangeLogLine(time, got);
    }
    return QByteArray::fromStdString(text);
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
