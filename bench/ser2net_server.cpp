#include "bench/ser2net_server.h"

#include "bench/child_process.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A port nobody listens on now: the kernel's choice for a socket bound to port 0. Kept
// bound until all are chosen, so that no two come out the same.
std::vector<int> freePorts(std::size_t count) {
    std::vector<int> sockets;
    std::vector<int> ports;
    for (std::size_t i = 0; i < count; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(0);
        socklen_t size = sizeof a;
        if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
            if (s >= 0)
                ::close(s);
            break;
        }
        sockets.push_back(s);
        ports.push_back(ntohs(a.sin_port));
    }
    for (int s : sockets)
        ::close(s);
    return ports;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

Ser2netServer::~Ser2netServer() {
    stop();
}

std::string Ser2netServer::program() {
    for (const char* dir : {"/usr/sbin/", "/usr/local/sbin/", "/usr/bin/", "/usr/local/bin/"}) {
        const std::string path = std::string(dir) + "ser2net";
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

bool Ser2netServer::start(const std::string& path, const std::string& dir,
                          std::vector<Accepter> accepters) {
    stop();
    const std::vector<int> ports = freePorts(accepters.size());
    if (ports.size() != accepters.size()) {
        m_error = "no free loopback ports";
        return false;
    }
    // "local": a pty has no modem lines to wait for.
    std::ostringstream yaml;
    yaml << "%YAML 1.1\n---\n";
    for (std::size_t i = 0; i < accepters.size(); ++i) {
        Accepter& a = accepters[i];
        a.port = ports[i];
        yaml << "connection: &c" << i
             << "\n  accepter: " << (a.rfc2217 ? "telnet(rfc2217),tcp" : "tcp") << ",127.0.0.1,"
             << a.port << "\n  connector: serialdev," << a.device << "," << a.baud << "n81,local\n";
        if (!a.chardelay)
            yaml << "  options:\n    chardelay: false\n";
    }
    m_accepters = std::move(accepters);
    const std::string config = dir + "/ser2net.yaml";
    m_log = dir + "/ser2net.log";
    {
        std::ofstream out(config, std::ios::trunc);
        out << yaml.str();
        if (!out) {
            m_error = "cannot write " + config;
            return false;
        }
    }

    m_pid = ::fork();
    if (m_pid == 0) {
        const int log = ::open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        ::execl(path.c_str(), path.c_str(), "-n", "-d", "-c", config.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (m_pid < 0) {
        m_error = "fork failed";
        return false;
    }
    // Up once every accepter takes a connection; a server that ended says why in its log.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::vector<int> waiting;
    for (const Accepter& a : m_accepters)
        waiting.push_back(a.port);
    while (!waiting.empty()) {
        int wstatus = 0;
        if (::waitpid(m_pid, &wstatus, WNOHANG) == m_pid) {
            m_pid = -1;
            m_error = "ser2net ended: " + fileText(m_log);
            return false;
        }
        if (Clock::now() >= deadline) {
            m_error = "ser2net took no connection within 5 s: " + fileText(m_log);
            stop();
            return false;
        }
        if (listening(waiting.back()))
            waiting.pop_back();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool Ser2netServer::listening(int port) const {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    const sockaddr_in a = loopback(port);
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

void Ser2netServer::stop() {
    child::terminate(m_pid, std::chrono::seconds(2));
    m_pid = -1;
}

int Ser2netServer::port(bool rfc2217, int baud, bool chardelay) const {
    for (const Accepter& a : m_accepters)
        if (a.rfc2217 == rfc2217 && a.baud == baud && a.chardelay == chardelay)
            return a.port;
    return 0;
}
