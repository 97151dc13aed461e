#include "cli/line/line_router.h"

#include "core/network/line_address.h"

std::optional<LineOpenFailure> LineRouter::open(const std::string& device, int baud) {
    close();
    Kind kind = Kind::Serial;
    if (looksLikeLineAddress(device)) {
        // A COMn link may hold an address that --port would have refused.
        const std::optional<LineAddress> address = parseLineAddress(device);
        if (!address) {
            LineOpenFailure failure;
            failure.reason = lineAddressProblem(device);
            return failure;
        }
        kind = address->scheme == LineAddress::Scheme::Raw ? Kind::Raw : Kind::Rfc2217;
    }
    if (kind != m_kind || !m_line) {
        const Maker& make = kind == Kind::Serial ? m_makeSerial
                            : kind == Kind::Raw  ? m_makeRaw
                                                 : m_makeRfc2217;
        m_line = make();
        m_kind = kind;
    }
    return m_line->open(device, baud);
}

void LineRouter::close() {
    if (m_line)
        m_line->close();
}

SerialLine::WriteResult LineRouter::write(const Bytes& bytes, LineClock::time_point deadline) {
    return m_line ? m_line->write(bytes, deadline) : WriteResult::Failed;
}

bool LineRouter::read(Bytes& into, LineClock::time_point deadline) {
    const bool ok = m_line && m_line->read(into, deadline);
    (void)m_bound.keep(into);
    return ok;
}

void LineRouter::discardInput() {
    if (m_line)
        m_line->discardInput();
}

std::unique_ptr<LineRouter> makeRoutedLine(const NetworkLineConfig& network,
                                           InputBound::Note onDropped) {
    auto router = std::make_unique<LineRouter>(
        [] { return makeSystemSerialLine(); }, [network] { return makeTcpSerialLine(network); },
        [network] { return makeRfc2217SerialLine(network); });
    router->onDropped(std::move(onDropped));
    return router;
}
