// Reading a log and writing an export in slices on the window's own event loop, so that
// a day's file (hundreds of megabytes) never holds the window still.
#pragma once

#include "core/files/replace_file.h"
#include "core/rain/rain_csv.h"
#include "core/rain/rain_log_reader.h"
#include "core/rain/rain_series.h"

#include <QFile>
#include <QObject>
#include <QTimer>

#include <memory>

// The local time zone's offset, looked up once an hour of data.
class LocalOffsets {
public:
    int operator()(std::int64_t ms);

private:
    std::int64_t m_hour = -1;
    int m_offset = 0;
};

class RainLogLoader : public QObject {
    Q_OBJECT
public:
    explicit RainLogLoader(QObject* parent = nullptr);

    // Reads path into series (which must outlive the reading); false when the file does
    // not open or is no regular file (error says why). Never waits on the file: a FIFO
    // or a device is refused without being read.
    bool start(const QString& path, RainSeries& series, QString* error);
    bool running() const { return m_timer.isActive(); }

signals:
    void progressed();
    void finished(const RainLogResult& result);

private:
    void slice();

    QFile m_file;
    std::unique_ptr<RainLogReader> m_reader;
    QByteArray m_block;
    QTimer m_timer;
};

class RainCsvWriter : public QObject {
    Q_OBJECT
public:
    explicit RainCsvWriter(QObject* parent = nullptr);

    // Writes points [first, last) of series to path through a replacement file: the old file
    // stays whole until the new one is complete and synced, and on any failure. False when
    // the file cannot be begun (error says why, in strerror's words).
    // corrected, when given, must outlive the writing: its column goes beside the counts.
    bool start(const QString& path, const RainSeries& series, std::size_t first, std::size_t last,
               QString* error, const CorrectedLevel* corrected = nullptr);
    bool running() const { return m_timer.isActive(); }

signals:
    // error is empty on success.
    void finished(std::size_t points, const QString& error);

private:
    void slice();

    std::unique_ptr<ReplacementFile> m_file;
    const RainSeries* m_series = nullptr;
    const CorrectedLevel* m_corrected = nullptr;
    std::size_t m_next = 0;
    std::size_t m_first = 0;
    std::size_t m_last = 0;
    LocalOffsets m_offsets;
    QTimer m_timer;
};
