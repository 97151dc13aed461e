#include "cli/monitor/status_server.h"

#include "cli/monitor/archive.h"
#include "cli/monitor/status_page_html.h"
#include "cli/output/small_file.h"
#include "cli/output/translate.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <thread>

namespace {
constexpr std::size_t kMinTokenLength = 16;
constexpr std::size_t kMaxRequestBody = 64u << 10;
constexpr std::size_t kThreads = 32;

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
} // namespace

struct StatusServer::Impl {
    httplib::Server server;
    std::thread thread;
};

StatusServer::StatusServer(std::unique_ptr<Impl> impl, int port)
    : m_impl(std::move(impl)), m_port(port) {}

StatusServer::~StatusServer() {
    m_impl->server.stop();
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
    httplib::Server& server = impl->server;
    // A client that stops reading or writing is let go within a second; with more threads
    // than a page and a scraper need, a crowd of idle connections only slows the page down
    // for as many seconds as it outnumbers them, and the readings, on their own thread,
    // not at all.
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_read_timeout(1, 0);
    server.set_write_timeout(1, 0);
    server.set_idle_interval(0, 100'000);
    server.set_keep_alive_max_count(20);
    server.set_keep_alive_timeout(1);
    server.set_payload_max_length(kMaxRequestBody);

    const auto token = settings.token;
    server.set_pre_routing_handler([token](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "GET" && req.method != "HEAD") {
            res.status = 405;
            res.set_header("Allow", "GET, HEAD");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!token)
            return httplib::Server::HandlerResponse::Unhandled;
        std::string given;
        const std::string auth = req.get_header_value("Authorization");
        if (auth.rfind("Bearer ", 0) == 0)
            given = auth.substr(7);
        else if (req.has_param("token"))
            given = req.get_param_value("token");
        if (sameToken(given, *token))
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 401;
        res.set_header("WWW-Authenticate", "Bearer realm=\"zr4620d\"");
        res.set_content("token required\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });

    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        // Nothing the page loads comes from elsewhere; say so to the browser too.
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; script-src 'unsafe-inline'; style-src "
                       "'unsafe-inline'; connect-src 'self'; img-src 'self'");
        res.set_content(kStatusPageHtml, "text/html; charset=utf-8");
    });
    server.Get("/api/status", [snapshot](const httplib::Request&, httplib::Response& res) {
        json(res, statusJson(snapshot()));
    });
    server.Get("/metrics", [snapshot](const httplib::Request&, httplib::Response& res) {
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
    server.Get("/api/readings",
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
    server.Get("/api/totals", [withArchive, filterOf](const httplib::Request& req,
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
                            {"rain_mm", t.rainMm},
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
