// zr4620d --certificate FILE.json -o cert.pdf: the certificate printed without a window.
#pragma once

#include <QString>

// The exit status: 0 written; 2 for data that is not a certificate's, an output that exists
// without force, or an output that is neither .pdf nor .png; 1 when writing failed. One line
// on stderr says why.
int exportCertificate(const QString& dataPath, const QString& outputPath, bool force);
