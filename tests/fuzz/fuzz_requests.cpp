// Every button with arbitrary box texts: at most one frame goes out, it is 8 bytes
// with a valid CRC and matches the sent text; a message means nothing was sent,
// except the closed-port report, which by then has nothing to send.
#include "core/protocol/crc16.h"
#include "core/protocol/hex_text.h"
#include "core/window/operations.h"
#include "tests/support/fakes.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const int button = data[0] % 9;
    const bool open = data[1] & 1;
    std::vector<std::string> fields(10);
    std::size_t f = 0;
    for (std::size_t i = 2; i < size && f < fields.size(); ++i) {
        if (data[i] == '\n')
            ++f;
        else
            fields[f] += static_cast<char>(data[i]);
    }
    ExchangeState state;
    state.portReady = true;
    FakeView view;
    FakePort port;
    port.open = open;
    const Box boxes[] = {Box::txtStationID, Box::txtFunID, Box::txtStartID, Box::txtDataLength,
                         Box::txtTimerSet};
    for (int i = 0; i < 5; ++i)
        view.type(boxes[i], fields[i]);
    view.type(Box::txtsetValue, fields[5], 4);
    view.type(Box::txtsetValue, fields[6], 5);
    view.type(Box::txtSetID, fields[7], 0);
    view.type(Box::txtSetID, fields[8], 1);
    view.setCaption(Label::lblCounter, fields[9]);

    GaugeSession session(port, state);
    Requests requests(state, view, session);
    Operations ops(state, view, session, requests);
    switch (button) {
    case 0:
        ops.comDoOnce_Click();
        break;
    case 1:
        ops.cmdOneM_Click();
        break;
    case 2:
        ops.Timer2_Timer();
        break;
    case 3:
        ops.Command1_Click();
        break;
    case 4:
        ops.cmdREAD_Click(4 + (data[1] >> 1 & 1));
        break;
    case 5:
        ops.cmdSet_Click(4 + (data[1] >> 1 & 1));
        break;
    case 6:
        ops.cmdReadAdd_Click();
        break;
    case 7:
        ops.cmdChangeID_Click();
        break;
    default:
        ops.cmdStopOnce_Click();
        break;
    }
    if (port.sent.size() > 1)
        std::abort();
    if (!port.sent.empty()) {
        const Bytes& frame = port.sent.front();
        if (frame.size() != 8 || !crcValid(frame) || !view.messages.empty())
            std::abort();
        if (view.box(Box::txtCommand) != sentHexText(frame) || state.sentText != sentHexText(frame))
            std::abort();
    }
    if (!open && !port.sent.empty())
        std::abort();
    return 0;
}
