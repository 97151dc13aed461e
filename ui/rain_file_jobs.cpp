#include "ui/rain_file_jobs.h"

#include "ui/rain_chart_texts.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// About 5 ms of work a slice on this machine.
constexpr int kLinesPerSlice = 20'000;
// A slice reads at most this much, so that a line too long to keep (skipped as it is
// read) holds the window no longer than a slice of short ones.
constexpr qint64 kBytesPerSlice = 2 << 20;

#ifdef Q_OS_UNIX
// The file opened for reading without waiting on it: O_NONBLOCK makes the open of a FIFO
// that nobody writes return at once, and it is refused with every other file that is no
// regular one (a device such as /dev/zero never ends). -1 with error set when refused.
int openRegularFile(const QString& path, QString* error) {
    // Not retried on EINTR: a stop signal that interrupts the open (a stuck network file
    // system) is meant to end it. A regular file's reads ignore O_NONBLOCK.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int saved = errno;
        ::close(fd);
        *error = S_ISREG(st.st_mode) ? QString::fromLocal8Bit(std::strerror(saved))
                                     : chart_text::kNotARegularFile;
        return -1;
    }
    return fd;
}
#endif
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
#ifdef Q_OS_UNIX
    const int fd = openRegularFile(path, error);
    if (fd < 0)
        return false;
    if (!m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = m_file.errorString();
        return false;
    }
#else
    m_file.setFileName(path);
    // A missing file is told by the open below, with the system's reason.
    if (const QFileInfo info(path); info.exists() && !info.isFile()) {
        *error = chart_text::kNotARegularFile;
        return false;
    }
    if (!m_file.open(QIODevice::ReadOnly)) {
        *error = m_file.errorString();
        return false;
    }
#endif
    m_reader = std::make_unique<RainLogReader>(series, QDateTime::currentMSecsSinceEpoch());
    m_block.resize(kBytesPerSlice);
    m_timer.start();
    return true;
}

void RainLogLoader::slice() {
    const qint64 n = m_file.read(m_block.data(), m_block.size());
    if (n > 0 && m_reader->bytes(std::string_view(m_block.constData(), std::size_t(n)))) {
        emit progressed();
        return;
    }
    // The end, a read error (told as the end: what was read is shown), or not a log.
    m_reader->end();
    m_timer.stop();
    m_file.close();
    m_block = QByteArray();
    emit finished(m_reader->result());
}

RainCsvWriter::RainCsvWriter(QObject* parent) : QObject(parent) {
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &RainCsvWriter::slice);
}

bool RainCsvWriter::start(const QString& path, const RainSeries& series, std::size_t first,
                          std::size_t last, QString* error, const CorrectedLevel* corrected) {
    m_timer.stop();
    std::string reason;
    m_file = ReplacementFile::begin(path.toStdString(), reason);
    if (!m_file || !m_file->write(rainCsvHeader(corrected != nullptr), reason)) {
        m_file.reset();
        *error = QString::fromStdString(reason);
        return false;
    }
    m_series = &series;
    m_corrected = corrected;
    m_first = m_next = first;
    m_last = last;
    m_timer.start();
    return true;
}

void RainCsvWriter::slice() {
    const std::size_t end = std::min(m_last, m_next + kLinesPerSlice);
    const std::string text = rainCsvLines(
        *m_series, m_next, end, [this](std::int64_t ms) { return m_offsets(ms); }, m_corrected);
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
