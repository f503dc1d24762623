// The self-update commands against a loopback TLS stand-in for the update host.
#include <gtest/gtest.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "backend/app_services/update/update_endpoints.hpp"
#include "backend/app_services/update/update_install.hpp"
#include "backend/app_services/update/update_launch_record.hpp"
#include "backend/records/json/value.hpp"
#include "tests/support/command_host.hpp"
#include "tests/support/files.hpp"
#include "tests/support/minisign_signer.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace services = orvane_lib::app_services;
using Json = orvane_lib::records::json::Value;

// A TLS server for "localhost" on 127.0.0.1 with a certificate made by the openssl tool.
class UpdateHost {
public:
    explicit UpdateHost(const stdfs::path& dir) {
        cert_ = (dir / "cert.pem").string();
        key_ = (dir / "key.pem").string();
        const std::string make =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
            "-subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout '" +
            key_ + "' -out '" + cert_ + "' 2>/dev/null";
        EXPECT_EQ(std::system(make.c_str()), 0);
        server_ = std::make_unique<httplib::SSLServer>(cert_.c_str(), key_.c_str());
        server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
            ++requests_;
            std::lock_guard lock(mutex_);
            auto it = routes_.find(request.path);
            if (it == routes_.end()) {
                response.status = 404;
                return httplib::Server::HandlerResponse::Handled;
            }
            response.status = it->second.status;
            if (it->second.status == 302) response.set_header("Location", "https://localhost/elsewhere.json");
            response.set_content(it->second.body, "application/octet-stream");
            return httplib::Server::HandlerResponse::Handled;
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~UpdateHost() {
        server_->stop();
        thread_.join();
    }

    void serve(const std::string& path, std::string body, int status = 200) {
        std::lock_guard lock(mutex_);
        routes_[path] = {status, std::move(body)};
    }
    std::string url(const std::string& path) const { return "https://localhost:" + std::to_string(port_) + path; }
    const std::string& ca_file() const { return cert_; }
    int requests() const { return requests_; }

private:
    struct Route {
        int status = 200;
        std::string body;
    };
    std::string cert_, key_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::atomic<int> requests_{0};
};

// Stands in for how this copy was installed and the AppImage it was started from.
class RecordingLauncher : public services::UpdateLauncher {
public:
    RecordingLauncher(std::optional<std::string> kind, std::optional<stdfs::path> appimage)
        : UpdateLauncher(std::move(kind)), appimage_(std::move(appimage)) {}
    std::optional<stdfs::path> running_appimage() const override { return appimage_; }

private:
    std::optional<stdfs::path> appimage_;
};

class Updates : public testsupport::CommandHost {
protected:
    void SetUp() override {
        CommandHost::SetUp();
        update_host = std::make_unique<UpdateHost>(home.root());
        services::set_update_endpoints({{"localhost"}, signer.public_key_setting(), update_host->ca_file()});
        use_launcher(std::nullopt);
    }
    void TearDown() override { services::set_update_endpoints(services::default_update_endpoints()); }

    std::shared_ptr<RecordingLauncher> use_launcher(std::optional<std::string> kind,
                                                    std::optional<stdfs::path> appimage = std::nullopt) {
        auto launcher = std::make_shared<RecordingLauncher>(std::move(kind), std::move(appimage));
        auto state = host.app().try_state<services::UpdateLauncherState>();
        std::lock_guard lock(state->mutex);
        state->launcher = launcher;
        return launcher;
    }

    // A manifest offering `version` with the package at /pkg/package.bin under `signature`.
    void offer(const std::string& version, const std::string& package, const std::string& signature) {
        update_host->serve("/pkg/package.bin", package);
        Json manifest{{"version", version},
                      {"notes", "fixes"},
                      {"pub_date", "2026-12-01T10:00:00Z"},
                      {"platforms",
                       {{"linux-x86_64", {{"url", update_host->url("/pkg/package.bin")}, {"signature", signature}}}}}};
        update_host->serve("/stable/latest.json", manifest.dump());
    }
    Json update_args(const std::string& version) const {
        return Json{{"endpoint", update_host->url("/stable/latest.json")}, {"expectedVersion", version}};
    }
    stdfs::path cache() const { return home.root() / "cache" / "com.orvane.desktop" / "app-updates"; }

