#include "ui/rain_file_jobs.h"

#include <QDateTime>
#include <QTimeZone>

namespace {
// About 5 ms of work a slice on this machine.
constexpr int kLinesPerSlice = 20'000;
} // namespace

int LocalOffsets::operator()(std::int64_t ms) {
    const std::int64_t hour = ms / 3'600'000;
    if (hour != m_hour) {
        m_hour = hour;
        m_offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc() / 60;
    }
    return m_offset;
}

RainLogLoader::RainLogLoader(QObject* parent) : QObject(parent) {
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &RainLogLoader::slice);
}

bool RainLogLoader::start(const QString& path, RainSeries& series, QString* error) {
    m_timer.stop();
    m_file.close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        *error = m_file.errorString();
        return false;
    }
    m_reader = std::make_unique<RainLogReader>(series);
    m_timer.start();
    return true;
}

void RainLogLoader::slice() {
    bool more = true;
    for (int i = 0; i < kLinesPerSlice && more; ++i) {
        const QByteArray line = m_file.readLine();
        if (line.isEmpty()) {
            more = false;
            break;
        }
        const qsizetype n = line.endsWith('\n') ? line.size() - 1 : line.size();
        more = m_reader->line(std::string_view(line.constData(), std::size_t(n)));
    }
    if (more) {
        emit progressed();
        return;
    }
    m_timer.stop();
    m_file.close();
    emit finished(m_reader->result());
}

RainCsvWriter::RainCsvWriter(QObject* parent) : QObject(parent) {
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &RainCsvWriter::slice);
}

bool RainCsvWriter::start(const QString& path, const RainSeries& series, std::size_t first,
                          std::size_t last, QString* error) {
    m_timer.stop();
    std::string reason;
    m_file = ReplacementFile::begin(path.toStdString(), reason);
    if (!m_file || !m_file->write(rainCsvHeader(), reason)) {
        m_file.reset();
        *error = QString::fromStdString(reason);
        return false;
    }
    m_series = &series;
    m_first = m_next = first;
    m_last = last;
    m_timer.start();
    return true;
}

void RainCsvWriter::slice() {
    const std::size_t end = std::min(m_last, m_next + kLinesPerSlice);
    const std::string text =
        rainCsvLines(*m_series, m_next, end, [this](std::int64_t ms) { return m_offsets(ms); });
    std::string reason;
    const bool written = m_file->write(text, reason);
    m_next = end;
    if (written && m_next < m_last)
        return;
    m_timer.stop();
    // The commit syncs and renames: a sync that fails is told like a failed write.
    const bool committed = written && m_file->commit(reason);
    m_file.reset();
    emit finished(m_last - m_first, committed ? QString() : QString::fromStdString(reason));
}
