#include "cli/monitor/mqtt_publisher.h"
#include "cli/output/translate.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr const char* kOnline = "online";
constexpr const char* kOffline = "offline";
constexpr const char* kSystemAuthorities = "/etc/ssl/certs";
// The network thread's longest sleep in select while connected: well inside the keep-alive,
// and a message handed over wakes it at once through the library's socket pair.
constexpr int kConnectedWaitMs = 1000;
// While an attempt waits for its CONNACK: the deadline is looked at this often.
constexpr int kAttemptWaitMs = 250;

// The library is set up once a process; mosquitto_lib_init is safe to call again.
void initLibrary() {
    static const int done = mosquitto_lib_init();
    (void)done;
}

// Empty when path is a readable file with a PEM certificate in it.
std::string certificateFileProblem(const std::string& path) {
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::strerror(errno);
    std::string text(1 << 16, '\0');
    const std::size_t got = std::fread(text.data(), 1, text.size(), f);
    const bool failed = std::ferror(f) != 0;
    const int error = errno;
    std::fclose(f);
    if (failed)
        return std::strerror(error);
    text.resize(got);
    if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
        return tr("no PEM certificate in it");
    return {};
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

} // namespace

MqttPublisher::MqttPublisher(Settings settings) : m_settings(std::move(settings)) {}

MqttPublisher::~MqttPublisher() {
    m_stopping.store(true);
    m_acknowledgedChanged.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_client)
        mosquitto_destroy(m_client);
}

std::string MqttPublisher::where() const {
    return m_settings.target.host + ":" + std::to_string(m_settings.target.port);
}

bool MqttPublisher::start(std::string& error) {
    if (m_settings.target.tls && !m_settings.caFile.empty()) {
        // The library says only "Invalid function arguments provided." for a missing file, and
        // takes one without a certificate until the first handshake fails.
        if (const std::string problem = certificateFileProblem(m_settings.caFile);
            !problem.empty()) {
            error = tr("the authority file %1 (--mqtt-cafile): %2", {m_settings.caFile, problem});
            return false;
        }
    }
    initLibrary();
    m_client = mosquitto_new(nullptr, true, this);
    if (!m_client) {
        error = tr("the MQTT client could not be made");
        return false;
    }
    mosquitto_connect_callback_set(m_client, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(m_client, &MqttPublisher::onDisconnect);
    mosquitto_publish_callback_set(m_client, &MqttPublisher::onPublish);
    mosquitto_log_callback_set(m_client, &MqttPublisher::onLog);
    // Our own thread runs the loop: messages handed over from the caller's thread are queued
    // and written there, never from two threads at once.
    mosquitto_threaded_set(m_client, true);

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
    m_thread = std::thread([this] { run(); });
    return true;
}

void MqttPublisher::run() {
    auto delay = kReconnectMin;
    bool first = true;
    while (!m_stopping.load()) {
        std::string reason;
        const Ending ending = attempt(first, reason);
        first = false;
        if (ending == Ending::Stopped || m_stopping.load())
            break;
        if (ending == Ending::Lost)
            delay = kReconnectMin; // it was up: the first retry comes soon
        say(reason);
        // Messages that began to wait since the last attempt shorten this wait already.
        delay = std::min(delay, m_waiting.load() ? kReconnectMaxWaiting : kReconnectMax);
        const auto when = Clock::now() + delay;
        setNextAttempt(when);
        {
            std::unique_lock lock(m_mutex);
            m_acknowledgedChanged.wait_until(lock, when, [&] { return m_stopping.load(); });
        }
        const auto cap = m_waiting.load() ? kReconnectMaxWaiting : kReconnectMax;
        delay = std::min(delay * 2, cap);
    }
}

MqttPublisher::Ending MqttPublisher::attempt(bool first, std::string& reason) {
    setNextAttempt({});
    m_connack = -1;
    m_tlsLog.clear();
    const MqttTarget& t = m_settings.target;
    errno = 0;
    int rc = first
                 ? mosquitto_connect_async(m_client, t.host.c_str(), t.port, m_settings.keepAliveS)
                 : mosquitto_reconnect_async(m_client);
    if (rc != MOSQ_ERR_SUCCESS) {
        reason = failureReason(rc, errno, true);
        return Ending::Failed;
    }
    const auto connackBy = Clock::now() + m_settings.connackWithin;
    bool wasUp = false;
    while (!m_stopping.load()) {
        errno = 0;
        rc = mosquitto_loop(m_client, m_connected.load() ? kConnectedWaitMs : kAttemptWaitMs, 1);
        const int error = errno;
        if (m_connected.load())
            wasUp = true;
        if (m_connack > 0) {
            reason = mosquitto_connack_string(m_connack);
            if (m_connack == 4 || m_connack == 5)
                reason = tr("not authorised (%1)", {reason});
            mosquitto_disconnect(m_client);
            return Ending::Failed;
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            if (wasUp) {
                reason = tr("the connection was lost");
                return Ending::Lost;
            }
            reason = failureReason(rc, error, false);
            return Ending::Failed;
        }
        if (!wasUp && Clock::now() >= connackBy) {
            reason = tr("no CONNACK within %1 s",
                        {std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                            m_settings.connackWithin)
                                            .count())});
            mosquitto_disconnect(m_client);
            return Ending::Failed;
        }
    }
    return Ending::Stopped;
}

