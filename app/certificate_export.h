// zr4620d --certificate FILE.json -o cert.pdf: the certificate printed without a window.
// Without -o (outputPath empty) a certificate whose data lie in a register, named after the
// number they hold (REG/ZR-2027-0001.json), is printed beside them as REG/ZR-2027-0001.pdf;
// any other file needs -o.
#pragma once

#include <QString>

// The exit status: 0 written; 2 for data that is not a certificate's, an output that exists
// without force, an output that is neither .pdf nor .png, or no -o for data outside a
// register; 1 when writing failed. One line on stderr says why.
int exportCertificate(const QString& dataPath, const QString& outputPath, bool force);
