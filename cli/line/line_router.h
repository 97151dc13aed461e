// The line the shell program opens: at every opening the device text picks the backend: a
// device path or \\.\COMn the serial line, tcp:// and rfc2217:// a network line. A reopen
// after a loss goes through the same choice, so a COMn link that now leads to a server (or
// back to an adapter) is followed.
#pragma once

#include "cli/line/network_serial_lines.h"
#include "cli/line/serial_line.h"

#include <functional>
#include <memory>

class LineRouter final : public SerialLine {
public:
    using Maker = std::function<std::unique_ptr<SerialLine>()>;
    LineRouter(Maker serial, Maker raw, Maker rfc2217)
        : m_makeSerial(std::move(serial)), m_makeRaw(std::move(raw)),
          m_makeRfc2217(std::move(rfc2217)) {}

    std::optional<LineOpenFailure> open(const std::string& device, int baud) override;
    void close() override;
    bool isOpen() const override { return m_line && m_line->isOpen(); }
    bool setBaud(int baud) override { return m_line && m_line->setBaud(baud); }
    WriteResult write(const Bytes& bytes, LineClock::time_point deadline) override;
    bool read(Bytes& into, LineClock::time_point deadline) override;
    void discardInput() override;
    // Told once, the first time a read brings more than the line's bound.
    void onDropped(InputBound::Note note) { m_bound.onFirstDrop(std::move(note)); }
    [[nodiscard]] std::uint64_t droppedBytes() const { return m_bound.dropped(); }

private:
    enum class Kind { None, Serial, Raw, Rfc2217 };
    Maker m_makeSerial;
    Maker m_makeRaw;
    Maker m_makeRfc2217;
    Kind m_kind = Kind::None;
    std::unique_ptr<SerialLine> m_line;
    // Every line kind is read through here: one bound for them all.
    InputBound m_bound;
};

// The system's serial line and both network lines behind one router; onDropped is told once
// when a line brings more than it holds (for -v).
[[nodiscard]] std::unique_ptr<LineRouter> makeRoutedLine(const NetworkLineConfig& network,
                                                         InputBound::Note onDropped = {});
