// The shared JSON rules: writer escapes and layout, and every error form of the readers, from
// already parsed values (command arguments) and from stored text (with positions).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend/records/enums.hpp"
#include "backend/records/json/codec.hpp"
#include "desktop/invocation.hpp"

namespace {

// A required field followed by an optional one. The optional field still has to be present in the
// array form, so a one-element array is refused, while the object form may leave `note` out.
struct Pair {
    std::string name;
    // Absent and null both read as nullopt, and nullopt is written as an explicit null, so a round
    // trip turns an absent note into a null one.
    std::optional<std::string> note;
};
// Same first field as Pair, but the last one has a default instead of being optional. That
// reverses both rules: it may be left off the array form, and null is refused for it.
struct Tail {
    std::string name;
    std::vector<std::string> tags;
};
// One narrow integer field, which gives the range errors a target and the length error its
// singular form, "with 1 element".
struct Single {
    std::uint8_t tone = 0;
};

}  // namespace

namespace orvane_lib::records::json {
// The specialisations stand in the namespace of the primary template, as the language requires,
// and before the first test that reads or writes these types.
template <>
struct RecordDef<Pair> {
    // This text reaches the user in type and length errors, as in "expected struct Pair", so
    // changing it changes the expected messages below.
    static constexpr std::string_view name = "Pair";
    // The order of the tuple is the order in which keys are written and also the meaning of each
    // position in the array form: element 0 is `name`, element 1 is `note`.
    static inline const auto fields = std::make_tuple(field("name", &Pair::name), field("note", &Pair::note));
};
template <>
struct RecordDef<Tail> {
    static constexpr std::string_view name = "Tail";
    // The third argument is the value taken when the field is missing, here an empty list. It does
    // not stand in for a null.
    static inline const auto fields = std::make_tuple(field("name", &Tail::name),
                                                      defaulted("tags", &Tail::tags, std::vector<std::string>{}));
};
template <>
struct RecordDef<Single> {
    static constexpr std::string_view name = "Single";
    static inline const auto fields = std::make_tuple(field("tone", &Single::tone));
};
}  // namespace orvane_lib::records::json

namespace json = orvane_lib::records::json;
using namespace orvane_lib::records;

