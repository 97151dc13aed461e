// The monitor's link to an MQTT broker, over libmosquitto: QoS 1 messages whose
// acknowledgements (PUBACK) the caller collects, a retained status ("online", and "offline"
// as the last will and on a clean stop), and reconnection with an exponential back-off in the
// library's network thread. Linux only: no mingw build of the library is at hand.
#pragma once

#include "cli/monitor/mqtt_target.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;

class MqttPublisher {
public:
    struct Settings {
        MqttTarget target;
        std::string station;
        std::optional<std::string> password; // never from the command line
        std::string caFile;                  // mqtts: empty means the system's authorities
        int keepAliveS = 30;
    };

    // Back-off between reconnection attempts: 1 s doubling to at most 30 s.
    static constexpr unsigned kReconnectMinS = 1;
    static constexpr unsigned kReconnectMaxS = 30;

    explicit MqttPublisher(Settings settings);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Starts connecting in the background. False, with why, when the settings cannot be used.
    [[nodiscard]] bool start(std::string& error);
    [[nodiscard]] bool connected() const { return m_connected.load(); }
    // A QoS 1 message; its id, or nothing when it could not be handed to the library (not
    // connected: the caller keeps it and sends it again later).
    [[nodiscard]] std::optional<int> publish(const std::string& topic, const std::string& payload,
                                             bool retain = false);
    // Message ids the broker has acknowledged since the last call.
    [[nodiscard]] std::vector<int> takeAcknowledged();
    // Whether the connection was lost since the last call: messages handed over but not yet
    // acknowledged may never have reached the broker, so the caller sends them again.
    [[nodiscard]] bool takeConnectionLost();
    // The last reason a connection failed or was refused ("not authorised"), once.
    [[nodiscard]] std::optional<std::string> takeProblem();
    // Publishes "offline" (retained), waits at most deadline for its acknowledgement, and
    // disconnects. The last will covers the stops that never get here.
    void stop(std::chrono::milliseconds deadline);

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    void setProblem(std::string problem);

    Settings m_settings;
    mosquitto* m_client = nullptr;
    bool m_started = false;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_lost{false};
    std::mutex m_mutex;
    std::condition_variable m_acknowledgedChanged;
    std::vector<int> m_acknowledged;
    std::optional<std::string> m_problem;
};
