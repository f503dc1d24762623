/*
 * Runs the update steps as separate calls that share no updater object: each one builds its own
 * from the endpoint and reads the manifest afresh. Checking compares the manifest's version with
 * this build; downloading and installing repeat that check and also demand the exact version the
 * caller expects. A download streams into a temporary file, verifies it and renames it to
 * package.bin in the version's cache folder, which is where the install step looks for it. The
 * state kept between calls is that folder and a table of locks, one per version. The release
 * document takes a shorter path with no signature check.
 */
#include "backend/app_services/update/updater.hpp"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <mutex>

#include "backend/app_services/update/update_source.hpp"
#include "backend/platform/file_install.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/http_fetch.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/records/json/text_reader.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::app_services {
namespace {

namespace fs = platform::fs;

// Documents larger than this are not release documents or manifests.
constexpr std::size_t kDocumentCap = 4 * 1024 * 1024;
// The download fails when nothing arrives for this long.
constexpr auto kDownloadStallLimit = std::chrono::seconds(60);
// A check of a host that stalls gives up after this long, so that the page never stays "checking".
constexpr auto kCheckTimeLimit = std::chrono::seconds(60);

std::string user_agent() { return std::string(kUpdaterUserAgent); }

bool is_success(long status) { return status >= 200 && status <= 299; }

// Reads a small document whole; the head decides whether the body is wanted.
struct DocumentRead {
    platform::HttpHead head;
    std::string body;
};

// A status outside 200 to 299 declines the body and is not turned into an error here, so callers
// must test the status in the returned head before they use the body.
std::expected<DocumentRead, std::string> get_document(const platform::HttpGet& request) {
    DocumentRead read;
    bool too_large = false;
    platform::HttpSink sink;
    sink.head = [](const platform::HttpHead& head) { return is_success(head.status); };
    sink.body = [&](std::string_view chunk) {
        // The stored body never exceeds the cap, so this subtraction cannot wrap. A body of
        // exactly 4194304 bytes is accepted, and one more byte stops the transfer.
        if (chunk.size() > kDocumentCap - read.body.size()) {
            too_large = true;
            return false;
        }
        read.body.append(chunk);
        return true;
    };
    auto head = platform::http_get(request, sink);
    // Tested before the transfer result, so that a stop caused by the cap is reported as such.
    // fetch_app_release recognises this text by its opening words; change both together.
    if (too_large) return std::unexpected(std::string("the document is larger than 4 MiB"));
    if (!head) return std::unexpected(head.error().text);
    read.head = std::move(*head);
    return read;
}

// `guard` protects the table only, while the returned mutex is locked by the caller. Entries are
// not erased, so the reference stays valid after `guard` is released.
std::mutex& version_lock(std::string_view version) {
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> locks;
    std::lock_guard lock(guard);
    auto it = locks.find(version);
    if (it == locks.end()) it = locks.emplace(std::string(version), std::make_unique<std::mutex>()).first;
    return *it->second;
}

// Unlike a plain check, having nothing newer is an error here. The version is compared as text, so
// a release published since the user's choice is refused instead of silently replacing it.
// `updater_out` is assigned on success only and hands the caller the key for verification.
std::expected<OfferedUpdate, std::string> offered_version(std::string_view endpoint, std::string_view expected,
                                                          const BuildIdentity& build, const UpdateEndpoints& endpoints,
                                                          Updater& updater_out) {
    TRY_ASSIGN(updater, build_app_updater(endpoint, endpoints));
    auto offered = check_update(updater, build);
    if (!offered) return std::unexpected("签名更新检查失败: " + offered.error());
    if (!*offered) return std::unexpected(std::string("当前没有可安装的新版本"));
    if ((*offered)->manifest.version != expected)
        return std::unexpected(
            fmt::format("签名更新版本与预期不一致: 预期 {}，实际 {}", expected, (*offered)->manifest.version));
    updater_out = std::move(updater);
    return std::move(**offered);
}

// Removes what a failed download made: its temporary file, and the version folder when the
// download created it and it is empty again.
struct DownloadLeftovers {
    std::filesystem::path temp;
    std::optional<std::filesystem::path> created_folder;
    bool armed = true;
    ~DownloadLeftovers() {
        if (!armed) return;
        std::error_code ec;
        if (!temp.empty()) std::filesystem::remove(temp, ec);
        if (created_folder) std::filesystem::remove(*created_folder, ec);  // only when empty
    }
};

}  // namespace

