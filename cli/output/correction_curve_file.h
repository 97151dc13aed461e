// The correction curve of one gauge, read from the certificate data that `calibrate
// --certificate-data` writes: the fitted alpha and beta, the reference intensities the
// points were poured at (the range the curve holds over), and what names the calibration.
#pragma once

#include "core/rain/rain_correction.h"

#include <string>
#include <variant>

// Certificate data larger than this is not a calibration's: a run of any length writes a
// few KiB.
inline constexpr std::size_t kMaxCertificateDataBytes = 1u << 20;

// The curve, or why the text gives none (English, for the refusal that names the file).
[[nodiscard]] std::variant<CorrectionCurve, std::string>
correctionCurveFrom(const std::string& text);
// The same from a file: regular files only, at most kMaxCertificateDataBytes.
[[nodiscard]] std::variant<CorrectionCurve, std::string>
readCorrectionCurve(const std::string& path);
