// The line over the Win32 comm API: CreateFile on \\.\COMn, a DCB for 8N1, and
// COMMTIMEOUTS that make ReadFile return at the first bytes or at the deadline.
#include "cli/interrupt.h"
#include "cli/line/serial_line.h"
#include "cli/output/translate.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace {

// Ctrl-C is looked at between slices of a wait.
constexpr DWORD kSliceMs = 100;

// The system's words in the user's UI language, as UTF-8 like every other message (the ANSI
// form would come in the local code page, GBK on a Chinese Windows).
std::string systemMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (n && text) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0,
                                              nullptr, nullptr);
        message.resize(static_cast<std::size_t>(std::max(bytes, 0)));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), message.data(), bytes, nullptr,
                            nullptr);
    }
    if (text)
        LocalFree(text);
    if (message.empty())
        message = "error " + std::to_string(error);
    // The line puts its own full stop after the reason: "." or the ideographic one.
    const std::string ideographicStop = "\u3002";
    for (bool trimmed = true; trimmed && !message.empty();) {
        trimmed = false;
        const char last = message.back();
        if (last == '\n' || last == '\r' || last == ' ' || last == '.') {
            message.pop_back();
            trimmed = true;
        } else if (message.size() >= 3 &&
                   message.compare(message.size() - 3, 3, ideographicStop) == 0) {
            message.resize(message.size() - 3);
            trimmed = true;
        }
    }
    return message;
}

class Win32SerialLine final : public SerialLine {
public:
    ~Win32SerialLine() override { close(); }

    std::optional<LineOpenFailure> open(const std::string& device, int baud) override {
        close();
        // A folder or a file named as the port is refused by CreateFile as "access denied",
        // which would read as a port in use: say what it is instead.
        const DWORD attributes = GetFileAttributesA(device.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            LineOpenFailure f;
            f.failure = PortFailure::NotASerialPort;
            f.reason = tr("it is a folder");
            return f;
        }
        HANDLE handle = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            LineOpenFailure f;
            f.reason = systemMessage(error);
            // Windows opens a port for one program only: a refusal means another one has it.
            f.failure = classifyOpenFailure(
                error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND,
                error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION, true);
            return f;
        }
        // NUL, a console or a file open like any other; only a serial port has a DCB.
        DCB probe{};
        probe.DCBlength = sizeof probe;
        if (GetFileType(handle) != FILE_TYPE_CHAR || !GetCommState(handle, &probe)) {
            CloseHandle(handle);
            LineOpenFailure f;
            f.failure = PortFailure::NotASerialPort;
            f.reason = tr("it is not a serial port");
            return f;
        }
        m_handle = handle;
        if (!setBaud(baud)) {
            const DWORD error = GetLastError();
            close();
            LineOpenFailure f;
            f.reason = tr("the line does not take %1 baud: %2",
                          {std::to_string(baud), systemMessage(error)});
            return f;
        }
        PurgeComm(m_handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
        return std::nullopt;
    }

    void close() override {
        if (m_handle != INVALID_HANDLE_VALUE) {
            // What is still queued is a request given up on: it must not go out late.
            PurgeComm(m_handle, PURGE_TXABORT | PURGE_TXCLEAR);
            CloseHandle(m_handle);
        }
        m_handle = INVALID_HANDLE_VALUE;
    }
    bool isOpen() const override { return m_handle != INVALID_HANDLE_VALUE; }

    bool setBaud(int baud) override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(m_handle, &dcb))
            return false;
        dcb.BaudRate = static_cast<DWORD>(baud);
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        return SetCommState(m_handle, &dcb) != 0;
    }

    // In slices of kSliceMs, so that a line that takes no bytes (flow control, a device
    // that does not read) ends at the deadline and Ctrl-C between two slices.
    WriteResult write(const Bytes& bytes, LineClock::time_point deadline) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            if (interrupted())
                return WriteResult::Interrupted;
            if (LineClock::now() >= deadline)
                return WriteResult::TimedOut;
            COMMTIMEOUTS timeouts{};
            timeouts.ReadIntervalTimeout = MAXDWORD;
            timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
            timeouts.ReadTotalTimeoutConstant = kSliceMs;
            timeouts.WriteTotalTimeoutConstant = kSliceMs;
            if (!SetCommTimeouts(m_handle, &timeouts))
                return WriteResult::Failed;
            DWORD written = 0;
            if (!WriteFile(m_handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                           &written, nullptr) &&
                GetLastError() != ERROR_TIMEOUT)
                return WriteResult::Failed;
            done += written;
        }
        return WriteResult::Done;
    }

    bool read(Bytes& into, LineClock::time_point deadline) override {
        for (;;) {
            const auto now = LineClock::now();
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            // MAXDWORD, MAXDWORD, n: return at once with what is there, else at the first
            // byte, else after n ms with nothing.
            COMMTIMEOUTS timeouts{};
            timeouts.ReadIntervalTimeout = MAXDWORD;
            timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
            timeouts.ReadTotalTimeoutConstant =
                static_cast<DWORD>(std::clamp<long long>(left, 1, kSliceMs));
            timeouts.WriteTotalTimeoutConstant = kSliceMs;
            if (!SetCommTimeouts(m_handle, &timeouts))
                return false;
            std::uint8_t chunk[512];
            DWORD n = 0;
            if (!ReadFile(m_handle, chunk, sizeof chunk, &n, nullptr))
                return false;
            if (n > 0) {
                into.insert(into.end(), chunk, chunk + n);
                return true;
            }
            if (LineClock::now() >= deadline || interrupted())
                return true;
        }
    }

    void discardInput() override {
        if (m_handle != INVALID_HANDLE_VALUE)
            PurgeComm(m_handle, PURGE_RXCLEAR);
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

} // namespace

std::unique_ptr<SerialLine> makeSystemSerialLine() {
    return std::make_unique<Win32SerialLine>();
}
