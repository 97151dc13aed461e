// The Windows build's message catalogues, compiled from cli/po by msgfmt and built into the
// executable (cmake/embed_bytes.cmake), since Windows has no libintl to find them on disk.
#pragma once

#include <cstddef>

extern const unsigned char kZhCnCatalogue[];
extern const std::size_t kZhCnCatalogueSize;
