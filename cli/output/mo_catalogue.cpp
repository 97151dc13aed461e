// The .mo layout: a header of 32-bit words (magic, revision, count, offset of the originals'
// table, offset of the translations' table), then per table `count` pairs of (length, offset).
// msgfmt sorts the originals bytewise, so a binary search finds one; the hash table is left
// unused.
#include "cli/output/mo_catalogue.h"

#include <cstring>

namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::size_t kHeaderSize = 20; // magic, revision, count, two table offsets

} // namespace

MoCatalogue::MoCatalogue(const unsigned char* bytes, std::size_t size)
    : m_bytes(bytes), m_size(bytes ? size : 0) {
    if (m_size < kHeaderSize)
        return;
    // The writer's byte order: the magic number reads right one way round.
    if (word(0) != kMagic) {
        m_bigEndian = true;
        if (word(0) != kMagic)
            return;
    }
    // Revision 0 and 1 share this layout; a later major revision may not.
    if ((word(4) >> 16) > 1)
        return;
    const std::uint64_t count = word(8);
    const std::uint64_t originals = word(12);
    const std::uint64_t translations = word(16);
    const std::uint64_t tableBytes = count * 8;
    if (originals + tableBytes > m_size || translations + tableBytes > m_size)
        return;
    m_count = static_cast<std::uint32_t>(count);
    m_originals = static_cast<std::uint32_t>(originals);
    m_translations = static_cast<std::uint32_t>(translations);
}

std::uint32_t MoCatalogue::word(std::size_t offset) const {
    const unsigned char* p = m_bytes + offset;
    if (m_bigEndian)
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
               p[3];
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

std::optional<std::string_view> MoCatalogue::entry(std::size_t tableOffset) const {
    const std::uint64_t length = word(tableOffset);
    const std::uint64_t offset = word(tableOffset + 4);
    // msgfmt writes a NUL after every string; without it the length cannot be trusted.
    if (offset + length >= m_size || m_bytes[offset + length] != '\0')
        return std::nullopt;
    const char* text = reinterpret_cast<const char*>(m_bytes + offset);
    // A plural entry holds its forms NUL-separated: the first one is the singular.
    return std::string_view(text, std::strlen(text));
}

std::optional<std::string_view> MoCatalogue::find(std::string_view original) const {
    std::uint32_t low = 0;
    std::uint32_t high = m_count;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        const std::optional<std::string_view> candidate =
            entry(m_originals + std::size_t(middle) * 8);
        if (!candidate)
            return std::nullopt;
        // Bytewise, as msgfmt sorted them (string_view compares chars as unsigned).
        const int order = candidate->compare(original);
        if (order == 0) {
            const std::optional<std::string_view> translation =
                entry(m_translations + std::size_t(middle) * 8);
            if (!translation || translation->empty())
                return std::nullopt;
            return translation;
        }
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return std::nullopt;
}
