// The monitor's link to an MQTT broker, over libmosquitto: QoS 1 messages whose
// acknowledgements (PUBACK) the caller collects, a retained status ("online", and "offline"
// as the last will and on a clean stop), and a network thread of our own that connects, and
// after every failure (the first included, TLS and a missing CONNACK too) tries again with a
// back-off. The library's own thread is not used: it gives up for good after a TLS or protocol
// error, and a first connect made before it starts is never tried again. Linux only: no mingw
// build of the library is at hand.
#pragma once

#include "cli/monitor/mqtt_target.h"
#include "cli/monitor/station_monitor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;

class MqttPublisher : public MessageChannel {
public:
    using Clock = std::chrono::steady_clock;

    struct Settings {
        MqttTarget target;
        std::string station;
        std::optional<std::string> password; // never from the command line
        std::string caFile;                  // mqtts: empty means the system's authorities
        int keepAliveS = 30;
        // The same reason of failure is said again only after this long.
        std::chrono::milliseconds sayAgainAfter{60'000};
        // A broker that takes the connection but never answers CONNECT is left after this.
        std::chrono::milliseconds connackWithin{10'000};
    };

    // Back-off between attempts: 1 s doubling to at most 30 s, and to at most 8 s while the
    // caller has messages waiting, so that a backlog goes at most 8 s after the broker is back.
    static constexpr std::chrono::seconds kReconnectMin{1};
    static constexpr std::chrono::seconds kReconnectMax{30};
    static constexpr std::chrono::seconds kReconnectMaxWaiting{8};

    explicit MqttPublisher(Settings settings);
    ~MqttPublisher() override;
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Starts connecting in the background. False, with why, when the settings cannot be used;
    // a broker that cannot be reached is not such a reason (it is tried again).
    [[nodiscard]] bool start(std::string& error);
    [[nodiscard]] bool connected() const override { return m_connected.load(); }
    // A QoS 1 message; its id, or nothing when it could not be handed to the library (not
    // connected: the caller keeps it and sends it again later).
    [[nodiscard]] std::optional<int> publish(const std::string& topic,
                                             const std::string& payload) override;
    // Message ids the broker has acknowledged since the last call.
    [[nodiscard]] std::vector<int> takeAcknowledged() override;
    // Whether the connection was lost since the last call: messages handed over but not yet
    // acknowledged may never have reached the broker, so the caller sends them again.
    [[nodiscard]] bool takeConnectionLost() override;
    // What to tell the user, oldest first, once each: a failure with its reason ("…: not
    // authorised"), the same reason at most once per sayAgainAfter, and "connected again"
    // once after failures were said.
    [[nodiscard]] std::optional<std::string> takeProblem();
    // Whether the caller has messages waiting for the broker (a backlog in the spool): the
    // back-off then stays at most kReconnectMaxWaiting. A publish refused while away says so too.
    void setWaiting(bool waiting) { m_waiting.store(waiting); }
    // Until when nothing can change while the broker is away: the next attempt, or now while
    // one is under way. A caller with nothing else to do may sleep until then.
    [[nodiscard]] Clock::time_point quietUntil() const;
    // Publishes "offline" (retained), waits at most deadline for its acknowledgement, and
    // disconnects. The last will covers the stops that never get here.
    void stop(std::chrono::milliseconds deadline);

private:
    enum class Ending { Stopped, Lost, Failed };

    void run();
    // One connection from its attempt to its end; the reason of a failure in reason.
    Ending attempt(bool first, std::string& reason);
    [[nodiscard]] std::string failureReason(int rc, int error, bool connectStep) const;
    void say(const std::string& reason);
    void sayBack();
    void setNextAttempt(Clock::time_point when);
    [[nodiscard]] std::optional<int> publishOne(const std::string& topic,
                                                const std::string& payload, bool retain);
    [[nodiscard]] std::string where() const;

    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onLog(mosquitto*, void* self, int level, const char* text);

    Settings m_settings;
    mosquitto* m_client = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_lost{false};
    std::atomic<bool> m_waiting{false};       // a publish was refused while away
    std::atomic<Clock::rep> m_nextAttempt{0}; // Clock ticks; 0: an attempt is under way
    mutable std::mutex m_mutex;
    std::condition_variable m_acknowledgedChanged; // and the stop, for the back-off's wait
    std::vector<int> m_acknowledged;
    std::deque<std::string> m_notes;
    std::map<std::string, Clock::time_point> m_saidAt;
    bool m_failureSaid = false;
    // Filled by the network thread during one attempt only.
    int m_connack = -1;
    std::string m_tlsLog;
};