namespace {

// Parses first and converts afterwards, so the error comes from the conversion alone and carries
// no position. The checks are EXPECT, because ASSERT cannot be used in a function that returns a
// value. An unexpected success returns an empty text, so the caller's comparison fails too.
template <class T>
std::string value_error(std::string_view text) {
    auto value = json::parse_json(text);
    EXPECT_TRUE(value) << text;
    auto r = json::from_json_value<T>(*value);
    EXPECT_FALSE(r) << text;
    return r ? "" : r.error();
}

// Reads straight from text in one step, so syntax errors and conversion errors both come out here,
// each ending in its line and column.
template <class T>
std::string text_error(std::string_view text) {
    auto r = json::from_json_text<T>(text);
    EXPECT_FALSE(r) << text;
    return r ? "" : r.error();
}

TEST(JsonWriter, EscapesOnlyWhatMustBeEscaped) {
    EXPECT_EQ(json::to_json(std::string("a\"b\\c\nd\x01/é中\t\b\f\r\x1f")),
              "\"a\\\"b\\\\c\\nd\\u0001/é中\\t\\b\\f\\r\\u001f\"");
}

// Plain text is passed over several bytes at a time: a byte to escape is found at any offset,
// and the bytes next to the escaped range (DEL, non-ASCII, the ones just above and below) are not.
TEST(JsonWriter, EscapesAtEveryOffsetOfLongText) {
    // Each byte is paired with what the writer must put in its place. The neighbours matter: space
    // is one above 0x1f, `!` and `#` surround the quote, `[` and `]` surround the backslash. 0xff
    // is not valid UTF-8 on its own and is still copied unchanged.
    const std::pair<char, std::string_view> cases[] = {
        {'"', "\\\""},    {'\\', "\\\\"}, {'\x1f', "\\u001f"}, {'\0', "\\u0000"}, {' ', " "}, {'\x7f', "\x7f"},
        {'\xff', "\xff"}, {'!', "!"},     {'#', "#"},          {'[', "["},        {']', "]"},
    };
    for (const auto& [byte, written] : cases) {
        // Nineteen bytes leave three over after steps of 8 or 16, so the byte is tried inside
        // whole steps, at their edges and in the remainder.
        for (std::size_t at = 0; at < 19; ++at) {
            std::string text(19, 'x');
            text[at] = byte;
            // The rest of the text must survive around the replaced byte: at offset 5 that is 5
            // plain bytes, the written form, then 13 more.
            const std::string expected = "\"" + std::string(at, 'x') + std::string(written) +
                                         std::string(18 - at, 'x') + "\"";
            EXPECT_EQ(json::to_json(text), expected) << static_cast<int>(byte) << " at " << at;
        }
    }
}

TEST(JsonWriter, CompactRecordsNullsAndEmptyLists) {
    // Absent values stay visible as null and an empty list as [], so a record has the same keys
    // whatever it holds.
    EXPECT_EQ(json::to_json(Pair{"x", std::nullopt}), R"({"name":"x","note":null})");
    EXPECT_EQ(json::to_json(Tail{"x", {}}), R"({"name":"x","tags":[]})");
    EXPECT_EQ(json::to_json(Single{0}), R"({"tone":0})");
}

TEST(JsonWriter, JsonValuesWriteObjectKeysInByteOrder) {
    // Source order is lost: `Z` (0x5A) comes before `z` (0x7A), and `é` starts with 0xC3, so it
    // follows every ASCII key. 100000.0 keeps its `.0`, which makes it read back as a floating
    // point number and not as an integer.
    auto v = json::parse_json(R"({"b":1,"a":{"z":true,"Z":null},"é":-2,"c":1.5,"d":1e20,"e":100000.0})");
    ASSERT_TRUE(v);
    EXPECT_EQ(json::to_json(*v), R"({"a":{"Z":null,"z":true},"b":1,"c":1.5,"d":1e20,"e":100000.0,"é":-2})");
}

TEST(JsonWriter, PrettyFormIndentsByTwoAndKeepsEmptyBrackets) {
    // Each element of a filled list gets its own line, one level deeper than its key, and the
    // closing bracket returns to the level of the key. An empty list stays on the key's line.
    EXPECT_EQ(json::to_json_pretty(Tail{"x", {"a", "b"}}),
              "{\n  \"name\": \"x\",\n  \"tags\": [\n    \"a\",\n    \"b\"\n  ]\n}");
    EXPECT_EQ(json::to_json_pretty(Tail{"x", {}}), "{\n  \"name\": \"x\",\n  \"tags\": []\n}");
}

TEST(JsonValueReader, RecordErrors) {
    struct Case {
        std::string input;
        std::string error;
    };
    // An array is accepted as a record, by position, so its length has errors of its own. Too few
    // elements names the struct and its full count; too many only says that fewer were expected. A
    // wrong type inside a field names the field's expected type, not the record.
    const Case cases[] = {
        {R"({"note":"n"})", "missing field `name`"},
        {R"(["x"])", "invalid length 1, expected struct Pair with 2 elements"},
        {R"(["x",null,1])", "invalid length 3, expected fewer elements in array"},
        {R"("x")", "invalid type: string \"x\", expected struct Pair"},
        {R"(null)", "invalid type: null, expected struct Pair"},
        {R"(true)", "invalid type: boolean `true`, expected struct Pair"},
        {R"({"name":5})", "invalid type: integer `5`, expected a string"},
        {R"({"name":"x","note":[]})", "invalid type: sequence, expected a string"},
        {R"({"name":{}})", "invalid type: map, expected a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_error<Pair>(c.input), c.error) << c.input;
    EXPECT_EQ(value_error<Single>("[]"), "invalid length 0, expected struct Single with 1 element");
}

TEST(JsonValueReader, OptionalAndDefaultedFields) {
    // Unknown keys are ignored whatever they hold, here a list with a nested object.
    auto absent = json::from_json_value<Pair>(*json::parse_json(R"({"name":"x","extra":[1,{"y":2}]})"));
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->note);
    auto null_note = json::from_json_value<Pair>(*json::parse_json(R"({"name":"x","note":null})"));
    ASSERT_TRUE(null_note);
    EXPECT_FALSE(null_note->note);
    // A defaulted last field may be left off the array form; an optional one may not.
    auto tail = json::from_json_value<Tail>(*json::parse_json(R"(["x"])"));
    ASSERT_TRUE(tail);
    EXPECT_TRUE(tail->tags.empty());
    // The default covers a missing key only. A null is a value that is present, and it is not a
    // list.
    EXPECT_EQ(value_error<Tail>(R"({"name":"x","tags":null})"), "invalid type: null, expected a sequence");
}

TEST(JsonValueReader, EnumerationForms) {
    struct Case {
        std::string input;
        std::string error;  // empty: reads as symlink
    };
    // An enumeration reads from its bare word or from an object with that word as its single key
    // and null as the content. Words are matched by case, so `Copy` is unknown. An object with no
    // key or two keys is refused as a whole, before any word is looked at.
    const Case mode_cases[] = {
        {R"("symlink")", ""},
        {R"({"symlink":null})", ""},
        {R"("Copy")", "unknown variant `Copy`, expected `copy` or `symlink`"},
        {R"({"Copy":null})", "unknown variant `Copy`, expected `copy` or `symlink`"},
        {R"({"copy":1})", "invalid type: integer `1`, expected unit"},
        {R"({})", "invalid value: map, expected map with a single key"},
        {R"({"copy":null,"symlink":null})", "invalid value: map, expected map with a single key"},
        {R"(1)", "invalid type: integer `1`, expected string or map"},
        {R"([])", "invalid type: sequence, expected string or map"},
    };
    for (const auto& c : mode_cases) {
        auto r = json::from_json_value<DeploymentMode>(*json::parse_json(c.input));
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.input;
            EXPECT_EQ(*r, DeploymentMode::Symlink);
        } else {
            EXPECT_EQ(r ? "" : r.error(), c.error) << c.input;
        }
    }
    // The list of known words is phrased by its length: one word stands alone, two are joined by
    // "or" (as for the mode above), and three follow "one of" with commas.
    EXPECT_EQ(value_error<ScanSourceKind>(R"("agent")"), "unknown variant `agent`, expected `project`");
    EXPECT_EQ(value_error<LinkReplacedAction>(R"("keep")"),
              "unknown variant `keep`, expected one of `keep_target`, `use_library`, `keep_both`");
}

TEST(JsonValueReader, NumberKinds) {
    struct Case {
        std::string input;
        std::string u8_error;
        std::string u64_error;
    };
    // A whole number outside the range is an invalid value; a floating point number is an invalid
    // type, even when it is whole, so 1e2 is refused and shown as 100.0. 18446744073709551615 is
    // the largest u64. One more no longer fits any 64-bit integer, is parsed as floating point and
    // therefore gets the type error.
    const Case cases[] = {
        {"255", "", ""},
        {"256", "invalid value: integer `256`, expected u8", ""},
        {"-1", "invalid value: integer `-1`, expected u8", "invalid value: integer `-1`, expected u64"},
        {"3.5", "invalid type: floating point `3.5`, expected u8", "invalid type: floating point `3.5`, expected u64"},
        {"1e2", "invalid type: floating point `100.0`, expected u8",
         "invalid type: floating point `100.0`, expected u64"},
        {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u8", ""},
        {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u8",
         "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        {"\"1\"", "invalid type: string \"1\", expected u8", "invalid type: string \"1\", expected u64"},
    };
    for (const auto& c : cases) {
        // One parsed value is read as both types, so any difference between the errors comes from
        // the target type alone.
        auto v = *json::parse_json(c.input);
        auto u8 = json::from_json_value<std::uint8_t>(v);
        auto u64 = json::from_json_value<std::uint64_t>(v);
        EXPECT_EQ(u8 ? "" : u8.error(), c.u8_error) << c.input;
        EXPECT_EQ(u64 ? "" : u64.error(), c.u64_error) << c.input;
    }
    // This is 2^63, one above the largest i64. It still parses as an integer, so the message keeps
    // its digits and reports a range error.
    auto i64 = json::from_json_value<std::int64_t>(*json::parse_json("9223372036854775808"));
    EXPECT_EQ(i64 ? "" : i64.error(), "invalid value: integer `9223372036854775808`, expected i64");
    // The conversion is one-way: an integer is accepted where a double is wanted, though no
    // floating point number is accepted as an integer.
    auto f = json::from_json_value<double>(*json::parse_json("7"));
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, 7.0);
}

TEST(JsonValueReader, ListsMapsAndBytes) {
    // An error inside a list or map is the error of the element itself, without its index or key.
    // Empty containers are not interchangeable: {} is no list and [] is no map.
    EXPECT_EQ(value_error<std::vector<std::uint8_t>>("[1,300]"), "invalid value: integer `300`, expected u8");
    EXPECT_EQ(value_error<std::vector<std::string>>("{}"), "invalid type: map, expected a sequence");
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((value_error<std::map<std::string, std::string>>(R"({"a":1})")),
              "invalid type: integer `1`, expected a string");
    EXPECT_EQ((value_error<std::map<std::string, std::int64_t>>("[]")), "invalid type: sequence, expected a map");
}

TEST(JsonValueReader, StringNamesInErrorsQuoteAndEscape) {
    // The input is unescaped by the parser and escaped again for the message, so a newline in the
    // value cannot break the error over two lines.
    EXPECT_EQ(value_error<std::uint8_t>(R"("a\"b\n")"), "invalid type: string \"a\\\"b\\n\", expected u8");
}

TEST(JsonTextReader, ErrorsCarryTheirPosition) {
    struct Case {
        std::string input;
        std::string error;
    };
    const Case cases[] = {
        {R"({"name":"x"} {"name":"y"})", "trailing characters at line 1 column 14"},
        {"{\"name\":\"x\"}\n\n  x", "trailing characters at line 3 column 3"},
        {R"({"name":"x","name":"y"})", "duplicate field `name` at line 1 column 18"},
        {R"({"note":"n"})", "missing field `name` at line 1 column 12"},
        {R"(["x"])", "invalid length 1, expected struct Pair with 2 elements at line 1 column 5"},
        {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        {R"({"name":"x")", "EOF while parsing an object at line 1 column 11"},
        {R"({"name":"x" "note":null})", "expected `,` or `}` at line 1 column 13"},
        {R"({"name" "x"})", "expected `:` at line 1 column 9"},
        {R"({"name":})", "expected value at line 1 column 9"},
        {R"({"name":"x\q"})", "invalid escape at line 1 column 12"},
        {R"({"name":"x","extra":01})", "invalid number at line 1 column 22"},
        {R"({name:"x"})", "key must be a string at line 1 column 2"},
        {R"({"name":"x",})", "trailing comma at line 1 column 13"},
        {R"({"name":"x","extra":[1,]})", "expected value at line 1 column 24"},
        {R"({"name":"x","extra":tru})", "expected ident at line 1 column 24"},
        {"{\"name\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {R"({"name":"x)", "EOF while parsing a string at line 1 column 10"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_error<Pair>(c.input), c.error) << c.input;
}

TEST(JsonTextReader, RecursionLimit) {
    std::string deep = R"({"name":"x","extra":)" + std::string(200, '[') + std::string(200, ']') + "}";
    // Skipped values are walked without recursion, so only parsed nesting counts.
    EXPECT_TRUE(json::from_json_text<Pair>(deep));
    // 128 levels are read, as a request body is; the 129th is refused where it opens.
    std::string nested(128, '[');
    nested += std::string(128, ']');
    EXPECT_TRUE(json::parse_json(nested));
    std::string too_deep(129, '[');
    too_deep += std::string(129, ']');
    auto r = json::parse_json(too_deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 129");
}

TEST(JsonTextReader, UnicodeEscapes) {
    auto s = json::from_json_text<std::string>(R"("\u4e2d\ud83d\ude00\/")");
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, "中😀/");
    // The second half of a pair on its own is refused at its last hex digit, column 7.
    EXPECT_EQ(text_error<std::string>(R"("\ude00")"), "lone leading surrogate in hex escape at line 1 column 7");
    // Four hex digits would take columns 4 to 7, but the text ends at column 6, so this is
    // reported as an early end and not as a bad digit.
    EXPECT_EQ(text_error<std::string>(R"("\u12")"), "EOF while parsing a string at line 1 column 6");
}

TEST(JsonTextReader, RoundTripsWhatTheWriterWrites) {
    Tail t{"a\"\\\n\x01中", {"", "x y"}};
    auto back = json::from_json_text<Tail>(json::to_json(t));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, t.name);
    EXPECT_EQ(back->tags, t.tags);
    auto pretty = json::from_json_text<Tail>(json::to_json_pretty(t));
    ASSERT_TRUE(pretty);
    EXPECT_EQ(pretty->tags, t.tags);
}

// Turns a read into text, so results of any type can be compared without an equality operator. The
// prefix keeps a successful read apart from a refusal that happens to have the same text.
template <class T>
std::string outcome(const json::Value& value) {
    auto r = json::from_json_value<T>(value);
    return r ? "read " + json::to_json(*r) : "refused " + r.error();
}

// A page's arguments hold arrays of byte values as bytes; every reader must see them as the
// arrays they were written as, errors included.
TEST(JsonValueReader, ArgumentsFromARequestReadAsTheirText) {
    // The texts cover lists made only of byte values, lists that one element (300 or -1) keeps
    // from being so, byte lists nested in records, maps and lists, and inputs without a list.
    const std::string_view texts[] = {
        "[0,255]",
        "[1]",
        "[]",
        "[1,300]",
        "[5,-1]",
        R"(["x",[1]])",
        R"(["x",null])",
        "[[1,2],[3]]",
        R"({"name":"x","note":"y","tags":[1]})",
        R"({"a":[1,2],"b":[]})",
        R"({"symlink":[0]})",
        "null",
        "7",
    };
    for (auto text : texts) {
        auto request = desktop::payload_from_body(text, true);
        ASSERT_TRUE(request) << text;
        const auto& arrived = request->json();
        const auto parsed = *json::parse_json(text);
        // Each text is read as each type, fitting or not, so refusals are compared as closely as
        // successes. For [1,300] both sides must give "refused invalid value: integer `300`,
        // expected u8".
        EXPECT_EQ(outcome<std::vector<std::uint8_t>>(arrived), outcome<std::vector<std::uint8_t>>(parsed)) << text;
        EXPECT_EQ(outcome<std::vector<std::int64_t>>(arrived), outcome<std::vector<std::int64_t>>(parsed)) << text;
        EXPECT_EQ(outcome<std::vector<std::string>>(arrived), outcome<std::vector<std::string>>(parsed)) << text;
        EXPECT_EQ(outcome<std::optional<std::vector<std::uint8_t>>>(arrived),
                  outcome<std::optional<std::vector<std::uint8_t>>>(parsed))
            << text;
        EXPECT_EQ((outcome<std::map<std::string, std::vector<std::uint8_t>>>(arrived)),
                  (outcome<std::map<std::string, std::vector<std::uint8_t>>>(parsed)))
            << text;
        EXPECT_EQ(outcome<std::vector<std::vector<std::uint8_t>>>(arrived),
                  outcome<std::vector<std::vector<std::uint8_t>>>(parsed))
            << text;
        EXPECT_EQ(outcome<Pair>(arrived), outcome<Pair>(parsed)) << text;
        EXPECT_EQ(outcome<Single>(arrived), outcome<Single>(parsed)) << text;
        EXPECT_EQ(outcome<Tail>(arrived), outcome<Tail>(parsed)) << text;
        EXPECT_EQ(outcome<DeploymentMode>(arrived), outcome<DeploymentMode>(parsed)) << text;
        EXPECT_EQ(outcome<json::Value>(arrived), outcome<json::Value>(parsed)) << text;
    }
    // A value kept whole is written as numbers, not as the library's own form of bytes.
    EXPECT_EQ(json::to_json(json::Value{{"b", json::Value::binary({0, 255})}}), R"({"b":[0,255]})");
}

}  // namespace
