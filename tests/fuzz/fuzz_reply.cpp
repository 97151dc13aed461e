// Reply handling under any kind, expected length, row and block: never reads past the
// block, always shows the whole block, and the event count only grows.
#include "core/protocol/hex_text.h"
#include "core/protocol/protocol.h"
#include "core/window/reply_handler.h"
#include "tests/support/fakes.h"

#include <climits>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5)
        return 0;
    ExchangeState state;
    state.replyKind = static_cast<ReplyKind>(data[0] % 7);
    std::int16_t length;
    std::memcpy(&length, data + 1, sizeof length);
    state.replyLength = length;
    state.paramIndex = static_cast<std::int16_t>(data[3] % 8);
    state.eventCount = (data[4] & 0x80) ? INT_MAX - (data[4] & 0x0F) : data[4];
    const std::int32_t before = state.eventCount;

    FakeView view;
    FakePort port;
    GaugeSession session(port, state);
    ReplyHandler handler(state, view, session);
    port.setOnComm([&] { session.MSComm1_OnComm(); });
    // A heap copy of exactly the block: AddressSanitizer sees any read past its end.
    const Bytes block(data + 5, data + size);
    port.receive(block);

    if (view.box(Box::txtState) != receivedHexText(block))
        std::abort();
    if (state.eventCount < before || state.eventCount <= 0)
        std::abort();
    if (view.front() != Lamp::imgConnected || !port.sent.empty())
        std::abort();

    // The command line's checks of the same block, for each kind of request.
    const Request requests[] = {dataQuery(data[1], 3, 0, data[2] % 25), paramRead(1, 3, 5),
                                paramWrite(1, 0x0A05, 1), addressRead(), addressChange(1, 5)};
    for (const Request& request : requests) {
        const ReplyCheck check = checkReply(request, block);
        if (check.used > block.size() && check.problem != ReplyProblem::Short)
            std::abort();
        if (completeLength(request, block) > block.size())
            std::abort();
    }
    return 0;
}
