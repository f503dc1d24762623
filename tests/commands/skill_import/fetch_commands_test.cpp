// Fetching import sources through the real dispatcher, with GitHub's archive host and the
// marketplace API stood in by loopback servers: answers, staging folders, refusals, and what the
// stand-ins saw.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <regex>

#include "backend/context/import_endpoints.hpp"
#include "backend/records/json/codec.hpp"
#include "backend/skill_import/fetch.hpp"
#include "tests/skill_import/stand_in.hpp"
#include "tests/skill_import/zip_fixture.hpp"
#include "tests/support/command_host.hpp"

namespace {

namespace fs = std::filesystem;
using Json = orvane_lib::records::json::Value;
// Answers are read keeping their key order, which the answers promise.
using Ordered = nlohmann::ordered_json;
using orvane_lib::context::ImportEndpoints;
using ziptest::file;

// Iteration follows the order in which an `Ordered` object was filled, which for a parsed answer
// is the order in its text. Comparing the result with a list therefore checks the order of the
// keys as well as their names.
std::vector<std::string> keys_of(const Ordered& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Both servers are members, so they exist before SetUp asks for their origins and are destroyed
// only after TearDown. The import endpoints are set through a free function and outlive the
// fixture object, which is why TearDown has to put them back.
class FetchCommands : public testsupport::CommandHost {
protected:
    void SetUp() override {
        // The fetches obey the proxy variables, so a proxy configured on the developer's machine
        // could catch the requests meant for the loopback servers. Loopback is exempted and the
        // listed variables are emptied.
        home.set("no_proxy", "127.0.0.1,localhost");
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"})
            home.set(name, "");
        ImportEndpoints endpoints;
        endpoints.github_archive_origin = archive.origin();
        endpoints.veltrama_api_base = api.origin();
        orvane_lib::context::set_import_endpoints(endpoints);
        reply_bound = std::chrono::seconds(60);
        // The base class comes last, so whatever it sets up already finds the environment, the
        // endpoints and the reply bound of this fixture.
        CommandHost::SetUp();
    }
    // Default endpoints go back in before the servers are destroyed; otherwise a later test in the
    // same process would still address their closed ports.
    void TearDown() override { orvane_lib::context::set_import_endpoints({}); }

    // The answer with its keys in the order written, null when the command failed.
    Ordered answer_of(const std::string& command, const Json& args) {
        auto reply = call(command, args);
        EXPECT_TRUE(reply.ok) << command << ": " << reply.error_text();
        // Parsing runs with exceptions turned off, so a malformed answer becomes a discarded value
        // and shows up in the caller's checks instead of ending the test with a throw.
        return Ordered::parse(reply.ok ? reply.json : "null", nullptr, false);
    }
    fs::path staging_root() const { return home.home() / ".agents" / ".orvane-staging"; }
    // Lists only the `import-` folders, so other entries in the staging root do not count. The
    // root may not exist before the first fetch, and iterating over a missing folder would throw,
    // hence the early return.
    std::vector<std::string> import_folders() const {
        std::vector<std::string> names;
        if (!fs::exists(staging_root())) return names;
        for (const auto& entry : fs::directory_iterator(staging_root()))
            if (entry.path().filename().string().starts_with("import-")) names.push_back(entry.path().filename());
        return names;
    }
    // The archive moves into the handler, which outlives this call and answers each request with
    // the same bytes. The path is matched as a regular expression, so the dot in "demo.skills"
    // would match any character.
    void serve_zip(const std::string& path, std::string zip) {
        archive.routes().Get(path, [zip = std::move(zip)](const httplib::Request&, httplib::Response& res) {
            res.set_content(zip, "application/zip");
        });
    }
    // Gives the smallest valid source. Tests add `branch`, `commit`, `subpath` or `skillFilter` to
    // the result where they need them.
    static Json github(const std::string& owner, const std::string& repo) {
        return Json{{"source", {{"kind", "github"}, {"owner", owner}, {"repo", repo}}}};
    }

    standin::Server archive;
    standin::Server api;
};

TEST_F(FetchCommands, GithubRepositoryIsStagedScannedAndDiscarded) {
    // With no branch or commit the archive is asked for at HEAD. Its outer folder `demo-main`
    // belongs to the packaging: `dirPath` below leaves it out, while `absPath` keeps it.
    serve_zip("/octo-cat/demo.skills/zip/HEAD",
              ziptest::make_zip({file("demo-main/skills/a/SKILL.md", "---\nname: a\n---\nbody\n"),
                                 file("demo-main/README.md", "readme")}));
    const Ordered answer = answer_of("fetch_import_source", github("octo-cat", "demo.skills"));
    const std::string id = answer["stagingId"];
    // The third group must begin with 4, the form of a random UUID, and the hex digits must be
    // lower case.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")))
        << id;
    EXPECT_EQ(keys_of(answer),
              (std::vector<std::string>{"stagingId", "source", "sourceKey", "sourceUrl", "sourceMeta", "skills"}));
    EXPECT_EQ(answer["sourceKey"], "github:octo-cat/demo.skills");
    EXPECT_EQ(answer["sourceUrl"], "https://github.com/octo-cat/demo.skills");
    ASSERT_EQ(answer["skills"].size(), 1u);
    const Ordered& skill = answer["skills"][0];
    EXPECT_EQ(skill["dirPath"], "skills/a");
    // A candidate's key is the repository's key plus "#" and its folder. The address below stays
    // at the repository because no ref was given; with a ref it leads to the folder itself.
    EXPECT_EQ(skill["sourceKey"], "github:octo-cat/demo.skills#skills/a");
    EXPECT_EQ(skill["sourceUrl"], "https://github.com/octo-cat/demo.skills");
    EXPECT_EQ(keys_of(skill["sourceMeta"]),
              (std::vector<std::string>{"branch", "commit", "importedAt", "owner", "platform", "repo", "subpath"}));
    // The staging id is the folder name without its `import-` prefix, and the folder stays after
    // the fetch until it is discarded.
    const fs::path folder = staging_root() / ("import-" + id);
    EXPECT_TRUE(fs::is_directory(folder));
    // The answer holds the resolved path, so the expected one is resolved too; the two would
    // differ if the home folder lay behind a symbolic link.
    EXPECT_EQ(skill["absPath"], (fs::canonical(folder) / "demo-main/skills/a").string());

    const auto seen = archive.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].user_agent, "orvane-client");

