#include "cli/monitor/status_server.h"

#include "cli/monitor/archive.h"
#include "cli/monitor/status_page_html.h"
#include "cli/output/small_file.h"
#include "cli/output/translate.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <thread>

namespace {
constexpr std::size_t kMinTokenLength = 16;
constexpr std::size_t kThreads = 32;
// A request's line and headers together; the page's requests take a few hundred bytes.
constexpr std::size_t kMaxHead = 16u << 10;
// A client that goes quiet for a second is let go; and whatever pace it keeps, it gets this
// long to send its request, and again to take the answer: a byte a second would otherwise
// hold a thread for hours.
constexpr std::chrono::milliseconds kQuietTime{1000};
constexpr std::chrono::milliseconds kHeadTime{3000};
constexpr std::chrono::milliseconds kAnswerTime{3000};

// Compares in time that does not depend on where the first difference is.
bool sameToken(const std::string& given, const std::string& token) {
    unsigned char diff = given.size() == token.size() ? 0 : 1;
    for (std::size_t i = 0; i < token.size(); ++i)
        diff |= static_cast<unsigned char>(token[i] ^ (i < given.size() ? given[i] : 0));
    return diff == 0;
}

std::optional<std::int64_t> int64Param(const httplib::Request& req, const char* name) {
    if (!req.has_param(name))
        return std::nullopt;
    const std::string v = req.get_param_value(name);
    try {
        std::size_t used = 0;
        const long long n = std::stoll(v, &used);
        if (used == v.size())
            return n;
    } catch (...) {
    }
    return std::nullopt;
}

void json(httplib::Response& res, const std::string& body, int status = 200) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, "application/json");
}

using SteadyClock = std::chrono::steady_clock;

