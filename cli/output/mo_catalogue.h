// Looks texts up in a compiled GNU gettext catalogue (.mo) held in memory. The Windows build
// has no libintl, so its catalogue is built into the executable and read with this; on Linux
// the C library's gettext reads the installed one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

class MoCatalogue {
public:
    // An empty catalogue: every lookup misses.
    MoCatalogue() = default;
    // Over bytes that outlive the catalogue. Bytes that are no .mo (a wrong magic number, a
    // table or a string past the end) leave it empty rather than risk reading outside them.
    MoCatalogue(const unsigned char* bytes, std::size_t size);

    [[nodiscard]] bool empty() const { return m_count == 0; }
    // The translation of original; nullopt when the catalogue has none (or an empty one). For
    // a plural entry, its first form.
    [[nodiscard]] std::optional<std::string_view> find(std::string_view original) const;

private:
    [[nodiscard]] std::uint32_t word(std::size_t offset) const;
    // The string the table entry at offset describes, up to its first NUL; nullopt when it
    // does not lie within the bytes.
    [[nodiscard]] std::optional<std::string_view> entry(std::size_t tableOffset) const;

    const unsigned char* m_bytes = nullptr;
    std::size_t m_size = 0;
    bool m_bigEndian = false;
    std::uint32_t m_count = 0;
    std::uint32_t m_originals = 0;
    std::uint32_t m_translations = 0;
};