    testsupport::MinisignSigner signer;
    std::unique_ptr<UpdateHost> update_host;
};

TEST_F(Updates, ReleaseDocument) {
    const std::string at = update_host->url("/release.json");
    update_host->serve("/release.json", R"({"tag_name":"v0.8.0","x":[1]})");
    EXPECT_EQ(answer_of("fetch_app_release", Json{{"endpoint", at}}), R"({"tag_name":"v0.8.0","x":[1]})");

    EXPECT_EQ(error_of("fetch_app_release", Json{{"endpoint", "http://localhost:1/release.json"}}),
              "更新信息必须是受信任更新源的 HTTPS release.json");
    EXPECT_EQ(error_of("fetch_app_release", Json{{"endpoint", "not a url"}}), "更新源检查地址无效");
    EXPECT_EQ(error_of("fetch_app_release", Json{{"endpoint", update_host->url("/none/release.json")}}),
              "更新源尚无公开可访问的版本，请先发布正式版本或配置公开更新源");
    update_host->serve("/moved/release.json", "", 302);
    EXPECT_EQ(error_of("fetch_app_release", Json{{"endpoint", update_host->url("/moved/release.json")}}),
              "更新源检查失败 (302)");
    update_host->serve("/bad/release.json", "<html>");
    EXPECT_EQ(error_of("fetch_app_release", Json{{"endpoint", update_host->url("/bad/release.json")}}),
              "更新源返回了无效的发布信息");
    // Without the stand-in's certificate the TLS check fails.
    services::set_update_endpoints({{"localhost"}, signer.public_key_setting(), std::nullopt});
    EXPECT_EQ(error_of("fetch_app_release", Json{{"endpoint", at}}).rfind("更新源检查失败: ", 0), 0u);
}

TEST_F(Updates, CheckOffersOnlyANewerVersion) {
    const std::string package = "package bytes";
    offer("0.7.4", package, signer.signature(package));
    EXPECT_EQ(answer_of("check_signed_app_update", Json{{"endpoint", update_host->url("/stable/latest.json")}}),
              "null");
    EXPECT_EQ(error_of("download_signed_app_update", update_args("0.7.4")), "当前没有可安装的新版本");
    offer("0.8.0", package, signer.signature(package));
    EXPECT_EQ(
        answer_of("check_signed_app_update", Json{{"endpoint", update_host->url("/stable/latest.json")}}),
        R"({"currentVersion":"0.7.4","version":"0.8.0","date":"2026-12-01 10:00:00.0 +00:00:00","body":"fixes"})");
    EXPECT_EQ(error_of("download_signed_app_update", update_args("0.8.1")),
              "签名更新版本与预期不一致: 预期 0.8.1，实际 0.8.0");
    EXPECT_EQ(error_of("check_signed_app_update", Json{{"endpoint", update_host->url("/other/latest.json")}}),
              "签名更新检查失败: Could not fetch a valid release JSON from the remote");
}

// A host that takes the connection and never answers: the check gives up after its minute with its
// failure text instead of leaving the caller waiting.
TEST_F(Updates, ACheckOfAHostThatNeverAnswersGivesUp) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string endpoint = "https://localhost:" + std::to_string(ntohs(address.sin_port)) + "/stable/latest.json";
    const auto reply = host.invoke("check_signed_app_update", desktop::Payload{Json{{"endpoint", endpoint}}}, "main",
                                   std::chrono::minutes(3));
    ::close(listener);
    ASSERT_TRUE(reply) << "the check never gave up";
    EXPECT_FALSE(reply->ok);
    EXPECT_TRUE(reply->error_text().starts_with("签名更新检查失败: ")) << reply->error_text();
}

TEST_F(Updates, DownloadStoresTheVerifiedPackageAndPrunesOlderVersions) {
    EXPECT_EQ(error_of("download_signed_app_update", update_args("..")), "更新版本号包含非法字符");
    EXPECT_EQ(update_host->requests(), 0);

    std::string package(300 * 1024, 'p');
    offer("0.8.0", package, signer.signature(package));
    stdfs::create_directories(cache() / "0.7.9");
    stdfs::create_directories(cache() / "a b");
    std::ofstream(cache() / "notes") << "a plain file";
    const auto stored = cache() / "0.8.0" / "package.bin";
    EXPECT_EQ(answer_of("download_signed_app_update", update_args("0.8.0")),
              "{\"version\":\"0.8.0\",\"filePath\":" + Json(stored.string()).dump() + ",\"size\":307200}");
    EXPECT_EQ(slurp(stored), package);
    EXPECT_FALSE(stdfs::exists(cache() / "0.7.9"));
    EXPECT_TRUE(stdfs::exists(cache() / "a b"));
    EXPECT_TRUE(stdfs::exists(cache() / "notes"));
    std::vector<std::string> progress;
    for (const auto& e : host.events())
        if (e.event == "app-update-download-progress") progress.push_back(e.payload);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), R"({"downloaded":307200,"total":307200})");
    EXPECT_LE(progress.size(), 100u);
    // Only package.bin is left in the version folder: no temporary file.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(cache() / "0.8.0"), stdfs::directory_iterator()), 1);
}

