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
    m_file.close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = m_file.errorString();
        return false;
    }
    const std::string header = rainCsvHeader();
    m_file.write(header.data(), qint64(header.size()));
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
    const bool written = m_file.write(text.data(), qint64(text.size())) == qint64(text.size());
    m_next = end;
    if (written && m_next < m_last)
        return;
    m_timer.stop();
    const bool flushed = written && m_file.flush();
    const QString error = flushed ? QString() : m_file.errorString();
    m_file.close();
    emit finished(m_last - m_first, error);
}
