#include "core/network/telnet_codec.h"

namespace telnet {

Codec::Codec(std::vector<std::uint8_t> local, std::vector<std::uint8_t> remote) {
    for (std::uint8_t option : local)
        m_acceptLocal[option] = true;
    for (std::uint8_t option : remote)
        m_acceptRemote[option] = true;
}

void Codec::reply(std::uint8_t verb, std::uint8_t option) {
    m_output.insert(m_output.end(), {kIac, verb, option});
}

void Codec::queue(const Bytes& bytes) {
    m_output.insert(m_output.end(), bytes.begin(), bytes.end());
}

Bytes Codec::takeOutput() {
    Bytes out;
    out.swap(m_output);
    return out;
}

void Codec::requestLocal(std::uint8_t option) {
    m_acceptLocal[option] = true;
    if (m_local[option] != OptionState::No)
        return;
    m_local[option] = OptionState::WantYes;
    reply(kWill, option);
}

void Codec::requestRemote(std::uint8_t option) {
    m_acceptRemote[option] = true;
    if (m_remote[option] != OptionState::No)
        return;
    m_remote[option] = OptionState::WantYes;
    reply(kDo, option);
}

// Each side answers only a change: a request for the state an option is already in gets no
// answer, and an answer to our own request is not answered again. That is what keeps two
// ends from acknowledging each other in a loop.
void Codec::command(std::uint8_t verb, std::uint8_t option) {
    const bool offer = verb == kWill || verb == kDo;
    const bool aboutRemote = verb == kWill || verb == kWont;
    OptionState& state = aboutRemote ? m_remote[option] : m_local[option];
    const bool accepted = aboutRemote ? m_acceptRemote[option] : m_acceptLocal[option];
    const std::uint8_t yes = aboutRemote ? kDo : kWill;
    const std::uint8_t no = aboutRemote ? kDont : kWont;
    switch (state) {
    case OptionState::No:
        if (!offer)
            return;
        if (accepted) {
            state = OptionState::Yes;
            reply(yes, option);
        } else {
            reply(no, option);
        }
        return;
    case OptionState::Yes:
        if (offer)
            return;
        state = OptionState::No;
        reply(no, option);
        return;
    case OptionState::WantYes:
        state = offer ? OptionState::Yes : OptionState::No;
        return;
    case OptionState::WantNo:
        state = OptionState::No;
        return;
    }
}

Received Codec::receive(const std::uint8_t* data, std::size_t size) {
    Received out;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        switch (m_parse) {
        case Parse::Data:
            if (b == kIac)
                m_parse = Parse::Iac;
            else
                out.data.push_back(b);
            break;
        case Parse::SbIac:
            if (b == kIac) {
                if (m_sb.payload.size() < kMaxSubnegotiation)
                    m_sb.payload.push_back(kIac);
                else
                    m_sbTooLong = true;
                m_parse = Parse::Sb;
                break;
            }
            if (b == kSe) {
                if (!m_sbTooLong)
                    out.subnegotiations.push_back(std::move(m_sb));
                m_sb = {};
                m_sbTooLong = false;
                m_parse = Parse::Data;
                break;
            }
            // IAC and anything but SE or IAC inside a sub-negotiation: the peer broke it off.
            // Drop what was gathered and read the byte as the command it starts.
            m_sb = {};
            m_sbTooLong = false;
            [[fallthrough]];
        case Parse::Iac:
            if (b == kIac) {
                out.data.push_back(kIac);
                m_parse = Parse::Data;
            } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                m_verb = b;
                m_parse = Parse::Verb;
            } else if (b == kSb) {
                m_parse = Parse::SbOption;
            } else {
                // NOP, GA, DM, BRK, AYT... and a stray SE carry nothing for a serial line.
                m_parse = Parse::Data;
            }
            break;
        case Parse::Verb:
            command(m_verb, b);
            m_parse = Parse::Data;
            break;
        case Parse::SbOption:
            m_sb.option = b;
            m_sb.payload.clear();
            m_parse = Parse::Sb;
            break;
        case Parse::Sb:
            if (b == kIac)
                m_parse = Parse::SbIac;
            else if (m_sb.payload.size() < kMaxSubnegotiation)
                m_sb.payload.push_back(b);
            else
                m_sbTooLong = true;
            break;
        }
    }
    return out;
}

Bytes Codec::encodeData(const Bytes& data) {
    Bytes out;
    out.reserve(data.size() + 4);
    for (std::uint8_t b : data) {
        out.push_back(b);
        if (b == kIac)
            out.push_back(kIac);
    }
    return out;
}

Bytes Codec::encodeSubnegotiation(std::uint8_t option, const Bytes& payload) {
    Bytes out{kIac, kSb, option};
    const Bytes escaped = encodeData(payload);
    out.insert(out.end(), escaped.begin(), escaped.end());
    out.insert(out.end(), {kIac, kSe});
    return out;
}

} // namespace telnet