std::optional<records::AppUpdateDownloadProgress> ProgressThrottle::on_chunk(std::uint64_t length) {
    downloaded_ += length;
    if (total_ && *total_ != 0) {
        // The product is formed in 128 bits because downloaded_ * 100 could overflow 64. With a
        // total of 1000, 5 bytes give 0 percent and no event, 15 give 1 percent and an event, and
        // 19 still give 1 and stay silent. More bytes than announced are held at 100.
        const unsigned __int128 scaled = static_cast<unsigned __int128>(downloaded_) * 100 / *total_;
        const auto percent = static_cast<std::uint64_t>(scaled > 100 ? 100 : scaled);
        if (percent <= last_percent_) return std::nullopt;
        last_percent_ = percent;
        last_emitted_ = downloaded_;
        return records::AppUpdateDownloadProgress{downloaded_, total_};
    }
    // Reached when the total is unknown or zero. The event is due at 262144 bytes since the last
    // one; a shorter remainder at the end brings no event.
    if (downloaded_ - last_emitted_ <= 262143) return std::nullopt;
    last_emitted_ = downloaded_;
    return records::AppUpdateDownloadProgress{downloaded_, total_};
}

std::optional<std::uint64_t> announced_size(const std::optional<std::string>& header) {
    if (!header) return std::nullopt;
    std::string_view text = *header;
    for (char c : text)
        if (c < 0x20 || c > 0x7e) return std::nullopt;
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. After 1844674407370955161 a digit 5 still fits
        // and gives UINT64_MAX, while a digit 6 lowers the limit to 1844674407370955160 and the
        // text is refused.
        if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

// A blank key stops every step that needs a signature before anything is requested. The key comes
// from the build's endpoints, not from the manifest it will be used to judge.
std::expected<Updater, std::string> build_app_updater(std::string_view manifest_url, const UpdateEndpoints& endpoints) {
    const auto key_text = text::trim_white_space(endpoints.public_key);
    if (key_text.empty()) return std::unexpected(std::string("当前构建未配置 updater 签名公钥"));
    auto url = platform::parse_url(manifest_url);
    if (!url) return std::unexpected(std::string("更新清单地址无效"));
    TRY(is_trusted_update_url(*url, "latest.json", "更新清单", endpoints));
    TRY_ASSIGN(key, parse_minisign_public_key(key_text));
    return Updater{std::string(manifest_url), key, endpoints.ca_file};
}

std::expected<std::optional<OfferedUpdate>, std::string> check_update(const Updater& updater,
                                                                      const BuildIdentity& build) {
    platform::HttpGet request;
    request.url = updater.manifest_url;
    request.headers = {"Accept: application/json"};
    request.user_agent = user_agent();
    request.ca_file = updater.ca_file;
    request.total_timeout = kCheckTimeLimit;
    TRY_ASSIGN(read, get_document(request));
    if (!is_success(read.head.status))
        return std::unexpected(std::string("Could not fetch a valid release JSON from the remote"));
    TRY_ASSIGN(manifest, parse_update_manifest(read.body));
    auto current = parse_semver(build.current_version);
    if (!current) return std::unexpected("invalid version of this build: " + build.current_version);
    // Equal versions count as nothing new. Returning before the package is selected means that a
    // manifest without a package for this platform is an error only when its version is newer.
    if (compare_semver(manifest.semver, *current) <= 0) return std::nullopt;
    TRY_ASSIGN(package, select_platform_package(manifest, build.package_kind));
    return OfferedUpdate{std::move(manifest), std::move(package)};
}

std::expected<std::optional<records::SignedAppUpdateInfo>, std::string> check_signed_app_update(
    std::string_view endpoint, const BuildIdentity& build, const UpdateEndpoints& endpoints) {
    TRY_ASSIGN(updater, build_app_updater(endpoint, endpoints));
    auto offered = check_update(updater, build);
    if (!offered) return std::unexpected("签名更新检查失败: " + offered.error());
    if (!*offered) return std::nullopt;
    const auto& manifest = (*offered)->manifest;
    return records::SignedAppUpdateInfo{build.current_version, manifest.version, manifest.pub_date, manifest.notes};
}

// The result layers matter: every early return below leaves through DownloadLeftovers once that
// exists, and package.bin is replaced only after the new file has been verified.
std::expected<records::AppUpdateDownloadResult, std::string> download_signed_app_update(
    std::string_view endpoint, std::string_view expected_version, const BuildIdentity& build,
    const UpdateEndpoints& endpoints, const ProgressSink& progress) {
    // Must come first, since the text is joined to the cache path as a folder name below.
    TRY(validate_update_version_text(expected_version));
    Updater updater;
    TRY_ASSIGN(offered, offered_version(endpoint, expected_version, build, endpoints, updater));
    const auto download_failed = [](const std::string& why) { return std::unexpected("签名更新下载失败: " + why); };
    auto signature = parse_minisign_signature(offered.package.signature);
    if (!signature) return download_failed(signature.error());

    // Downloads of the same version within this process run one after another from here on.
    // Declared before `leftovers`, the lock is released after the cleanup has run.
    std::lock_guard serial(version_lock(expected_version));
    TRY_ASSIGN(cache, app_update_cache_dir());
    const auto folder = cache / std::string(expected_version);
    DownloadLeftovers leftovers;
    // Has to be asked before create_directories, after which the folder would exist in either case
    // and the cleanup could not tell whether this call made it.
    if (!fs::is_directory_followed(folder)) leftovers.created_folder = folder;
    if (auto made = fs::create_directories(folder); !made)
        return std::unexpected("更新缓存目录创建失败: " + platform::os_error_text(made.error()));
    // The temporary file lies in the target folder so that the later rename stays within one
    // directory, and the fresh UUID keeps attempts from sharing a name.
    leftovers.temp = folder / (".package.bin." + platform::new_uuid_text() + ".part");
    auto file = platform::NewFile::create(leftovers.temp);
    if (!file) {
        // Creation failed, so there is no file of this call to delete; clearing the path keeps the
        // cleanup from removing something else at that name.
        leftovers.temp.clear();
        return std::unexpected("更新缓存写入失败: " + file.error());
    }

    platform::HttpGet request;
    request.url = offered.package.url;
    request.headers = {"Accept: application/octet-stream"};
    request.user_agent = user_agent();
    request.ca_file = updater.ca_file;
    // Limits silence, not the whole duration, so a large package on a slow connection may take as
    // long as it needs while data keeps arriving.
    request.stall_timeout = kDownloadStallLimit;
    std::optional<ProgressThrottle> throttle;
    std::optional<std::string> write_error;
    std::uint64_t size = 0;
    platform::HttpSink sink;
    sink.head = [&](const platform::HttpHead& head) {
        if (!is_success(head.status)) return false;
        // The throttle can be built only now, when the announced size is known. The body callback
        // dereferences it unchecked and so relies on an accepted head coming first.
        throttle.emplace(announced_size(head.content_length));
        return true;
    };
    sink.body = [&](std::string_view chunk) {
        if (auto written = file->write(chunk); !written) {
            write_error = written.error();
            return false;
        }
        size += chunk.size();
        if (auto event = throttle->on_chunk(chunk.size()); event && progress) progress(*event);
        return true;
    };
    auto head = platform::http_get(request, sink);
    // A failed write ends the transfer from inside the callback, so its own cause is reported
    // ahead of whatever the transfer returned.
    if (write_error) return std::unexpected("更新缓存写入失败: " + *write_error);
    if (!head) return download_failed(head.error().text);
    if (!is_success(head->status))
        return download_failed(fmt::format("Download request failed with status: {} {}", head->status, head->reason));
    // The data is synced and the file closed before it is verified and renamed, so package.bin
    // does not appear ahead of its contents.
    if (auto synced = file->sync_and_close(); !synced) return std::unexpected("更新缓存写入失败: " + synced.error());
    if (auto verified = verify_minisign_file(updater.key, *signature, leftovers.temp); !verified)
        return download_failed(verified.error());
    if (size == 0) return std::unexpected(std::string("签名更新安装包为空"));
    const auto package = folder / "package.bin";
    if (auto moved = fs::rename_replace(leftovers.temp, package); !moved)
        return std::unexpected("更新缓存写入失败: " + platform::os_error_text(moved.error()));
    // From here the temporary name is gone and the folder holds the package, so the cleanup must
    // not run. Pruning waits until this point so that a failed download leaves earlier versions in
    // place.
    leftovers.armed = false;
    prune_other_update_versions(folder);
    return records::AppUpdateDownloadResult{std::string(expected_version), desktop::to_valid_utf8(package.string()),
                                            size};
}

std::expected<void, std::string> install_signed_app_update(std::string_view endpoint, std::string_view expected_version,
                                                           const BuildIdentity& build, const UpdateEndpoints& endpoints,
                                                           UpdateLauncher& launcher) {
    TRY(validate_update_version_text(expected_version));
    TRY_ASSIGN(cache, app_update_cache_dir());
    const auto package = cache / std::string(expected_version) / "package.bin";
    // A local look first: a missing or empty package ends the call without a network request.
    auto status = fs::status_followed(package);
    if (!status || status->type != fs::EntryType::File || status->size == 0)
        return std::unexpected(std::string("更新包尚未下载完成，请重新检查更新"));
    Updater updater;
    // The cache stores no signature, so it is taken from a fresh manifest. If the offered version
    // has changed since the download, the install fails here.
    TRY_ASSIGN(offered, offered_version(endpoint, expected_version, build, endpoints, updater));
    const auto install_failed = [](const std::string& why) { return std::unexpected("签名更新安装失败: " + why); };
    auto signature = parse_minisign_signature(offered.package.signature);
    if (!signature) return install_failed(signature.error());
    // The file may have changed on disk since the download, so that earlier verification is not
    // relied on.
    if (auto verified = verify_minisign_file(updater.key, *signature, package); !verified)
        return install_failed(verified.error());
    if (auto installed = install_update_package(package, launcher); !installed)
        return install_failed(installed.error());
    return {};
}

std::expected<records::json::Value, std::string> fetch_app_release(std::string_view endpoint,
                                                                   const UpdateEndpoints& endpoints) {
    auto url = platform::parse_url(endpoint);
    if (!url) return std::unexpected(std::string("更新源检查地址无效"));
    TRY(is_trusted_update_url(*url, "release.json", "更新信息", endpoints));
    platform::HttpGet request;
    request.url = std::string(endpoint);
    request.headers = {"Accept: application/json"};
    request.user_agent = user_agent();
    request.connect_timeout = std::chrono::seconds(10);
    request.total_timeout = std::chrono::seconds(20);
    // A redirect is not followed to an address the URL rule has not seen; a 302 ends in the
    // general status error below.
    request.follow_redirects = false;
    request.ca_file = endpoints.ca_file;
    auto read = get_document(request);
    if (!read) {
        // Separates a reply that was too long from a request that failed, by the text get_document
        // produces.
        if (read.error().starts_with("the document is larger"))
            return std::unexpected("读取更新源响应失败: " + read.error());
        return std::unexpected("更新源检查失败: " + read.error());
    }
    if (read->head.status == 404)
        return std::unexpected(std::string("更新源尚无公开可访问的版本，请先发布正式版本或配置公开更新源"));
    if (!is_success(read->head.status)) return std::unexpected(fmt::format("更新源检查失败 ({})", read->head.status));
    auto value = records::json::parse_json_text(read->body);
    if (!value) return std::unexpected(std::string("更新源返回了无效的发布信息"));
    return std::move(*value);
}

}  // namespace orvane_lib::app_services
