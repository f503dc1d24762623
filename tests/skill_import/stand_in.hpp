// A loopback HTTP server in the test process, standing in for GitHub's archive host, the
// marketplace API or a proxy. Routes are scripted per test; every request is logged before it is
// routed.
#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standin {

struct Seen {
    std::string method;
    std::string target;  // as the request line carried it (absolute form through a proxy)
    std::string user_agent;
};

class Server {
public:
    Server() {
        server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(mutex_);
            seen_.push_back({req.method, req.target, req.get_header_value("User-Agent")});
            return httplib::Server::HandlerResponse::Unhandled;
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server() {
        server_.stop();
        thread_.join();
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    httplib::Server& routes() { return server_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // A body of `size` bytes sent in chunks without a Content-Length.
    static void stream(httplib::Response& res, std::size_t size) {
        res.set_chunked_content_provider("application/zip",
                                         [size, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                                             static const std::string chunk(1 << 20, 'z');
                                             if (sent >= size) {
                                                 sink.done();
                                                 return true;
                                             }
                                             const std::size_t n = std::min(chunk.size(), size - sent);
                                             sent += n;
                                             return sink.write(chunk.data(), n);
                                         });
    }
    // Announces `size` bytes, sends half of them, then drops the connection.
    static void cut(httplib::Response& res, std::size_t size) {
        res.set_content_provider(size, "application/zip",
                                 [size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset >= size / 2) return false;
                                     const std::string half(size / 2, 'c');
                                     return sink.write(half.data(), half.size());
                                 });
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

}  // namespace standin
