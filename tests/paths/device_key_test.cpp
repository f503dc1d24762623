// The device key: created once, stable while its file is, bound to the machine identity.
#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <regex>
#include <thread>
#include <vector>

#include "backend/paths/device_key.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using orvane_lib::paths::load_device_key;
using orvane_lib::paths::machine_identity_from;

// Derives device keys in a temporary folder from two inputs: the identifier kept in .orvane-device
// and a machine identity. The identity is handed to load_device_key as a function, so the tests
// supply fixed ones and do not depend on the real machine. Each test prepares or omits the file,
// loads the key, then reads the file back to see whether it was created or left alone. The folder
// must exist beforehand, as loading does not create it.
std::expected<std::string, std::string> machine_a() {
    return machine_identity_from("0123456789abcdef0123456789abcdef");
}
// Differs from machine_a, so one file can be loaded under two identities and the keys compared.
std::expected<std::string, std::string> machine_b() {
    return machine_identity_from("fedcba9876543210fedcba9876543210");
}

// A file that cannot be opened reads as an empty string, so an empty result does not prove that
// the file exists.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the whole content. The temporary stream closes at the end of the statement, so the
// bytes are in place before the next load.
void write(const std::filesystem::path& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
}

class DeviceKey : public ::testing::Test {
protected:
    testsupport::TempHome home;
    // Initialised from home, which therefore has to be declared first.
    std::filesystem::path dir = home.root() / "appdata";
    void SetUp() override { std::filesystem::create_directories(dir); }
};

TEST_F(DeviceKey, FirstStartWritesTheFileAndLaterStartsKeepTheKey) {
    auto first = load_device_key(dir, machine_a);
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(std::regex_match(*first, std::regex("v2:[0-9a-f]{64}")));
    auto content = slurp(dir / ".orvane-device");
    // 32 hex digits, 4 hyphens and the final newline make 37 bytes.
    EXPECT_EQ(content.size(), 37u);
    // The fixed 4 and the [89ab] position are the version and variant marks of a random UUID.
    EXPECT_TRUE(
        std::regex_match(content, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\n")));
    auto second = load_device_key(dir, machine_a);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(slurp(dir / ".orvane-device"), content);
    auto other_machine = load_device_key(dir, machine_b);
    ASSERT_TRUE(other_machine);
    // The file is unchanged here, so the difference comes from the identity alone.
    EXPECT_NE(*other_machine, *first);
}

TEST_F(DeviceKey, EveryWrittenFormOfTheIdentifierGivesTheSameKey) {
    write(dir / ".orvane-device", "6ba7b810-9dad-41d1-80b4-00c04fd430c8\n");
    auto canonical = load_device_key(dir, machine_a);
    ASSERT_TRUE(canonical);
    // Upper case, no hyphens, braces, and a urn prefix with surrounding whitespace. The key
    // depends on the identifier that was parsed, not on the bytes of the file.
    for (std::string form :
         {"6BA7B810-9DAD-41D1-80B4-00C04FD430C8", "6ba7b8109dad41d180b400c04fd430c8",
          "{6ba7b810-9dad-41d1-80b4-00c04fd430c8}", "  urn:uuid:6ba7b810-9dad-41d1-80b4-00c04fd430c8\r\n"}) {
        write(dir / ".orvane-device", form);
        auto key = load_device_key(dir, machine_a);
        ASSERT_TRUE(key) << form;
        EXPECT_EQ(*key, *canonical) << form;
        EXPECT_EQ(slurp(dir / ".orvane-device"), form) << "the file is never rewritten";
    }
}

TEST_F(DeviceKey, BrokenFilesAreReportedAndLeftAlone) {
    struct Case {
        std::string content;
        // Compared as a prefix, because the read error continues with a detail that the test
        // leaves open.
        std::string error_start;
    };
    // An empty file counts as invalid and is not treated as a first start. The last content needs
    // its explicit length of 3, since a plain C string would end at the zero byte, and it is
    // reported as a read failure.
    const Case cases[] = {
        {"", "设备标识文件无效"},
        {"not a uuid", "设备标识文件无效"},
        {std::string("\xff\xfe\x00", 3), "无法读取设备标识: "},
    };
    for (const auto& c : cases) {
        write(dir / ".orvane-device", c.content);
        auto key = load_device_key(dir, machine_a);
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error().substr(0, c.error_start.size()), c.error_start);
        // Replacing a broken file would silently change the device's key, so the content must
        // survive the failed load.
        EXPECT_EQ(slurp(dir / ".orvane-device"), c.content);
    }
    // The file has to go first, as a folder cannot be created under a name in use.
    std::filesystem::remove(dir / ".orvane-device");
    std::filesystem::create_directory(dir / ".orvane-device");
    auto folder = load_device_key(dir, machine_a);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "无法读取设备标识: Is a directory (os error 21)");
}

