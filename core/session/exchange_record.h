// What one exchange on the line says, as a line of the exchange log: CSV that
// spreadsheets and Python's csv module read as they are. Pure: the caller brings the
// time text and what the exchange state expected at that moment.
#pragma once

#include "core/protocol/bytes.h"
#include "core/protocol/reply_kind.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ExchangeRecord {
    enum class Direction { Sent, Received };
    // What became of received bytes: reply handling took them; a new request (or the
    // next reply's handling) emptied the buffer with them still unread; or they arrived
    // and wait below the receive threshold (recorded at once, so a kill cannot lose them).
    enum class Fate { Shown, Dropped, Waiting };

    Direction direction = Direction::Sent;
    Bytes bytes;
    // replyKind and replyLength as they stood when the bytes went out or were taken.
    ReplyKind expected = ReplyKind::None;
    int replyLength = 0;
    // Register address of the last data query: the number of a data reply's register 0.
    std::uint16_t startRegister = 0;
    Fate fate = Fate::Shown;
};

using ExchangeListeners = std::vector<std::function<void(const ExchangeRecord&)>>;

// Hands every listener the record of bytes that went by, with what was expected at that
// moment; where none listens, no record (nor copy of the bytes) is made.
void publishExchange(const ExchangeListeners& listeners, ExchangeRecord::Direction direction,
                     const Bytes& bytes, ExchangeRecord::Fate fate, ReplyKind expected,
                     int replyLength, std::uint16_t startRegister);

// The first line of a new log file, ended by a line feed.
[[nodiscard]] std::string exchangeLogHeader();

// One line, time first, ended by a line feed. Registers are those that reply handling
// reads from the block, so that the file agrees with what the window showed.
[[nodiscard]] std::string exchangeLogLine(const std::string& time, const ExchangeRecord& record);

// A field as CSV carries it: quoted, with quotes doubled, where it holds a comma, a
// quote, a line break or blanks at its ends (which some readers would trim).
[[nodiscard]] std::string csvField(const std::string& text);