TEST_F(Updates, RefusedDownloadsLeaveTheStoredPackageAlone) {
    const std::string package = "package bytes";
    stdfs::create_directories(cache() / "0.8.0");
    std::ofstream(cache() / "0.8.0" / "package.bin") << "earlier";
    testsupport::MinisignSigner other;
    struct Case {
        std::string served;
        std::string signature;
    };
    const Case cases[] = {
        {package, other.signature(package)},
        {"package bytez", signer.signature(package)},
        {package, signer.signature_with_changed_comment(package)},
        {package, "%%%"},
    };
    for (const auto& c : cases) {
        offer("0.8.0", c.served, c.signature);
        auto error = error_of("download_signed_app_update", update_args("0.8.0"));
        EXPECT_EQ(error.rfind("签名更新下载失败: ", 0), 0u) << error;
        EXPECT_EQ(slurp(cache() / "0.8.0" / "package.bin"), "earlier");
    }
    offer("0.8.0", package, signer.signature(package));
    update_host->serve("/pkg/package.bin", "", 500);
    EXPECT_EQ(error_of("download_signed_app_update", update_args("0.8.0")),
              "签名更新下载失败: Download request failed with status: 500 Internal Server Error");
    offer("0.8.0", "", signer.signature(""));
    EXPECT_EQ(error_of("download_signed_app_update", update_args("0.8.0")), "签名更新安装包为空");
    EXPECT_EQ(slurp(cache() / "0.8.0" / "package.bin"), "earlier");
    EXPECT_EQ(std::distance(stdfs::directory_iterator(cache() / "0.8.0"), stdfs::directory_iterator()), 1);
}

TEST_F(Updates, InstallVerifiesTheStoredPackageAgain) {
    const auto running = home.root() / "Quillmere.AppImage";
    std::ofstream(running) << "old program";
    const std::string appimage = std::string(
                                     "\x7f"
                                     "ELF") +
                                 std::string(100, 'a');
    use_launcher("appimage", running);
    stdfs::create_directories(cache() / "0.8.0");
    std::ofstream(cache() / "0.8.0" / "package.bin") << "";
    EXPECT_EQ(error_of("install_signed_app_update", update_args("0.8.0")), "更新包尚未下载完成，请重新检查更新");
    EXPECT_EQ(update_host->requests(), 0);

    offer("0.8.0", appimage, signer.signature(appimage));
    ASSERT_TRUE(call("download_signed_app_update", update_args("0.8.0")).ok);
    const auto stored = cache() / "0.8.0" / "package.bin";
    std::string changed = appimage;
    changed.back() = 'x';
    std::ofstream(stored, std::ios::binary) << changed;
    EXPECT_EQ(error_of("install_signed_app_update", update_args("0.8.0")),
              "签名更新安装失败: signature verification failed");
    EXPECT_EQ(slurp(running), "old program");
    EXPECT_FALSE(host.restart_requested());
}

// A .deb copy belongs to the system's package manager: the program never installs over it, not
// even a verified .deb or AppImage package (the page offers the installer's download instead).
TEST_F(Updates, ADebCopyIsNeverUpdatedInPlace) {
    const std::string deb = std::string("!<arch>\ndebian-binary   ") + std::string(100, 'd');
    const std::string appimage = std::string(
                                     "\x7f"
                                     "ELF") +
                                 std::string(100, 'a');
    const auto running = home.root() / "Quillmere.AppImage";
    std::ofstream(running) << "old program";
    use_launcher("deb", running);
    for (const auto& package : {deb, appimage}) {
        offer("0.8.0", package, signer.signature(package));
        ASSERT_TRUE(call("download_signed_app_update", update_args("0.8.0")).ok);
        EXPECT_EQ(error_of("install_signed_app_update", update_args("0.8.0")),
                  "签名更新安装失败: this copy is managed by the system's package manager; install the new "
                  "version's package");
    }
    EXPECT_EQ(slurp(running), "old program");
    EXPECT_FALSE(host.restart_requested());
}

