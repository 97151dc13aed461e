// What the core asks of the serial line. The operations mirror the properties of
// the classic serial control the tool was designed around; each one that can fail
// says so by its return value, so that guarded steps can be skipped.
#pragma once

#include "core/protocol/bytes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// CommEvent codes.
constexpr int comEvReceive = 2;
// A modem line changed; the serial layer also raises it when the device vanished.
constexpr int comEvCD = 5;

constexpr int comInputModeText = 0;
constexpr int comInputModeBinary = 1;

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Only while the port is closed; numbers the layer cannot map are refused.
    virtual bool setCommPort(std::int16_t port) = 0;
    virtual std::int16_t commPort() const = 0;

    // "19200,N,8,1": baud, parity, data bits, stop bits; used at the next opening.
    virtual bool setSettings(const std::string& settings) = 0;

    virtual bool portOpen() const = 0;
    // A request found the port closed. The layer may say why on its own channel, once
    // (a device that was lost since it opened); the window keeps its own message.
    virtual void requestWhileClosed() {}
    // true opens (false when that fails, the port stays closed); false closes.
    virtual bool setPortOpen(bool open) = 0;

    // 0 drops every received byte not yet read.
    virtual bool setInBufferCount(int count) = 0;
    virtual int inBufferCount() const = 0;
    // 0 drops unsent bytes.
    virtual bool setOutBufferCount(int count) = 0;

    // 0: a read of input() takes every buffered byte.
    virtual bool setInputLen(int length) = 0;
    virtual bool setInputMode(int mode) = 0;

    // One receive event once at least that many bytes are buffered; 0 gives none.
    virtual bool setRThreshold(int threshold) = 0;
    virtual bool setSThreshold(int threshold) = 0;

    // Sends the bytes in order; false when the port is closed or the write fails.
    virtual bool setOutput(const Bytes& bytes) = 0;
    // The buffered bytes, which leave the buffer; nullopt when the port is closed.
    virtual std::optional<Bytes> input() = 0;

    virtual int commEvent() const = 0;
    // Called for every event of the port, on the window's thread.
    virtual void setOnComm(std::function<void()> handler) = 0;
    // Called when bytes arrive that leave the buffer below the threshold, with everything
    // buffered; for records only. A port that cannot tell need not.
    virtual void setOnBytesWaiting(std::function<void(const Bytes& buffered)> handler) {
        (void)handler;
    }
};
