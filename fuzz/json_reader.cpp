// The JSON text reader on arbitrary bytes. Besides never crashing: it accepts only JSON, every
// string it reads is UTF-8, what it read is written back as text that reads as the same value, and
// records read straight from the text equal those read from the parsed value and survive being
// written and read again.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/records/import.hpp"
#include "backend/records/index_file.hpp"
#include "backend/records/json/codec.hpp"
#include "backend/records/skill_folder.hpp"
#include "fuzz/check.hpp"

namespace {

namespace json = orvane_lib::records::json;
namespace records = orvane_lib::records;
using fuzz::check;

template <class T>
void read_record(std::string_view text, const json::Value* parsed) {
    auto direct = json::from_json_text<T>(text);
    if (direct) {
        const std::string written = json::to_json(*direct);
        auto again = json::from_json_text<T>(written);
        check(again.has_value(), "a record's own JSON text does not read back", text);
        check(*again == *direct, "a record changed on being written and read again", text);
    }
    if (parsed) {
        auto via_value = json::from_json_value<T>(*parsed);
        if (direct && via_value) check(*via_value == *direct, "text and value readers disagree on a record", text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto value = json::parse_json_text(text);
    if (value) {
        check(nlohmann::json::accept(text), "read a text that is not JSON", text);
        check(nlohmann::json::parse(text) == *value, "read another value than the text holds", text);
        try {
            (void)value->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        } catch (const nlohmann::json::exception&) {
            fuzz::fail("read a string that is not UTF-8", text);
        }

        json::Writer writer;
        writer.value(*value);
        const std::string written = writer.take();
        auto again = json::parse_json_text(written);
        check(again.has_value(), "the writer's text of a value does not read back", text);
        check(*again == *value, "a value changed on being written and read again", text);
    }

    const json::Value* parsed = value ? &*value : nullptr;
    read_record<records::SkillManifest>(text, parsed);
    read_record<records::IndexFile>(text, parsed);
    read_record<records::ImportSourceRef>(text, parsed);
    read_record<records::ResolveImportInput>(text, parsed);
    read_record<std::vector<std::string>>(text, parsed);
    read_record<std::map<std::string, std::int64_t>>(text, parsed);
    return 0;
}
