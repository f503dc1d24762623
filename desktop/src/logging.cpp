/*
 * Hands out named spdlog loggers that share one set of sinks and one level, kept in a process-wide
 * registry. The first request for a name creates its logger and later requests return the same
 * one. Initialization replaces the shared sinks and level, then applies them to the loggers
 * already handed out, so callers can keep their pointers. Until then, output goes to standard
 * error at info level.
 */
#include "desktop/logging.hpp"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace desktop::log {
namespace {

// Level names in capitals, as log readers of the application expect ("INFO", "WARN").
class UpperLevel final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        static constexpr std::string_view names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "CRITICAL", "OFF"};
        // The level value is the index, so the names must keep spdlog's order from trace (0) to
        // off (6): warn is 3 and gives "WARN".
        auto name = names[static_cast<int>(msg.level)];
        dest.append(name.data(), name.data() + name.size());
    }
    // A logger with several sinks clones its formatter for them, custom flags included, so this
    // must return a complete copy.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevel>(); }
};

struct Registry {
    std::mutex mutex;
    std::vector<spdlog::sink_ptr> sinks;
    spdlog::level::level_enum level = spdlog::level::info;
    std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
};

Registry& registry() {
    static Registry* r = [] {
        auto* reg = new Registry;  // lives until exit: loggers may be used from exiting threads
        reg->sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
        return reg;
    }();
    return *r;
}

std::unique_ptr<spdlog::formatter> make_formatter() {
    auto f = std::make_unique<spdlog::pattern_formatter>();
    f->add_flag<UpperLevel>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%*] %v");
    return f;
}

// Expects the caller to hold the registry mutex. The sinks are assigned first because
// set_formatter reaches only the sinks the logger has at that moment.
void configure(spdlog::logger& logger, const Registry& reg) {
    logger.sinks() = reg.sinks;
    logger.set_level(reg.level);
    logger.set_formatter(make_formatter());
    // Messages at info and above reach the file at once; debug and trace lines may wait in the
    // buffer for a later flush.
    logger.flush_on(spdlog::level::info);
}

}  // namespace

void init(const Config& config) {
    // Kept until the lock below is released: target() takes the same non-recursive mutex, so
    // reporting the failure inside the block would deadlock.
    std::string failure;
    {
        auto& reg = registry();
        std::lock_guard lock(reg.mutex);
        reg.sinks.clear();
        if (config.console) reg.sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
        if (!config.directory.empty()) {
            // Without a writable log folder the application still runs; the console keeps logging.
            std::error_code ec;
            std::filesystem::create_directories(config.directory, ec);
            if (ec) {
                failure = fmt::format("failed to create the log folder \"{}\": {}; logging to standard error only",
                                      config.directory.string(), ec.message());
            } else {
                try {
                    reg.sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(
                        (config.directory / config.file_name).string()));
                } catch (const spdlog::spdlog_ex& e) {
                    failure = fmt::format("failed to open the log file in \"{}\": {}; logging to standard error only",
                                          config.directory.string(), e.what());
                }
            }
        }
        reg.level = config.level;
        // Runs after the sinks and level are stored, since configure copies both from the
        // registry.
        for (auto& [name, logger] : reg.loggers) configure(*logger, reg);
    }
    if (!failure.empty()) target("desktop::log")->warn("{}", failure);
}

std::shared_ptr<spdlog::logger> target(std::string_view name) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.loggers.find(std::string(name));
    if (it != reg.loggers.end()) return it->second;
    auto logger = std::make_shared<spdlog::logger>(std::string(name));
    configure(*logger, reg);
    reg.loggers.emplace(std::string(name), logger);
    return logger;
}

}  // namespace desktop::log
