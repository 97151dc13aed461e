#include "cli/monitor/mqtt_publisher.h"
#include "cli/output/translate.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

constexpr const char* kOnline = "online";
constexpr const char* kOffline = "offline";
constexpr const char* kSystemAuthorities = "/etc/ssl/certs";

// The library is set up once a process; mosquitto_lib_init is safe to call again.
void initLibrary() {
    static const int done = mosquitto_lib_init();
    (void)done;
}

} // namespace

MqttPublisher::MqttPublisher(Settings settings) : m_settings(std::move(settings)) {}

MqttPublisher::~MqttPublisher() {
    if (m_client) {
        if (m_started)
            mosquitto_loop_stop(m_client, true);
        mosquitto_destroy(m_client);
    }
}

bool MqttPublisher::start(std::string& error) {
    initLibrary();
    m_client = mosquitto_new(nullptr, true, this);
    if (!m_client) {
        error = tr("the MQTT client could not be made");
        return false;
    }
    mosquitto_connect_callback_set(m_client, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(m_client, &MqttPublisher::onDisconnect);
    mosquitto_publish_callback_set(m_client, &MqttPublisher::onPublish);
    mosquitto_reconnect_delay_set(m_client, kReconnectMinS, kReconnectMaxS, true);

    const MqttTarget& t = m_settings.target;
    const std::string status = t.statusTopic(m_settings.station);
    int rc = mosquitto_will_set(m_client, status.c_str(), static_cast<int>(std::strlen(kOffline)),
                                kOffline, 1, true);
    if (rc == MOSQ_ERR_SUCCESS && !t.user.empty())
        rc = mosquitto_username_pw_set(
            m_client, t.user.c_str(), m_settings.password ? m_settings.password->c_str() : nullptr);
    if (rc == MOSQ_ERR_SUCCESS && t.tls) {
        const bool ownFile = !m_settings.caFile.empty();
        rc = mosquitto_tls_set(m_client, ownFile ? m_settings.caFile.c_str() : nullptr,
                               ownFile ? nullptr : kSystemAuthorities, nullptr, nullptr, nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        error = mosquitto_strerror(rc);
        return false;
    }
    // Refused or unreachable at the first try is not an end: the network thread retries with
    // the back-off, and the reason is reported through takeProblem().
    rc = mosquitto_connect_async(m_client, t.host.c_str(), t.port, m_settings.keepAliveS);
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO) {
        error = t.host + ":" + std::to_string(t.port) + ": " + mosquitto_strerror(rc);
        return false;
    }
    if (rc == MOSQ_ERR_ERRNO)
        setProblem(t.host + ":" + std::to_string(t.port) + ": " + std::strerror(errno));
    rc = mosquitto_loop_start(m_client);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = mosquitto_strerror(rc);
        return false;
    }
    m_started = true;
    return true;
}

std::optional<int> MqttPublisher::publish(const std::string& topic, const std::string& payload,
                                          bool retain) {
    if (!m_connected.load())
        return std::nullopt;
    int mid = 0;
    const int rc = mosquitto_publish(m_client, &mid, topic.c_str(),
                                     static_cast<int>(payload.size()), payload.data(), 1, retain);
    if (rc != MOSQ_ERR_SUCCESS)
        return std::nullopt;
    return mid;
}

std::vector<int> MqttPublisher::takeAcknowledged() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_acknowledged, {});
}

bool MqttPublisher::takeConnectionLost() {
    return m_lost.exchange(false);
}

std::optional<std::string> MqttPublisher::takeProblem() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_problem, std::nullopt);
}

void MqttPublisher::stop(std::chrono::milliseconds deadline) {
    if (!m_started)
        return;
    const auto until = std::chrono::steady_clock::now() + deadline;
    if (const auto mid =
            publish(m_settings.target.statusTopic(m_settings.station), kOffline, true)) {
        // The library's thread carries the message; this thread only waits for its PUBACK.
        std::unique_lock lock(m_mutex);
        m_acknowledgedChanged.wait_until(lock, until, [&] {
            return !m_connected.load() || std::find(m_acknowledged.begin(), m_acknowledged.end(),
                                                    *mid) != m_acknowledged.end();
        });
    }
    mosquitto_disconnect(m_client);
    mosquitto_loop_stop(m_client, false);
    m_started = false;
    m_connected.store(false);
}

void MqttPublisher::onConnect(mosquitto* client, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    if (rc != 0) {
        p->setProblem(p->m_settings.target.host + ":" + std::to_string(p->m_settings.target.port) +
                      ": " + mosquitto_connack_string(rc));
        return;
    }
    const std::string status = p->m_settings.target.statusTopic(p->m_settings.station);
    mosquitto_publish(client, nullptr, status.c_str(), static_cast<int>(std::strlen(kOnline)),
                      kOnline, 1, true);
    p->m_connected.store(true);
}

void MqttPublisher::onDisconnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    // The loss and its reason are in place before connected() turns false.
    if (p->m_connected.load()) {
        if (rc != 0)
            p->setProblem(p->m_settings.target.host + ":" +
                          std::to_string(p->m_settings.target.port) + ": the connection was lost");
        p->m_lost.store(true);
    }
    p->m_connected.store(false);
    p->m_acknowledgedChanged.notify_all();
}

void MqttPublisher::onPublish(mosquitto*, void* self, int mid) {
    auto* p = static_cast<MqttPublisher*>(self);
    {
        std::lock_guard lock(p->m_mutex);
        p->m_acknowledged.push_back(mid);
    }
    p->m_acknowledgedChanged.notify_all();
}

void MqttPublisher::setProblem(std::string problem) {
    std::lock_guard lock(m_mutex);
    m_problem = std::move(problem);
}
