#include "app/certificate_export.h"

#include "core/files/replace_file.h"
#include "serial/error_line.h"
#include "ui/certificate_page.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPageSize>
#include <QPdfWriter>

#include <filesystem>
#include <system_error>

namespace {
constexpr int kPngDpi = 150;
// Certificate data of the most points a calibration takes is some 40 KB; a file far beyond
// that is no certificate's, and is refused before it is read.
constexpr qint64 kMaxDataBytes = 1 << 20;

QString tr(const char* text) {
    return QCoreApplication::translate("Certificate", text);
}

int fail(int status, const QString& line) {
    printErrorLine(tr("zr4620d: %1").arg(line));
    return status;
}

// Where a certificate without -o goes: beside its data, when the data are a register's
// (named after the number they hold), as <number>.pdf. Empty for any other file.
QString besideInRegister(const QString& dataPath, const CertificateData& data) {
    const QFileInfo file(dataPath);
    if (!data.isCertificate || file.suffix() != QStringLiteral("json") ||
        file.completeBaseName() != data.number)
        return {};
    return file.dir().filePath(data.number + QStringLiteral(".pdf"));
}

// An output that can be written: .pdf or .png, and not there unless force. Empty if so.
QString outputProblem(const QString& outputPath, bool force) {
    const QString suffix = QFileInfo(outputPath).suffix().toLower();
    if (suffix != QStringLiteral("pdf") && suffix != QStringLiteral("png"))
        return tr("-o %1: the certificate is written as .pdf or .png.").arg(outputPath);
    if (!force && QFileInfo::exists(outputPath))
        return tr("%1 exists; give --force to write over it.").arg(outputPath);
    return {};
}
} // namespace

int exportCertificate(const QString& dataPath, const QString& given, bool force) {
    // A named output is looked at before the data are read, so that a wrong -o costs nothing.
    if (!given.isEmpty())
        if (const QString problem = outputProblem(given, force); !problem.isEmpty())
            return fail(2, problem);
    // A regular file only, looked at before it is opened: a FIFO would block the open, and a
    // device such as /dev/zero never ends.
    std::error_code code;
    const auto kind =
        std::filesystem::status(std::filesystem::path(dataPath.toStdU16String()), code).type();
    if (code)
        return fail(2, tr("%1: %2.").arg(dataPath, QString::fromStdString(code.message())));
    if (kind != std::filesystem::file_type::regular)
        return fail(
            2, tr("%1 is not a regular file; certificate data is read from a file.").arg(dataPath));
    QFile in(dataPath);
    if (!in.open(QIODevice::ReadOnly))
        return fail(2, tr("%1: %2.").arg(dataPath, in.errorString()));
    const QByteArray input = in.read(kMaxDataBytes + 1);
    if (input.size() > kMaxDataBytes)
        return fail(2, tr("%1 is larger than %2 KiB: not certificate data.")
                           .arg(dataPath)
                           .arg(kMaxDataBytes / 1024));
    QString problem;
    const std::optional<CertificateData> data = readCertificateData(input, problem);
    if (!data)
        return fail(2, tr("%1 is not certificate data (%2).").arg(dataPath, problem));
    QString outputPath = given;
    if (outputPath.isEmpty()) {
        outputPath = besideInRegister(dataPath, *data);
        if (outputPath.isEmpty())
            return fail(2, tr("%1 is no certificate named after its number (a register's "
                              "REG/ZR-2027-0001.json); give -o FILE.pdf or FILE.png.")
                               .arg(dataPath));
        if (const QString why = outputProblem(outputPath, force); !why.isEmpty())
            return fail(2, why);
    }
    const QString suffix = QFileInfo(outputPath).suffix().toLower();

    // Drawn in memory, then put in place by the one replacing writer: an existing file is
    // replaced only once the new one is whole on disk, and a link there is replaced, not
    // followed.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    bool written = buffer.open(QIODevice::WriteOnly);
    if (suffix == QStringLiteral("png")) {
        QImageWriter writer(&buffer, "png");
        written = written && writer.write(certificateImage(*data, kPngDpi));
        if (!written)
            problem = writer.errorString();
    } else {
        written = written && writeCertificatePdf(buffer, *data, problem);
    }
    if (!written)
        return fail(1, tr("%1: %2.").arg(outputPath, problem));
    std::string reason;
    if (!replaceFileWith(outputPath.toStdString(),
                         std::string_view(bytes.constData(), std::size_t(bytes.size())), reason))
        return fail(1, tr("%1: %2.").arg(outputPath, QString::fromStdString(reason)));
    return 0;
}
