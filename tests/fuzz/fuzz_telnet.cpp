// The telnet / RFC 2217 client under any stream from a server: the data it reads and the
// options it ends with do not depend on where the stream is cut (its own commands may differ:
// settings go out while the option is agreed, which a cut can show between a DO and a DONT), and
// data sent through encodeData comes back unchanged.
#include "core/network/com_port_client.h"

#include <cstdlib>

namespace {
struct Result {
    Bytes data;
    rfc2217::ComPortClient::Agreement agreement{};
    bool binary = false;
};

Result run(const std::uint8_t* data, std::size_t size, std::size_t cut) {
    rfc2217::ComPortClient client;
    client.configure({});
    Result r;
    auto take = [&](const std::uint8_t* p, std::size_t n) {
        const Bytes got = client.receive(p, n);
        r.data.insert(r.data.end(), got.begin(), got.end());
        (void)client.takeOutput();
    };
    take(data, cut);
    take(data + cut, size - cut);
    r.agreement = client.agreement();
    r.binary = client.binary();
    return r;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t cut = data[0] % size;
    const Result whole = run(data + 1, size - 1, 0);
    const Result split = run(data + 1, size - 1, cut > 0 ? cut - 1 : 0);
    if (whole.data != split.data || whole.agreement != split.agreement ||
        whole.binary != split.binary)
        std::abort();
    if (whole.data.size() > size)
        std::abort();

    const Bytes payload(data + 1, data + size);
    telnet::Codec codec({}, {});
    const telnet::Received back = codec.receive(telnet::Codec::encodeData(payload));
    if (back.data != payload || !back.subnegotiations.empty() || !codec.takeOutput().empty())
        std::abort();
    return 0;
}
