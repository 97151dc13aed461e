// An RS-485 adapter without echo suppression hands the master back every byte it sends,
// before any reply: the request itself, whole and first. Pure, for the command line.
#pragma once

#include "core/protocol/bytes.h"
#include "core/protocol/protocol.h"

#include <cstddef>
#include <optional>

// The length of request's echo at the start of received: the frame's 8 bytes when received
// begins with the whole request, 0 when it cannot be (a byte differs), nullopt while received
// is still only a shorter start of the request (empty included) and more must come to tell.
[[nodiscard]] std::optional<std::size_t> echoLength(const Request& request, const Bytes& received);
