#include "app/certificate_export.h"

#include "serial/error_line.h"
#include "ui/certificate_page.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>

namespace {
constexpr int kPngDpi = 150;

QString tr(const char* text) {
    return QCoreApplication::translate("Certificate", text);
}

int fail(int status, const QString& line) {
    printErrorLine(tr("zr4620d: %1").arg(line));
    return status;
}
} // namespace

int exportCertificate(const QString& dataPath, const QString& outputPath, bool force) {
    const QString suffix = QFileInfo(outputPath).suffix().toLower();
    if (suffix != QStringLiteral("pdf") && suffix != QStringLiteral("png"))
        return fail(2, tr("-o %1: the certificate is written as .pdf or .png.").arg(outputPath));
    if (!force && QFileInfo::exists(outputPath))
        return fail(2, tr("%1 exists; give --force to write over it.").arg(outputPath));
    QFile in(dataPath);
    if (!in.open(QIODevice::ReadOnly))
        return fail(2, tr("%1: %2.").arg(dataPath, in.errorString()));
    QString problem;
    const std::optional<CertificateData> data = readCertificateData(in.readAll(), problem);
    if (!data)
        return fail(2, tr("%1 is not certificate data (%2).").arg(dataPath, problem));

    // Whole or not at all: an existing file is replaced only once the new one is complete.
    QSaveFile out(outputPath);
    if (!out.open(QIODevice::WriteOnly))
        return fail(1, tr("%1: %2.").arg(outputPath, out.errorString()));
    bool written = false;
    if (suffix == QStringLiteral("png")) {
        QImageWriter writer(&out, "png");
        written = writer.write(certificateImage(*data, kPngDpi));
        if (!written)
            problem = writer.errorString();
    } else {
        written = writeCertificatePdf(out, *data, problem);
    }
    if (!written) {
        out.cancelWriting();
        return fail(1, tr("%1: %2.").arg(outputPath, problem));
    }
    if (!out.commit())
        return fail(1, tr("%1: %2.").arg(outputPath, out.errorString()));
    return 0;
}