std::string MqttPublisher::failureReason(int rc, int error, bool connectStep) const {
    const bool tls = m_settings.target.tls;
    if (rc == MOSQ_ERR_TLS || (tls && !m_tlsLog.empty())) {
        if (contains(m_tlsLog, "certificate verify failed"))
            return tr("TLS: the broker's certificate is not trusted (--mqtt-cafile names the "
                      "authority that signed it)");
        if (contains(m_tlsLog, "wrong version number") ||
            contains(m_tlsLog, "packet length too long") ||
            contains(m_tlsLog, "record layer failure") || contains(m_tlsLog, "unexpected eof"))
            return tr("TLS: the port does not speak TLS (is it plain mqtt://?)");
        return tr("TLS: the handshake failed (%1)",
                  {m_tlsLog.empty() ? std::string(mosquitto_strerror(rc)) : m_tlsLog});
    }
    if (rc == MOSQ_ERR_EAI)
        return tr("the host name is not known");
    if (rc == MOSQ_ERR_ERRNO || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NO_CONN) {
        if (error == ECONNREFUSED)
            return tr("refused (nothing listens there)");
        if (!connectStep && (error == 0 || error == ECONNRESET || error == EPIPE)) {
            // The connection was taken and closed again before any CONNACK.
            return tls ? tr("TLS: the port does not speak TLS (is it plain mqtt://?)")
                       : tr("the broker closed the connection before its CONNACK "
                            "(a TLS port? it takes mqtts://)");
        }
        if (error != 0)
            return std::strerror(error);
    }
    return mosquitto_strerror(rc);
}

void MqttPublisher::say(const std::string& reason) {
    const auto now = Clock::now();
    std::lock_guard lock(m_mutex);
    const auto said = m_saidAt.find(reason);
    if (said != m_saidAt.end() && now - said->second < m_settings.sayAgainAfter)
        return;
    m_saidAt[reason] = now;
    m_failureSaid = true;
    m_notes.push_back(where() + ": " + reason);
}

void MqttPublisher::sayBack() {
    std::lock_guard lock(m_mutex);
    if (!std::exchange(m_failureSaid, false))
        return;
    m_notes.push_back(where() + ": " + tr("connected again"));
}

void MqttPublisher::setNextAttempt(Clock::time_point when) {
    m_nextAttempt.store(when.time_since_epoch().count());
}

MqttPublisher::Clock::time_point MqttPublisher::quietUntil() const {
    const Clock::rep next = m_nextAttempt.load();
    if (next == 0 || m_connected.load())
        return Clock::now();
    return Clock::time_point(Clock::duration(next));
}

std::optional<int> MqttPublisher::publish(const std::string& topic, const std::string& payload) {
    return publishOne(topic, payload, false);
}

std::optional<int> MqttPublisher::publishOne(const std::string& topic, const std::string& payload,
                                             bool retain) {
    if (!m_connected.load()) {
        m_waiting.store(true);
        return std::nullopt;
    }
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
    if (m_notes.empty())
        return std::nullopt;
    std::string note = std::move(m_notes.front());
    m_notes.pop_front();
    return note;
}

void MqttPublisher::stop(std::chrono::milliseconds deadline) {
    if (!m_thread.joinable())
        return;
    const auto until = Clock::now() + deadline;
    if (const auto mid =
            publishOne(m_settings.target.statusTopic(m_settings.station), kOffline, true)) {
        // The network thread carries the message; this thread only waits for its PUBACK.
        std::unique_lock lock(m_mutex);
        m_acknowledgedChanged.wait_until(lock, until, [&] {
            return !m_connected.load() || std::find(m_acknowledged.begin(), m_acknowledged.end(),
                                                    *mid) != m_acknowledged.end();
        });
    }
    // A clean DISCONNECT, so that the broker drops the last will: "offline" is said already.
    // It wakes the thread's select; the thread writes it and sees the connection end.
    if (mosquitto_disconnect(m_client) == MOSQ_ERR_SUCCESS) {
        std::unique_lock lock(m_mutex);
        m_acknowledgedChanged.wait_until(lock, until, [&] { return !m_connected.load(); });
    }
    m_stopping.store(true);
    {
        std::lock_guard lock(m_mutex);
        m_acknowledgedChanged.notify_all();
    }
    m_thread.join();
    m_connected.store(false);
}

void MqttPublisher::onConnect(mosquitto* client, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    p->m_connack = rc;
    if (rc != 0)
        return;
    const std::string status = p->m_settings.target.statusTopic(p->m_settings.station);
    mosquitto_publish(client, nullptr, status.c_str(), static_cast<int>(std::strlen(kOnline)),
                      kOnline, 1, true);
    p->m_waiting.store(false);
    p->m_connected.store(true);
    p->sayBack();
}

void MqttPublisher::onDisconnect(mosquitto*, void* self, int) {
    auto* p = static_cast<MqttPublisher*>(self);
    // The loss is in place before connected() turns false.
    if (p->m_connected.load())
        p->m_lost.store(true);
    p->m_connected.store(false);
    std::lock_guard lock(p->m_mutex);
    p->m_acknowledgedChanged.notify_all();
}

void MqttPublisher::onPublish(mosquitto*, void* self, int mid) {
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->m_mutex);
    p->m_acknowledged.push_back(mid);
    p->m_acknowledgedChanged.notify_all();
}

void MqttPublisher::onLog(mosquitto*, void* self, int level, const char* text) {
    // OpenSSL's reasons come only through the log ("OpenSSL Error[0]: …: certificate verify
    // failed"); the first of an attempt is the cause, the rest follow from it.
    auto* p = static_cast<MqttPublisher*>(self);
    if (level == MOSQ_LOG_ERR && p->m_tlsLog.empty() && std::strstr(text, "OpenSSL"))
        p->m_tlsLog = text;
}
