// Saving comm.set, kept apart from the reader: the reader is plain C++ (the fuzz targets
// build it alone), the save needs QSaveFile.
#include "serial/comm_settings_save.h"

#include <QSaveFile>
#include <QString>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

bool writeCommSettings(const std::filesystem::path& file, const CommSettings& settings) {
    // QSaveFile writes a temporary file of a unique name that it creates exclusively (on
    // Linux an unnamed one), so nothing planted beside comm.set is followed or truncated;
    // it syncs it, gives it comm.set's mode and renames it over comm.set, and a failed
    // save leaves the old file whole. Where the directory refuses new files but comm.set
    // itself is writable, the fallback rewrites comm.set in place.
    QSaveFile out(QString::fromStdU16String(file.u16string()));
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const std::string line = formatCommSettings(settings);
    if (out.write(line.data(), static_cast<qint64>(line.size())) !=
        static_cast<qint64>(line.size())) {
        out.cancelWriting();
        return false;
    }
#ifdef Q_OS_UNIX
    // QSaveFile syncs before renaming too, but ignores a failure: a line that may not
    // have reached the disk must not replace the old one.
    if (!out.flush() || ::fsync(out.handle()) != 0) {
        out.cancelWriting();
        return false;
    }
#endif
    return out.commit();
}
