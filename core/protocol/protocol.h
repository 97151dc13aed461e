// The gauge's protocol as data: the five requests with the reply each one expects, and
// what a received block says. Pure functions, shared by every front end (the window,
// the exchange log, the command line, the chart).
#pragma once

#include "core/protocol/bytes.h"
#include "core/protocol/frames.h"
#include "core/protocol/reply_kind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class RequestType { DataQuery, ParamRead, ParamWrite, AddressRead, AddressChange };

// What a request waits for: how the next block is read, how long the reply is, and the
// receive threshold armed for it (the number of bytes that raise the receive event).
struct Expectation {
    ReplyKind kind = ReplyKind::None;
    int length = 0;
    int threshold = 0;

    friend bool operator==(const Expectation&, const Expectation&) = default;
};

struct Request {
    RequestType type = RequestType::DataQuery;
    Frame frame{}; // bytes 0..5 and the CRC in 6 (low-order byte) and 7
    Expectation expect;
    // The register the frame names: a data reply's register 0 is this one.
    std::uint16_t startRegister = 0;
};

// The one rule from a request to its reply, with the gauge's quirks (see protocol.cpp).
[[nodiscard]] Expectation expectationFor(RequestType type, const Frame& frame);

// The bytes 0..5 of each request; the CRC is added, and the expectation filled in.
[[nodiscard]] Request dataQuery(std::uint8_t station, std::uint8_t function, std::uint16_t start,
                                std::uint16_t count);
[[nodiscard]] Request paramRead(std::uint8_t station, std::uint8_t function, std::uint16_t reg);
[[nodiscard]] Request paramWrite(std::uint8_t station, std::uint16_t reg, std::uint16_t value);
// Always FA 25 02 00 00 01 99 FE: every gauge answers it, whatever its own address.
[[nodiscard]] Request addressRead();
[[nodiscard]] Request addressChange(std::uint8_t current, std::uint8_t next);

// Registers of a parameter write: 0x0A00 + row + 1 (0x0A05 coefficient, 0x0A06 clear).
inline constexpr std::uint16_t kCoefficientWriteRegister = 0x0A05;
inline constexpr std::uint16_t kClearRegister = 0x0A06;
// The coefficient read back by function 3.
inline constexpr std::uint16_t kCoefficientReadRegister = 0x0005;
inline constexpr std::uint16_t kNoValue = 0xFFFF;

// The upload mode: nothing is sent; every 11-byte block (three registers) is shown.
[[nodiscard]] Expectation uploadExpectation();
// What start-up leaves armed before any request: 11 bytes, read as nothing.
[[nodiscard]] Expectation startupExpectation();

// A received block read by position under an expectation, as the window reads it: no
// check of address, function or length changes what is read.
struct Reading {
    ReplyKind kind = ReplyKind::None;
    Bytes block;
    bool crcOk = false;
    // Byte 1 with its high bit set: a Modbus exception reply, whose code is byte 2.
    std::optional<std::uint8_t> exception;
    // Data: register k at 3 + 2k, as far as the expected length and the block reach.
    std::vector<std::uint16_t> registers;
    std::uint16_t startRegister = 0;
    // ParamRead: the word at 3.
    std::optional<std::uint16_t> value;
    // Address: byte 3.
    std::optional<std::uint8_t> address;

    // Register 0 (the rain count) when this data reading holds it.
    [[nodiscard]] std::optional<std::uint16_t> rainCount() const;
};

[[nodiscard]] Reading decode(const Bytes& block, const Expectation& expected,
                             std::uint16_t startRegister = 0);

// The rain count in mm (0.2 mm per count), exact: 3 gives "0.6".
[[nodiscard]] std::string rainMm(unsigned count);

// Whether a block is the valid answer to a request, as the command line checks it.
enum class ReplyProblem {
    None,
    Short, // fewer bytes than the reply's length
    BadCrc,
    WrongSlave, // another address answered
    WrongFunction,
    WrongByteCount,
    Exception, // a valid Modbus exception reply; see Reading::exception
    Trailing,  // a valid reply followed by more bytes
};

struct ReplyCheck {
    ReplyProblem problem = ReplyProblem::None;
    std::size_t used = 0; // bytes that belong to the reply (the rest is noise)
};

// A reply to a write may be the gauge's short form (6 bytes) or a plain Modbus echo of
// the request (8 bytes): both are accepted for ParamWrite and AddressChange. The request
// itself coming back is always read as the echo.
[[nodiscard]] ReplyCheck checkReply(const Request& request, const Bytes& block);
// The number of bytes after which the reply to request is complete, given what has come:
// its length, 5 for an exception, 8 for a write's echo; 0 while more must be awaited. A
// write's 6 valid bytes that are also the start of its echo give 6: whether 2 more follow
// within a frame gap tells the two apart.
[[nodiscard]] std::size_t completeLength(const Request& request, const Bytes& received);
// "illegal function" for 1 and so on; others as "exception N".
[[nodiscard]] std::string exceptionName(std::uint8_t code);