// Waits until fd is ready for events, at most kQuietTime and not past the deadline.
bool readyBefore(int fd, short events, SteadyClock::time_point deadline) {
    deadline = std::min(deadline, SteadyClock::now() + kQuietTime);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

// cpp-httplib's accept loop and threads, with the reading of a request bounded here: its own
// reader keeps a request line however long it grows before it looks at its length, so that a
// client sending one without end would take the memory it likes. One request a connection,
// answered and closed; GET and HEAD only, so no body is ever read.
class BoundedServer : public httplib::Server {
public:
    using Route = std::function<void(const httplib::Request&, httplib::Response&)>;
    using Gate = std::function<bool(const httplib::Request&, httplib::Response&)>;

    void route(const std::string& path, Route r) { m_routes[path] = std::move(r); }
    // Runs first; true when it has answered.
    void gate(Gate g) { m_gate = std::move(g); }
    // Stops listening; what is still queued is closed unanswered.
    void halt() {
        m_stopping = true;
        stop();
    }

private:
    bool process_and_close_socket(socket_t sock) override {
        // Connections still queued at a stop are closed unread: the monitor's stop does not
        // wait for a crowd.
        if (!m_stopping)
            answer(sock);
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return true;
    }

    void answer(int sock) const {
        httplib::Request req;
        httplib::Response res;
        std::string head;
        switch (readHead(sock, head)) {
        case Head::Complete:
            if (!parse(head, req))
                res.status = 400;
            break;
        case Head::TooLarge:
            res.status = head.find('\n') == std::string::npos ? 414 : 431;
            break;
        case Head::Late:
            res.status = 408;
            break;
        case Head::Gone:
            return;
        }
        if (res.status < 0 && !(m_gate && m_gate(req, res))) {
            const auto r = m_routes.find(req.path);
            if (r == m_routes.end())
                res.status = 404;
            else
                r->second(req, res);
        }
        write(sock, req.method == "HEAD", res);
    }

    enum class Head { Complete, TooLarge, Late, Gone };
    static Head readHead(int sock, std::string& head) {
        const auto deadline = SteadyClock::now() + kHeadTime;
        char chunk[4096];
        while (head.find("\r\n\r\n") == std::string::npos &&
               head.find("\n\n") == std::string::npos) {
            if (head.size() >= kMaxHead)
                return Head::TooLarge;
            if (!readyBefore(sock, POLLIN, deadline))
                return head.empty() ? Head::Gone : Head::Late;
            const std::size_t room = std::min(sizeof chunk, kMaxHead - head.size());
            const ssize_t n = ::recv(sock, chunk, room, 0);
            if (n <= 0)
                return Head::Gone;
            head.append(chunk, static_cast<std::size_t>(n));
        }
        return Head::Complete;
    }

    static bool parse(const std::string& head, httplib::Request& req) {
        std::size_t from = 0;
        auto nextLine = [&head, &from](std::string& line) {
            const std::size_t end = head.find('\n', from);
            if (end == std::string::npos)
                return false;
            line = head.substr(from, end - from);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            from = end + 1;
            return true;
        };
        std::string line;
        if (!nextLine(line))
            return false;
        const std::size_t a = line.find(' ');
        const std::size_t b = line.rfind(' ');
        if (a == std::string::npos || b == a || line.compare(b + 1, 5, "HTTP/") != 0)
            return false;
        req.method = line.substr(0, a);
        req.target = line.substr(a + 1, b - a - 1);
        req.version = line.substr(b + 1);
        const std::size_t q = req.target.find('?');
        req.path = httplib::detail::decode_url(req.target.substr(0, q), false);
        if (q != std::string::npos)
            httplib::detail::parse_query_text(req.target.substr(q + 1), req.params);
        while (nextLine(line) && !line.empty()) {
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos || colon == 0)
                return false;
            const std::size_t value = line.find_first_not_of(" \t", colon + 1);
            req.headers.emplace(line.substr(0, colon),
                                value == std::string::npos ? "" : line.substr(value));
        }
        return true;
    }

    static void write(int sock, bool headOnly, httplib::Response& res) {
        if (res.status < 0)
            res.status = 200;
        std::string out =
            "HTTP/1.1 " + std::to_string(res.status) + " " + reasonPhrase(res.status) + "\r\n";
        for (const auto& [name, value] : res.headers)
            if (name != "Content-Length" && name != "Connection")
                out += name + ": " + value + "\r\n";
        out +=
            "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n";
        if (!headOnly)
            out += res.body;
        const auto deadline = SteadyClock::now() + kAnswerTime;
        for (std::size_t done = 0; done < out.size();) {
            if (!readyBefore(sock, POLLOUT, deadline))
                return;
            const ssize_t n = ::send(sock, out.data() + done, out.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }

    std::map<std::string, Route> m_routes;
    Gate m_gate;
    std::atomic<bool> m_stopping{false};
};
} // namespace

struct StatusServer::Impl {
    BoundedServer server;
    std::thread thread;
};

StatusServer::StatusServer(std::unique_ptr<Impl> impl, int port)
    : m_impl(std::move(impl)), m_port(port) {}

StatusServer::~StatusServer() {
    m_impl->server.halt();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

std::optional<std::string> listenProblem(const HttpAddress& address, bool hasToken) {
    if (isLoopback(address.host) || hasToken)
        return std::nullopt;
    return address.host + " is not the loopback: the page shows the station to whoever "
                          "reaches it; give --http-token-file to guard it";
}

TokenFile readTokenFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        return {std::nullopt, N_("group or others can read it (chmod 600)")};
    auto read = readSmallFile(path, 4096);
    if (const auto* refusal = std::get_if<SmallFileRefusal>(&read))
        return {std::nullopt, refusal->reason};
    std::string token = std::get<std::string>(read);
    token = token.substr(0, token.find_first_of("\r\n"));
    if (token.size() < kMinTokenLength)
        return {std::nullopt, N_("the token is shorter than 16 characters")};
    return {token, {}};
}

std::variant<std::unique_ptr<StatusServer>, std::string> StatusServer::start(Settings settings,
                                                                             Snapshot snapshot) {
    if (auto problem = listenProblem(settings.address, settings.token.has_value()))
        return *problem;
    auto impl = std::make_unique<Impl>();
    BoundedServer& server = impl->server;
    // A client that does not send its request or take the answer is let go within seconds;
    // with more threads than a page and a scraper need, a crowd of idle connections only slows
    // the page down for as long as it outnumbers them, and the readings, on their own thread,
    // not at all.
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };

    const auto token = settings.token;
    server.gate([token](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "GET" && req.method != "HEAD") {
            res.status = 405;
            res.set_header("Allow", "GET, HEAD");
            return true;
        }
        if (!token)
            return false;
        std::string given;
        const std::string auth = req.get_header_value("Authorization");
        if (auth.rfind("Bearer ", 0) == 0)
            given = auth.substr(7);
        else if (req.has_param("token"))
            given = req.get_param_value("token");
        if (sameToken(given, *token))
            return false;
        res.status = 401;
        res.set_header("WWW-Authenticate", "Bearer realm=\"zr4620d\"");
        res.set_content("token required\n", "text/plain");
        return true;
    });

    server.route("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        // Nothing the page loads comes from elsewhere; say so to the browser too.
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; script-src 'unsafe-inline'; style-src "
                       "'unsafe-inline'; connect-src 'self'; img-src 'self'");
        res.set_content(kStatusPageHtml, "text/html; charset=utf-8");
    });
    server.route("/api/status", [snapshot](const httplib::Request&, httplib::Response& res) {
        json(res, statusJson(snapshot()));
    });
    server.route("/metrics", [snapshot](const httplib::Request&, httplib::Response& res) {
        res.set_content(metricsText(snapshot()), "text/plain; version=0.0.4; charset=utf-8");
    });

    const std::string archivePath = settings.archivePath;
    auto withArchive = [archivePath](httplib::Response& res) -> std::unique_ptr<Archive> {
        if (archivePath.empty()) {
            json(res, R"({"error":"no archive"})", 404);
            return nullptr;
        }
        auto opened = Archive::open(archivePath, Archive::Mode::Read);
        if (auto* reason = std::get_if<std::string>(&opened)) {
            json(res, nlohmann::json({{"error", *reason}}).dump(), 503);
            return nullptr;
        }
        return std::move(std::get<std::unique_ptr<Archive>>(opened));
    };
    auto filterOf = [](const httplib::Request& req) {
        Archive::Filter f;
        f.fromMs = int64Param(req, "from_ms");
        f.toMs = int64Param(req, "to_ms");
        if (const auto a = int64Param(req, "address"))
            f.address = static_cast<int>(*a);
        if (const auto s = int64Param(req, "since"); s && *s >= 0)
            f.afterSeq = static_cast<std::uint64_t>(*s);
        f.limit = 20'000;
        return f;
    };
    server.route("/api/readings",
                 [withArchive, filterOf](const httplib::Request& req, httplib::Response& res) {
                     auto archive = withArchive(res);
                     if (!archive)
                         return;
                     nlohmann::json rows = nlohmann::json::array();
                     for (const Archive::Reading& r : archive->readings(filterOf(req)))
                         rows.push_back({{"station", r.station},
                                         {"seq", r.seq},
                                         {"time_ms", r.timeMs},
                                         {"address", r.address},
                                         {"status", r.status},
                                         {"count", r.count ? nlohmann::json(*r.count) : nullptr},
                                         {"tips", r.tips}});
                     json(res, nlohmann::json({{"readings", rows}})
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
                 });
    server.route("/api/totals", [withArchive, filterOf](const httplib::Request& req,
                                                        httplib::Response& res) {
        const std::string by = req.has_param("by") ? req.get_param_value("by") : "day";
        if (by != "day" && by != "hour") {
            json(res, R"({"error":"by is day or hour"})", 400);
            return;
        }
        auto archive = withArchive(res);
        if (!archive)
            return;
        nlohmann::json rows = nlohmann::json::array();
        for (const Archive::Total& t : archive->totals(
                 by == "day" ? Archive::Period::Day : Archive::Period::Hour, filterOf(req)))
            rows.push_back({{"period", t.period},
                            {"start_ms", t.startMs},
                            {"station", t.station},
                            {"address", t.address},
                            // Unknown, not 0 mm, in a period the gauge never answered.
                            {"rain_mm", t.readings > 0 ? nlohmann::json(t.rainMm) : nullptr},
                            {"readings", t.readings},
                            {"missed", t.missed}});
        json(res, nlohmann::json({{"by", by}, {"totals", rows}})
                      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    });

    int port = settings.address.port;
    if (port == 0) {
        port = server.bind_to_any_port(settings.address.host);
        if (port < 0)
            return "cannot listen on " + settings.address.host;
    } else if (!server.bind_to_port(settings.address.host, port)) {
        return "cannot listen on " + settings.address.host + ":" + std::to_string(port) +
               " (in use, or not an address of this machine)";
    }
    impl->thread = std::thread([&server] { server.listen_after_bind(); });
    return std::unique_ptr<StatusServer>(new StatusServer(std::move(impl), port));
}