TEST_F(Updates, TheAutomationStandInTakesThePackageOrFails) {
    const std::string appimage = std::string(
                                     "\x7f"
                                     "ELF") +
                                 std::string(100, 'a');
    const auto record = home.root() / "launch.AppImage";
    std::map<std::string, std::string, std::less<>> variables{{std::string(services::kLaunchRecordVariable), record}};
    auto recorder = [&] {
        auto launcher = services::recording_update_launcher([&](std::string_view name) -> std::optional<std::string> {
            auto found = variables.find(name);
            return found == variables.end() ? std::nullopt : std::optional(found->second);
        });
        auto state = host.app().try_state<services::UpdateLauncherState>();
        std::lock_guard lock(state->mutex);
        state->launcher = launcher;
        return launcher;
    };
    offer("0.8.0", appimage, signer.signature(appimage));
    ASSERT_TRUE(call("download_signed_app_update", update_args("0.8.0")).ok);
    const auto stored = cache() / "0.8.0" / "package.bin";

    variables[std::string(services::kLaunchFailVariable)] = "1";
    ASSERT_TRUE(recorder());
    EXPECT_EQ(error_of("install_signed_app_update", update_args("0.8.0")),
              "签名更新安装失败: this copy was not started from an AppImage");
    EXPECT_FALSE(stdfs::exists(record));
    EXPECT_FALSE(host.restart_requested());

    // The stored package is still verified before anything is replaced.
    std::ofstream(stored, std::ios::binary) << appimage + "x";
    variables[std::string(services::kLaunchFailVariable)] = "";
    recorder();
    EXPECT_EQ(error_of("install_signed_app_update", update_args("0.8.0")),
              "签名更新安装失败: signature verification failed");
    EXPECT_FALSE(stdfs::exists(record));

    std::ofstream(stored, std::ios::binary) << appimage;
    auto reply = host.invoke("install_signed_app_update", desktop::Payload{update_args("0.8.0")}, "main",
                             std::chrono::seconds(5));
    EXPECT_FALSE(reply);
    EXPECT_TRUE(host.restart_requested());
    EXPECT_EQ(slurp(record), appimage);

    // Without a record file, or with a relative one, there is no stand-in.
    variables[std::string(services::kLaunchRecordVariable)] = "launch.AppImage";
    EXPECT_FALSE(recorder());
    variables.clear();
    EXPECT_FALSE(recorder());
}

TEST_F(Updates, AnAppImageReplacesTheRunningFile) {
    const auto running = home.root() / "Quillmere.AppImage";
    std::ofstream(running) << "old program";
    ::chmod(running.c_str(), 0700);
    const std::string appimage = std::string(
                                     "\x7f"
                                     "ELF") +
                                 std::string(64, 'a');
    offer("0.8.0", appimage, signer.signature(appimage, false));

    use_launcher(std::nullopt, running);
    ASSERT_TRUE(call("download_signed_app_update", update_args("0.8.0")).ok);
    EXPECT_EQ(error_of("install_signed_app_update", update_args("0.8.0")),
              "签名更新安装失败: this build was not installed from a package; install the update by hand");
    use_launcher("appimage", std::nullopt);
    EXPECT_EQ(error_of("install_signed_app_update", update_args("0.8.0")),
              "签名更新安装失败: this copy was not started from an AppImage");
    EXPECT_EQ(slurp(running), "old program");

    use_launcher("appimage", running);
    auto reply = host.invoke("install_signed_app_update", desktop::Payload{update_args("0.8.0")}, "main",
                             std::chrono::seconds(5));
    EXPECT_FALSE(reply);
    EXPECT_TRUE(host.restart_requested());
    EXPECT_EQ(slurp(running), appimage);
    struct stat st {};
    ::stat(running.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(Updates, ClearingTheCache) {
    stdfs::create_directories(cache() / "0.8.0");
    EXPECT_EQ(answer_of("clear_app_update_cache", Json::object()), "null");
    EXPECT_FALSE(stdfs::exists(cache()));
    EXPECT_EQ(answer_of("clear_app_update_cache", Json::object()), "null");
}

}  // namespace
