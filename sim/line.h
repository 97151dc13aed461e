// The gauge's end of the serial line: a pseudo-terminal or a real port, the poll loop that
// serves requests, the rain and upload timers, and the faults that a bad line produces.
#pragma once

#include "core/settings/port_lock.h"
#include "sim/gauge_bus.h"
#include "sim/pour_plan.h"
#include "sim/slave_open_watch.h"
#include "sim/storm.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>

class RecordFile;

namespace sim {

using Clock = std::chrono::steady_clock;

struct Faults {
    bool split = false;   // send each frame in pieces with gaps between them
    double badCrc = 0.0;  // probability that a frame goes out with a broken CRC
    double drop = 0.0;    // probability that a frame is not sent at all
    int delayMs = 0;      // every frame goes out this much later
    bool garbage = false; // a few random bytes on the line after each frame
    double noise = 0.0;   // probability that a frame has one bit of one byte flipped
    std::uint32_t seed = 0;
};

struct LineOptions {
    std::string device; // empty: create a pseudo-terminal
    int baud = 19200;
    // On a pseudo-terminal: the gauge runs at baud and the master must set the same rate;
    // replies sent while the rates differ arrive as a receiver at the wrong rate reads them.
    bool checkRate = false;
    std::string link; // symbolic link to the slave side, empty for none
    double tipsPerMinute = 0.0;
    // Pours, one after the other: each starts at the first data query (a read from register
    // 0) once the one before has settled, pourSettle after its last tip, or longer when its
    // tips were slower than a third of that.
    std::vector<Pour> pours;
    std::chrono::milliseconds pourSettle{12000};
    // The gauge resets (its count to 0) after this many tips of the pours, once; 0 never.
    long resetAfterTips = 0;
    int uploadMs = 0;
    Faults faults;
    int verbosity = 1; // 0 quiet, 1 normal, 2 every frame as hex
    // The gauge's own time before it answers a request (uploads are not held).
    int replyDelayMs = 0;
    // A USB adapter between the line and the master: its latency timer holds what comes
    // from the line and hands it over in one chunk this long after the chunk's first byte.
    int latencyMs = 0;
    // An adapter without echo suppression: the master reads back what it sends.
    bool echo = false;
};

class Line {
public:
    Line(GaugeBus& gauges, LineOptions options);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Opens the port or creates the pseudo-terminal and the link; false with a message on
    // stderr when that fails. path() is then the device that a master opens.
    bool open();
    const std::string& path() const { return m_path; }

    // Rain that changes over time from run()'s start, tipped under the gauge's error; the
    // true rain goes to truth (when given) as "seconds,true_mm" rows while it falls.
    void playStorm(StormGauge storm, std::unique_ptr<RecordFile> truth);

    // Serves until SIGINT or SIGTERM; returns the exit status.
    int run();

private:
    // --device: takes the port's lock, opens it and claims it; says why not on stderr.
    bool lockDevice();
    void onReadable();
    void onHangup(Clock::time_point now);
    void serveRequests();
    void send(Bytes frame, Clock::time_point now);
    void flushDue(Clock::time_point now);
    void writeNow(const Bytes& bytes);
    void flipOneBit(Bytes& frame);
    bool chance(double p);
    void log(const char* what, const Bytes& bytes) const;
    void removeLink();
    void followStorm(double seconds);

    GaugeBus& m_gauges;
    LineOptions m_options;
    RequestFramer m_framer;
    std::mt19937 m_random;
    int m_fd = -1;
    // --device: the port is the bus master's too, and two simulators on one line would
    // answer every request twice; the lock that the tool's programs honour keeps it one.
    PortLock m_lock{"zr4620d-sim"};
    bool m_isPty = false;
    bool m_linkMade = false;
    std::string m_path;

    // Nobody holds the slave side open: the master reads EIO and polls POLLHUP at once, so
    // the loop stops watching it and looks again when a process opens the slave side, or
    // after a backoff where the system gives no notice of that.
    bool m_hungUp = false;
    SlaveOpenWatch m_slaveOpens;
    std::chrono::milliseconds m_hangupBackoff{10};
    Clock::time_point m_hangupCheck{};

    Clock::time_point m_lastByte{};
    Clock::time_point m_nextTip{};
    Clock::time_point m_nextUpload{};
    void startPour(Clock::time_point now);
    std::size_t m_poursStarted = 0;
    long m_pourLeft = 0;
    long m_pourTips = 0;               // tips of all pours so far, for resetAfterTips
    Clock::time_point m_pourSettled{}; // when the next pour may start
    Clock::time_point m_nextPourTip{};
    std::optional<StormGauge> m_storm;
    std::unique_ptr<RecordFile> m_truth;
    double m_nextTruthRow = 0; // seconds since start
    bool m_stormOver = false;
    std::multimap<Clock::time_point, Bytes> m_outgoing;
    // What the adapter's latency timer holds, and when it lets it go.
    Bytes m_held;
    Clock::time_point m_release{};
};

} // namespace sim