TEST_F(DeviceKey, MachineIdentityProblemsStopBeforeTheFile) {
    auto missing = [] { return std::expected<std::string, std::string>(std::unexpected("无法读取机器身份: gone")); };
    // The provider's error comes back word for word.
    EXPECT_EQ(load_device_key(dir, missing).error(), "无法读取机器身份: gone");
    EXPECT_EQ(machine_identity_from("nonsense").error(), "机器身份缺失或无效");
    // The identity is obtained before the file is touched, so a failure there leaves no new
    // identifier behind.
    EXPECT_FALSE(std::filesystem::exists(dir / ".orvane-device"));
    // Whitespace is trimmed, letters are lowered, and the 32 digits are grouped 8-4-4-4-12 behind
    // "linux:".
    EXPECT_EQ(*machine_identity_from(" 0123456789ABCDEF0123456789abcdef\n"),
              "linux:01234567-89ab-cdef-0123-456789abcdef");
}

// Several first starts at once: whichever writes the file first, every one of them ends with the
// key of the identifier the file holds, and no temporary file is left behind.
TEST_F(DeviceKey, ConcurrentFirstStartsAllEndWithTheKeyOfTheFile) {
    constexpr std::size_t kStarters = 8;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Each round needs a fresh folder, because the starters compete only while the file is
        // absent.
        const auto folder = dir / ("round-" + std::to_string(round));
        std::filesystem::create_directories(folder);
        // Sized up front so that each thread writes its own element and no lock is needed.
        std::vector<std::expected<std::string, std::string>> keys(kStarters);
        std::latch ready(kStarters);
        {
            // The jthreads join when this scope ends, so all keys are written before they are read
            // below.
            std::vector<std::jthread> starters;
            for (std::size_t i = 0; i < kStarters; ++i)
                starters.emplace_back([&, i] {
                    // Holds every starter until the eighth arrives, so that the loads overlap as
                    // much as possible.
                    ready.arrive_and_wait();
                    keys[i] = load_device_key(folder, machine_a);
                });
        }
        auto from_file = load_device_key(folder, machine_a);
        ASSERT_TRUE(from_file) << from_file.error();
        for (std::size_t i = 0; i < kStarters; ++i) {
            ASSERT_TRUE(keys[i]) << "starter " << i << ": " << keys[i].error();
            EXPECT_EQ(*keys[i], *from_file) << "starter " << i;
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // Comparing the full list of names also catches a leftover temporary file.
        EXPECT_EQ(names, std::vector<std::string>{".orvane-device"});
        EXPECT_EQ(slurp(folder / ".orvane-device").size(), 37u);
    }
}

TEST_F(DeviceKey, AnUnwritableFolderIsReported) {
    auto key = load_device_key(dir / "missing", machine_a);
    ASSERT_FALSE(key);
    // The missing parent folder shows up as a write error.
    EXPECT_EQ(key.error(), "无法写入设备标识: No such file or directory (os error 2)");
}

}  // namespace
