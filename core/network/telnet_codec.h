// The telnet layer of a device server's TCP stream: data bytes with 0xFF doubled, option
// negotiation (WILL/WONT/DO/DONT) and sub-negotiation. A filter in both directions that
// keeps its state across chunks, so that a command cut by a TCP segment boundary is
// joined again. It never touches a socket: the caller feeds what it read and sends what
// the codec hands back.
#pragma once

#include "core/protocol/bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kOptionBinary = 0;
inline constexpr std::uint8_t kOptionEcho = 1;
inline constexpr std::uint8_t kOptionSuppressGoAhead = 3;
inline constexpr std::uint8_t kOptionComPort = 44;

// A sub-negotiation received whole: IAC SB option payload IAC SE, with the payload's
// doubled 0xFF bytes already single.
struct Subnegotiation {
    std::uint8_t option = 0;
    Bytes payload;
    friend bool operator==(const Subnegotiation&, const Subnegotiation&) = default;
};

// What one chunk of the stream held.
struct Received {
    Bytes data; // the serial line's bytes, in order
    std::vector<Subnegotiation> subnegotiations;
};

// The state of one option on one side, as in RFC 1143: asked for and not yet answered
// (WantYes, WantNo), or settled.
enum class OptionState : std::uint8_t { No, Yes, WantYes, WantNo };

class Codec {
public:
    // The options this end agrees to: `local` ones it will perform itself (answers DO with
    // WILL), `remote` ones it lets the other end perform (answers WILL with DO). Every
    // other option is refused.
    Codec(std::vector<std::uint8_t> local, std::vector<std::uint8_t> remote);

    // Asks to perform `option` here (WILL) or for the other end to perform it (DO); the
    // request is queued in output(). Asking again while asked or enabled sends nothing.
    void requestLocal(std::uint8_t option);
    void requestRemote(std::uint8_t option);

    // Reads a chunk of the stream. Negotiation answers go to output().
    [[nodiscard]] Received receive(const std::uint8_t* data, std::size_t size);
    [[nodiscard]] Received receive(const Bytes& chunk) {
        return receive(chunk.data(), chunk.size());
    }

    // The bytes that carry `data` over the stream: every 0xFF doubled.
    [[nodiscard]] static Bytes encodeData(const Bytes& data);
    // IAC SB option payload IAC SE, with 0xFF in the payload doubled.
    [[nodiscard]] static Bytes encodeSubnegotiation(std::uint8_t option, const Bytes& payload);

    // Negotiation waiting to be sent, taken once.
    [[nodiscard]] Bytes takeOutput();
    void queue(const Bytes& bytes);

    [[nodiscard]] OptionState local(std::uint8_t option) const { return m_local[option]; }
    [[nodiscard]] OptionState remote(std::uint8_t option) const { return m_remote[option]; }

    // A sub-negotiation longer than this is dropped whole: a broken or hostile peer
    // cannot make the codec hold an unbounded buffer.
    static constexpr std::size_t kMaxSubnegotiation = 1024;

private:
    enum class Parse : std::uint8_t { Data, Iac, Verb, SbOption, Sb, SbIac };

    void command(std::uint8_t verb, std::uint8_t option);
    void reply(std::uint8_t verb, std::uint8_t option);

    std::array<bool, 256> m_acceptLocal{};
    std::array<bool, 256> m_acceptRemote{};
    std::array<OptionState, 256> m_local{};
    std::array<OptionState, 256> m_remote{};
    Parse m_parse = Parse::Data;
    std::uint8_t m_verb = 0;
    Subnegotiation m_sb;
    bool m_sbTooLong = false;
    Bytes m_output;
};

} // namespace telnet