    EXPECT_EQ(call("discard_import_staging", Json{{"stagingId", id}}).json, "null");
    EXPECT_FALSE(fs::exists(folder));
    // Discarding is repeatable: an id whose folder is already gone answers null as well. So does
    // the empty id, which is what an import from a local folder returns.
    EXPECT_EQ(call("discard_import_staging", Json{{"stagingId", id}}).json, "null");
    EXPECT_EQ(call("discard_import_staging", Json{{"stagingId", ""}}).json, "null");
}

TEST_F(FetchCommands, RefusalsLeaveNoStagingBehind) {
    archive.routes().Get("/o/missing/zip/HEAD", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("Not Found", "text/plain");
    });
    archive.routes().Get("/o/broken/zip/HEAD", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("oops", "text/plain");
    });
    archive.routes().Get("/o/huge/zip/HEAD", [](const httplib::Request&, httplib::Response& res) {
        // One byte over the cap of 100 * 1024 * 1024 = 104'857'600. The `exact` route sends the
        // cap itself, so the pair pins the limit from both sides.
        standin::Server::stream(res, 104'857'601);
    });
    archive.routes().Get("/o/exact/zip/HEAD", [](const httplib::Request&, httplib::Response& res) {
        standin::Server::stream(res, 104'857'600);
    });
    archive.routes().Get("/o/cut/zip/HEAD",
                         [](const httplib::Request&, httplib::Response& res) { standin::Server::cut(res, 200'000); });
    archive.routes().Get("/o/empty/zip/HEAD",
                         [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    // The second entry goes one folder down and two up, so unpacked as written it would land
    // beside the folder it is unpacked into. The valid SKILL.md ahead of it must not save the
    // archive.
    serve_zip("/o/climb/zip/HEAD", ziptest::make_zip({file("r/SKILL.md", "x"), file("r/../../x", "evil")}));
    serve_zip("/o/noskill/zip/HEAD", ziptest::make_zip({file("r/README.md", "x")}));
    serve_zip("/o/filtered/zip/refs/heads/dev",
              ziptest::make_zip({file("r/skills/a/SKILL.md", "---\nname: a\n---\n")}));

    struct Case {
        Json args;
        std::string error;
    };
    // Assigning a JSON value copies it deeply, so the two variants below start from the same
    // branch and do not affect each other. The archive for `dev` holds one skill, named `a`.
    Json filtered = github("o", "filtered");
    filtered["source"]["branch"] = "dev";
    Json no_match = filtered;
    no_match["source"]["skillFilter"] = "Other";
    Json missing_subpath = filtered;
    // The slashes around the subpath are dropped before the lookup, so the expected message says
    // "skills/nope".
    missing_subpath["source"]["subpath"] = "/skills/nope/";
    const Case cases[] = {
        {github("o", "missing"), "仓库不存在或为私有仓库"},
        {github("o", "broken"), "下载失败 (500)"},
        {github("o", "huge"), "技能包超过 100MB 上限，无法导入"},
        // Exactly the cap is received whole; the bytes are no archive.
        {github("o", "exact"), "技能包格式无效"},
        {github("o", "cut"), "下载中断，请重试"},
        {github("o", "empty"), "技能包为空"},
        {github("o", "climb"), "技能包含有非法路径条目"},
        {github("o", "noskill"), "没有找到技能（未发现任何 SKILL.md）"},
        {no_match, "仓库中未找到指定技能：Other"},
        {missing_subpath, "仓库中不存在子路径：skills/nope"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of("fetch_import_source", c.args), c.error) << c.args.dump();
        // Checked after each case and not once at the end, so that a folder left behind is
        // reported with the arguments that caused it.
        EXPECT_TRUE(import_folders().empty()) << c.args.dump();
    }
    EXPECT_FALSE(fs::exists(home.home() / ".agents" / "x"));

    // The invalid inputs below must be refused before a request goes out, so the number of
    // requests seen so far has to stay the same.
    const auto before = archive.seen().size();
    struct Invalid {
        std::string field;
        Json value;
        std::string error;
    };
    // The 40 and 121 character values consist of plain letters and can fail only by their length.
    // The last filter is nothing but white space.
    const Invalid invalid[] = {
        {"owner", "-abc", "仓库所有者格式无效"},
        {"owner", std::string(40, 'o'), "仓库所有者格式无效"},
        {"repo", "a b", "仓库名格式无效"},
        {"branch", "a..b", "分支名格式无效"},
        {"commit", "xyz1234", "提交号格式无效"},
        {"subpath", "a//b", "子路径格式无效"},
        {"skillFilter", std::string(121, 'f'), "技能名称过滤条件无效"},
        {"skillFilter", " \t", "技能名称过滤条件无效"},
    };
    for (const auto& c : invalid) {
        // Each case starts from a valid source and changes one field, so the error can only come
        // from that field.
        Json args = github("a", "b");
        args["source"][c.field] = c.value;
        EXPECT_EQ(error_of("fetch_import_source", args), c.error) << c.field;
    }
    EXPECT_EQ(archive.seen().size(), before);
}

// What throws inside the unpacking or the scan (a failed allocation, a library's own error) still
// takes the staging folder with it; the command boundary then answers the failure.
TEST_F(FetchCommands, AThrowingScanLeavesNoStagingBehind) {
    namespace engine = orvane_lib::skill_import;
    serve_zip("/o/r/zip/HEAD", ziptest::make_zip({file("r/a/SKILL.md", "---\nname: a\n---\n")}));
    // The engine is called directly, without the dispatcher, because only this way can the test
    // hand in its own manifest builder.
    engine::ImportStagingState staging;
    // Shows that the throw came from the scan. Without it, a `bad_alloc` raised before staging
    // began would also satisfy the checks below.
    bool scanned = false;
    const orvane_lib::adapters::SkillManifestBuilder throwing =
        [&](const fs::path&) -> std::expected<orvane_lib::records::SkillManifest, std::string> {
        scanned = true;
        throw std::bad_alloc();
    };
    // The endpoints are the ones SetUp installed, so this direct call fetches from the same
    // loopback archive as the dispatched commands.
    const engine::FetchContext context{.library_root = home.home() / ".agents" / "skills",
                                       .staging = staging,
                                       .manifest = throwing,
                                       .endpoints = orvane_lib::context::import_endpoints()};
    const orvane_lib::records::ImportSourceRef source{
        orvane_lib::records::GithubImportSource{.owner = "o", .repo = "r"}};
    EXPECT_THROW((void)engine::fetch_import_source_into_staging(source, context), std::bad_alloc);
    EXPECT_TRUE(scanned);
    EXPECT_TRUE(import_folders().empty());
}

TEST_F(FetchCommands, RefsChooseTheArchivePathAndTheCandidateAddresses) {
    // The first skill's name differs from its folder `demo`, so the filter "Demo-Skill" below can
    // match only through the name in SKILL.md, and without regard to case.
    const std::string zip = ziptest::make_zip({file("r/skills/demo/SKILL.md", "---\nname: demo-skill\n---\n"),
                                               file("r/skills/other/SKILL.md", "---\nname: other\n---\n")});
    // The three paths are the three forms a ref can take: a branch under refs/heads, a commit
    // directly after `zip/`, and a branch that looks like a commit, which is also requested
    // directly.
    for (const char* path :
         {"/Octo/Demo/zip/refs/heads/release/next", "/Octo/Demo/zip/a1b2c3d", "/Octo/Demo/zip/deadbeef"})
        serve_zip(path, zip);
    Json args = github("Octo", "Demo");
    args["source"]["branch"] = "release/next";
    args["source"]["subpath"] = "/skills/";
    args["source"]["skillFilter"] = "Demo-Skill";
    Ordered answer = answer_of("fetch_import_source", args);
    // The source comes back as given, subpath and filter not normalised.
    EXPECT_EQ(answer["source"].dump(), R"({"kind":"github","owner":"Octo","repo":"Demo","branch":"release/next",)"
                                       R"("commit":null,"subpath":"/skills/","skillFilter":"Demo-Skill"})");
    // The key is in lower case so that different spellings of one repository compare equal, while
    // the metadata and the addresses keep the spelling given.
    EXPECT_EQ(answer["sourceKey"], "github:octo/demo");
    EXPECT_EQ(answer["sourceMeta"]["owner"], "Octo");
    ASSERT_EQ(answer["skills"].size(), 1u);
    // The folder is given from the repository's root, so `skills/` stays in front although the
    // search was limited to that subpath.
    EXPECT_EQ(answer["skills"][0]["dirPath"], "skills/demo");
    EXPECT_EQ(answer["skills"][0]["sourceUrl"], "https://github.com/Octo/Demo/tree/release/next/skills/demo");

    // The branch is still set in `args`. The commit wins over it, both in the archive path and in
    // the candidate's address.
    args["source"]["commit"] = "a1b2c3d";
    answer = answer_of("fetch_import_source", args);
    EXPECT_EQ(answer["skills"][0]["sourceUrl"], "https://github.com/Octo/Demo/tree/a1b2c3d/skills/demo");
    // Building the arguments anew drops the subpath and the filter, so both skills are found this
    // time.
    args = github("Octo", "Demo");
    args["source"]["branch"] = "deadbeef";
    answer = answer_of("fetch_import_source", args);
    EXPECT_EQ(answer["skills"].size(), 2u);
    EXPECT_EQ(import_folders().size(), 3u);  // every fetch stages on its own

    std::vector<std::string> targets;
    for (const auto& seen : archive.seen()) targets.push_back(seen.target);
    // Three fetches made exactly three requests, so no ref was tried in a second form.
    EXPECT_EQ(targets, (std::vector<std::string>{"/Octo/Demo/zip/refs/heads/release/next", "/Octo/Demo/zip/a1b2c3d",
                                                 "/Octo/Demo/zip/deadbeef"}));
}

TEST_F(FetchCommands, MarketplaceSkillWithItsIdentity) {
    // The old slug is answered with the skill's present identity, and its fields are used from
    // here on: `publicSlug` gives "tool" and `handle` gives "alice". The unknown field `extra`
    // must not disturb the reading.
    api.routes().Get("/api/v1/skills/tool-old", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            R"({"namespace":{"canonicalName":"alice/tool","handle":"alice","publicSlug":"tool"},)"
            R"("latestVersion":{"version":"1.2.0"},"skill":{"sourceUrl":"https://example.com/src"},"extra":1})",
            "application/json");
    });
    // The archive has `_meta.json` at its root and once more in a folder. Only the one at the root
    // is removed after unpacking; the deeper one counts as the skill's own content.
    const std::string zip = ziptest::make_zip(
        {file("SKILL.md", "---\nname: tool\n---\n"), file("_meta.json", "{}"), file("deep/_meta.json", "{}")});
    api.routes().Get("/api/v1/download", [zip](const httplib::Request&, httplib::Response& res) {
        res.set_content(zip, "application/zip");
    });
    const Json answer = answer_of(
        "fetch_import_source", Json{{"source", {{"kind", "veltRama"}, {"namespace", nullptr}, {"slug", "tool-old"}}}});
    // The slug is replaced by the marketplace's, but the namespace stays null as requested; the
    // owner found shows up in the key and the metadata.
    EXPECT_EQ(answer["source"].dump(), R"({"kind":"veltRama","namespace":null,"slug":"tool"})");
    EXPECT_EQ(answer["sourceKey"], "veltrama:alice/tool");
    EXPECT_EQ(answer["sourceUrl"], "https://veltrama.com/skills/alice/tool");
    EXPECT_EQ(keys_of(answer["sourceMeta"]), (std::vector<std::string>{"handle", "importedAt", "namespace", "platform",
                                                                       "slug", "upstreamUrl", "version"}));
    EXPECT_EQ(answer["sourceMeta"]["upstreamUrl"], "https://example.com/src");
    EXPECT_EQ(answer["sourceMeta"]["version"], "1.2.0");
    ASSERT_EQ(answer["skills"].size(), 1u);
    EXPECT_EQ(answer["skills"][0]["sourceKey"], "veltrama:alice/tool");
    const fs::path root = answer["skills"][0]["absPath"].get<std::string>();
    EXPECT_FALSE(fs::exists(root / "_meta.json"));
    EXPECT_TRUE(fs::exists(root / "deep/_meta.json"));

    std::vector<std::string> targets;
    for (const auto& seen : api.seen()) targets.push_back(seen.method + " " + seen.target);
    // The download asks for the slug and handle learned from the first answer, so the two requests
    // must run in this order.
    EXPECT_EQ(targets, (std::vector<std::string>{"GET /api/v1/skills/tool-old",
                                                 "GET /api/v1/download?slug=tool&namespace=alice"}));

    // Without marketplace identity the requested namespace names the skill; values the
    // marketplace sends that break the input rules are not taken.
    api.routes().Get("/api/v1/skills/tool", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"namespace":{"canonicalName":"../x","handle":"@@","publicSlug":"a/b"}})",
                        "application/json");
    });
    const Ordered requested = answer_of(
        "fetch_import_source", Json{{"source", {{"kind", "veltRama"}, {"namespace", "@team"}, {"slug", "tool"}}}});
    // The key keeps the "@" of the requested namespace, while the address and the handle go
    // without it.
    EXPECT_EQ(requested["sourceKey"], "veltrama:@team/tool");
    EXPECT_EQ(requested["sourceUrl"], "https://veltrama.com/skills/team/tool");
    EXPECT_EQ(requested["sourceMeta"]["handle"], "team");
    EXPECT_EQ(requested["sourceMeta"]["upstreamUrl"], nullptr);
    EXPECT_EQ(requested["sourceMeta"]["version"], nullptr);
    const auto seen = api.seen();
    ASSERT_EQ(seen.size(), 4u);
    // Entries 0 and 1 belong to the first fetch. The lookup sends the namespace with its "@",
    // percent-encoded as %40, and the download sends the bare name.
    EXPECT_EQ(seen[2].target, "/api/v1/skills/tool?namespace=%40team");
    EXPECT_EQ(seen[3].target, "/api/v1/download?slug=tool&namespace=team");
}

