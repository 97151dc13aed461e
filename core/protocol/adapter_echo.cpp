#include "core/protocol/adapter_echo.h"

#include <algorithm>

std::optional<std::size_t> echoLength(const Request& request, const Bytes& received) {
    const std::size_t n = std::min(received.size(), request.frame.size());
    if (!std::equal(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(n),
                    request.frame.begin()))
        return 0;
    if (n < request.frame.size())
        return std::nullopt;
    return request.frame.size();
}