TEST_F(FetchCommands, MarketplaceRefusals) {
    api.routes().Get("/api/v1/skills/big", [](const httplib::Request&, httplib::Response& res) {
        // One byte more than 1 MiB, which is 1'048'576. The `edge` answer is two braces and
        // 1'048'574 spaces, exactly the limit and still valid JSON.
        res.set_content(std::string(1'048'577, ' '), "application/json");
    });
    api.routes().Get("/api/v1/skills/edge", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}" + std::string(1'048'574, ' '), "application/json");
    });
    api.routes().Get("/api/v1/skills/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    api.routes().Get("/api/v1/skills/bad", [](const httplib::Request&, httplib::Response& res) {
        // Well-formed JSON of the wrong shape: an array where an object is expected.
        res.set_content("[1]", "application/json");
    });
    api.routes().Get("/api/v1/skills/teapot",
                     [](const httplib::Request&, httplib::Response& res) { res.status = 418; });
    // Every download is missing, which only `edge` gets far enough to notice. Its message is the
    // same as for a skill the lookup does not find.
    api.routes().Get("/api/v1/download", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    const auto veltrama = [](Json ns, const std::string& slug) {
        return Json{{"source", {{"kind", "veltRama"}, {"namespace", std::move(ns)}, {"slug", slug}}}};
    };
    struct Case {
        Json args;
        std::string error;
    };
    const Case cases[] = {
        {veltrama(nullptr, "big"), "Veltrama 技能信息过大"},
        // Exactly 1 MiB is read and parsed; the package then is missing.
        {veltrama(nullptr, "edge"), "Veltrama 技能不存在"},
        {veltrama(nullptr, "gone"), "Veltrama 技能不存在"},
        {veltrama(nullptr, "bad"), "Veltrama 返回数据格式无效"},
        {veltrama(nullptr, "teapot"), "Veltrama 技能获取失败 (418)"},
        {veltrama(nullptr, "a/b"), "Veltrama 技能标识格式无效"},
        {veltrama(nullptr, std::string(121, 's')), "Veltrama 技能标识格式无效"},
        {veltrama("te/am", "ok"), "Veltrama 命名空间格式无效"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of("fetch_import_source", c.args), c.error) << c.args.dump();
    EXPECT_TRUE(import_folders().empty());
    // Five lookups (big, edge, gone, bad, teapot) and the one download that follows `edge` make
    // six.
    EXPECT_EQ(api.seen().size(), 6u);  // the three refused inputs sent nothing
}

TEST_F(FetchCommands, RedirectsAreFollowedToHttpOnly) {
    archive.routes().Get("/o/moved/zip/HEAD",
                         [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/o/here/zip/HEAD"); });
    serve_zip("/o/here/zip/HEAD", ziptest::make_zip({file("SKILL.md", "---\nname: here\n---\n")}));
    // A redirect to another scheme is not followed, and the answer is the general network failure,
    // the same as for too many redirects.
    archive.routes().Get("/o/ftp/zip/HEAD", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("ftp://127.0.0.1/x.zip");
    });
    archive.routes().Get("/o/loop/zip/HEAD",
                         [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/o/loop/zip/HEAD"); });
    const Ordered answer = answer_of("fetch_import_source", github("o", "moved"));
    ASSERT_EQ(answer["skills"].size(), 1u);
    EXPECT_EQ(answer["skills"][0]["name"], "here");
    EXPECT_EQ(error_of("fetch_import_source", github("o", "ftp")), "网络请求失败，请检查网络后重试");
    EXPECT_EQ(error_of("fetch_import_source", github("o", "loop")), "网络请求失败，请检查网络后重试");
    // The moved archive takes two requests and the ftp redirect one. The archive server therefore
    // sees 14 in all.
    EXPECT_EQ(archive.seen().size(), 2u + 1u + 11u);  // the loop: the request and ten redirects
    // Only the moved archive was imported, so its staging folder is the only one; the two failures
    // left none.
    EXPECT_EQ(import_folders().size(), 1u);
}

TEST_F(FetchCommands, RequestsGoThroughTheProxyFromTheEnvironment) {
    standin::Server proxy;
    // The pattern has to match any target, because a client sends a proxy the full address instead
    // of a path. The 404 is enough to recognise whose answer came back.
    proxy.routes().Get(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    home.set("http_proxy", proxy.origin());
    // SetUp exempted loopback from proxying, and the archive server is on loopback, so without
    // emptying this variable the request would go past the proxy.
    home.set("no_proxy", "");
    EXPECT_EQ(error_of("fetch_import_source", github("o", "r")), "仓库不存在或为私有仓库");
    const auto seen = proxy.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, archive.origin() + "/o/r/zip/HEAD");
    EXPECT_EQ(seen[0].user_agent, "orvane-client");
    // Together with the single request at the proxy, this shows that there was no direct attempt.
    EXPECT_TRUE(archive.seen().empty());
}

TEST_F(FetchCommands, LocalFolderIsReadWhereItLies) {
    const fs::path dir = home.root() / "my skills";
    for (const char* sub : {"alpha", "group/beta"}) {
        fs::create_directories(dir / sub);
        // The skill is named after the last part of its path, so "group/beta" gives "beta".
        std::ofstream(dir / sub / "SKILL.md") << "---\nname: " << fs::path(sub).filename().string() << "\n---\n";
    }
    // The path is sent with spaces in front and a line break behind. Both are trimmed before use,
    // and the space inside "my skills" stays.
    const Json answer = answer_of("fetch_import_source",
                                  Json{{"source", {{"kind", "folder"}, {"path", "  " + dir.string() + "\n"}}}});
    // Nothing is copied for a local folder, so there is no staging to name and the id is empty.
    EXPECT_EQ(answer["stagingId"], "");
    EXPECT_EQ(answer["sourceUrl"], "");
    EXPECT_EQ(answer["source"]["path"], dir.string());
    EXPECT_EQ(keys_of(answer["sourceMeta"]), (std::vector<std::string>{"importedAt", "path", "platform"}));
    ASSERT_EQ(answer["skills"].size(), 2u);
    EXPECT_EQ(answer["skills"][0]["sourceKey"], "folder:" + dir.string() + "#alpha");
    EXPECT_EQ(answer["skills"][1]["sourceKey"], "folder:" + dir.string() + "#group/beta");
    // The import time belongs to the fetch and not to the single skill, so candidates of one
    // answer share it.
    EXPECT_EQ(answer["skills"][1]["sourceMeta"]["importedAt"], answer["skills"][0]["sourceMeta"]["importedAt"]);
    EXPECT_FALSE(fs::exists(staging_root()) && !import_folders().empty());

    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {"relative/dir", "扫描目录必须使用绝对路径"},
        {(dir / "alpha/SKILL.md").string(), "扫描路径不是目录"},
        {home.root().string() + "/empty", "无法访问扫描目录：No such file or directory (os error 2)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of("fetch_import_source", Json{{"source", {{"kind", "folder"}, {"path", c.path}}}}), c.error);
    // Created only now, because the last case above needs this same path to be missing. A folder
    // that exists but holds no skill gets a different error.
    fs::create_directories(home.root() / "empty");
    EXPECT_EQ(error_of("fetch_import_source",
                       Json{{"source", {{"kind", "folder"}, {"path", (home.root() / "empty").string()}}}}),
              "没有找到技能（未发现任何 SKILL.md）");
}

// A candidate's hash is compared with the digest the cloud keeps for a skill's latest version, which
// is the digest of the whole folder an upload sends; two skills that share SKILL.md but differ in
// another file are different content.
TEST_F(FetchCommands, CandidateHashIsTheDigestAnUploadSends) {
    const fs::path dir = home.root() / "pair";
    for (const char* sub : {"alpha", "beta"}) {
        fs::create_directories(dir / sub / "scripts");
        // Both SKILL.md files have the same bytes; the scripts differ only in the word they echo.
        // A hash over SKILL.md alone would come out equal for the two.
        std::ofstream(dir / sub / "SKILL.md") << "---\nname: same\n---\nbody\n";
        std::ofstream(dir / sub / "scripts" / "run.sh") << "echo " << sub << "\n";
    }
    const Json folder = answer_of("fetch_import_source",
                                  Json{{"source", {{"kind", "folder"}, {"path", dir.string()}}}});
    ASSERT_EQ(folder["skills"].size(), 2u);
    serve_zip("/o/r/zip/HEAD", ziptest::make_zip({file("r-main/SKILL.md", "---\nname: r\n---\nbody\n"),
                                                  file("r-main/notes/a.txt", "note")}));
    const Json github_answer = answer_of("fetch_import_source", github("o", "r"));
    ASSERT_EQ(github_answer["skills"].size(), 1u);

    // The two local skills and the fetched one go through the same checks, so a skill in its
    // staging folder is held to the same digest as one read in place.
    std::vector<Json> skills(folder["skills"].begin(), folder["skills"].end());
    skills.push_back(github_answer["skills"][0]);
    for (const auto& skill : skills) {
        const std::string abs_path = skill["absPath"];
        // Required first, because three hashes that were all null would compare equal and the
        // checks below would pass without testing anything.
        ASSERT_TRUE(skill["contentHash"].is_string()) << abs_path;
        EXPECT_EQ(skill["contentHash"], answer_of("inspect_skill_manifest", Json{{"path", abs_path}})["contentHash"])
            << abs_path;
        // The upload takes a list of paths and answers with a list, so a single path has its
        // manifest at index 0.
        EXPECT_EQ(skill["contentHash"],
                  answer_of("prepare_skill_upload", Json{{"paths", {abs_path}}})[0]["manifest"]["contentHash"])
            << abs_path;
    }
    EXPECT_NE(skills[0]["contentHash"], skills[1]["contentHash"]);
}

TEST_F(FetchCommands, ResolveImportSources) {
    // The command words and the option are recognised in any case, while owner, repository and
    // filter keep the spelling that was typed. Parts the text does not mention come back as null,
    // not left out.
    EXPECT_EQ(
        call("resolve_import_sources", Json{{"input", {{"text", "NPX Skills Add Owner/Repo --SKILL=My-Skill"}}}}).json,
        R"({"sources":[{"kind":"github","owner":"Owner","repo":"Repo","branch":null,"commit":null,)"
        R"("subpath":null,"skillFilter":"My-Skill"}],"warnings":[]})");
    // Blank text is not an error and gives no warning, just two empty lists.
    EXPECT_EQ(call("resolve_import_sources", Json{{"input", {{"text", "   "}}}}).json,
              R"({"sources":[],"warnings":[]})");
}

}  // namespace
