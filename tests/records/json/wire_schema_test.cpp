// The TypeScript declarations written from the records' forms: how a field that may be absent
// reads on each side, byte contents, tagged records, narrowings, and the mistakes it reports.
#include "backend/records/json/wire_schema.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace wire_fixture {

// The wire words are given separately, in the order of these enumerators, so a new one needs its
// word at the same place.
enum class Colour { Red, DarkBlue };

struct Leaf {
    std::string name;
};

// Has one field for each form the declarations treat differently: optional, defaulted, bytes,
// enumeration, list of records and narrowed text.
struct Sample {
    // `note` and `icon` have the same C++ type. Only their presence setting in the record
    // definition makes their declarations differ.
    std::optional<std::string> note{};
    std::optional<std::string> icon{};
    std::vector<std::string> tags{};
    // A list of bytes is declared as number[] in answers but as ByteInput in arguments.
    std::vector<std::uint8_t> content{};
    Colour colour{};
    std::vector<Leaf> leaves{};
    // A plain string here; the test narrows it to a union of literals through the schema.
    std::string mode;
};

// The alternatives are matched to their `kind` words by position, so reordering the variant means
// reordering the words.
struct Shape {
    struct Dot {};
    struct Box {
        std::uint32_t side = 0;
    };
    std::variant<Dot, Box> value;
};

// A second C++ type that claims the name of Leaf.
struct OtherLeaf {
    std::string name;
};

}  // namespace wire_fixture

namespace orvane_lib::records::json {

ORVANE_ENUM_WORDS(wire_fixture::Colour, "red", "dark_blue");

template <>
struct RecordDef<wire_fixture::Leaf> {
    static constexpr std::string_view name = "Leaf";
    static inline const auto fields = std::make_tuple(field("name", &wire_fixture::Leaf::name));
};

template <>
struct RecordDef<wire_fixture::Sample> {
    using R = wire_fixture::Sample;
    static constexpr std::string_view name = "Sample";
    // This order is the order of the lines in the declared interface. OmitWhenAbsent makes an
    // absent `icon` disappear from an answer, where an absent `note` is written as null.
    static inline const auto fields = std::make_tuple(
        field("note", &R::note), field("icon", &R::icon, Presence::OmitWhenAbsent),
        defaulted("tags", &R::tags, std::vector<std::string>{}), field("content", &R::content),
        field("colour", &R::colour), field("leaves", &R::leaves), field("mode", &R::mode));
};

template <>
struct RecordDef<wire_fixture::Shape::Dot> {
    static constexpr std::string_view name = "Dot";
    // A record without fields still needs a definition; its empty tuple leaves `kind` as the only
    // member of its branch.
    static inline const auto fields = std::make_tuple();
};

template <>
struct RecordDef<wire_fixture::Shape::Box> {
    static constexpr std::string_view name = "Box";
    static inline const auto fields = std::make_tuple(field("side", &wire_fixture::Shape::Box::side));
};

template <>
struct TaggedDef<wire_fixture::Shape> {
    static constexpr std::string_view name = "Shape";
    // Word 0 belongs to Dot and word 1 to Box. The record names of the two do not appear in the
    // declared union.
    static constexpr auto words = std::to_array<std::string_view>({"dot", "box"});
};

template <>
struct RecordDef<wire_fixture::OtherLeaf> {
    static constexpr std::string_view name = "Leaf";
    static inline const auto fields = std::make_tuple(field("name", &wire_fixture::OtherLeaf::name));
};

namespace {

// The types Sample refers to, in the order its fields meet them: `colour` before `leaves`. They
// come ahead of Sample itself, each followed by a blank line.
const std::string kDeclaredFirst =
    "export type Colour = 'red' | 'dark_blue';\n"
    "\n"
    "export interface Leaf {\n"
    "  name: string;\n"
    "}\n"
    "\n";

TEST(WireSchema, AnswersWriteAbsentAsNullAndArgumentsMayLeaveFieldsOut) {
    struct Case {
        WireSide side;
        std::string_view fields;
        bool byte_input;
    };
    // In answers an omitted field is optional but not nullable (`icon?: string`), since it is left
    // out instead of written as null. In arguments both optional fields accept either form. A
    // default makes `tags` optional there too, but without null, matching the reader, which
    // refuses null for a defaulted list.
    const Case cases[] = {
        {WireSide::Answer,
         "  note: string | null;\n"
         "  icon?: string;\n"
         "  tags: string[];\n"
         "  content: number[];\n"
         "  colour: Colour;\n"
         "  leaves: Leaf[];\n"
         "  mode: 'fast' | 'slow';\n",
         false},
        {WireSide::Argument,
         "  note?: string | null;\n"
         "  icon?: string | null;\n"
         "  tags?: string[];\n"
         "  content: ByteInput;\n"
         "  colour: Colour;\n"
         "  leaves: Leaf[];\n"
         "  mode: 'fast' | 'slow';\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side == WireSide::Answer ? "answer" : "argument");
        // Each side needs a fresh schema, because one schema declares a type only once.
        WireSchema schema;
        schema.narrow<wire_fixture::Sample>("mode", {.words = {"fast", "slow"}});
        schema.add<wire_fixture::Sample>(c.side);
        EXPECT_EQ(schema.declarations(),
                  kDeclaredFirst + "export interface Sample {\n" + std::string(c.fields) + "}\n");
        EXPECT_EQ(schema.uses_byte_input(), c.byte_input);
        EXPECT_TRUE(schema.problems().empty());
    }
}

TEST(WireSchema, TaggedRecordsAreUnionsOnTheirKind) {
    WireSchema schema;
    schema.add<wire_fixture::Shape>(WireSide::Answer);
    EXPECT_EQ(schema.declarations(),
              "export type Shape =\n"
              "  | { kind: 'dot' }\n"
              "  | {\n"
              "      kind: 'box';\n"
              "      side: number;\n"
              "    };\n");
}

TEST(WireSchema, ATypeIsDeclaredOnceOnTheSideItWasFirstMet) {
    WireSchema schema;
    // Leaf is met three times: directly, through the `leaves` field of Sample, and directly again
    // on the other side. Only the first declares it, and the repeats are not reported as problems.
    schema.add<wire_fixture::Leaf>(WireSide::Answer);
    schema.add<wire_fixture::Sample>(WireSide::Argument);
    schema.add<wire_fixture::Leaf>(WireSide::Argument);
    const auto& text = schema.declarations();
    // The first and last occurrence coincide when the text is there just once.
    EXPECT_EQ(text.find("export interface Leaf"), text.rfind("export interface Leaf"));
    EXPECT_TRUE(schema.problems().empty());
}

TEST(WireSchema, ReportsANameTwoTypesClaimAndANarrowingOfNoField) {
    WireSchema schema;
    // A narrowing can be registered before its record is added, so a field name that matches
    // nothing is only known once the records are in.
    schema.narrow<wire_fixture::Sample>("modus", {.words = {"fast"}});
    schema.add<wire_fixture::Sample>(WireSide::Answer);
    // Leaf itself already came in through Sample, so this second type with the same wire name
    // causes the clash.
    schema.add<wire_fixture::OtherLeaf>(WireSide::Answer);
    const auto problems = schema.problems();
    // Stops here on a wrong count, since the lines below index into the list. The name clash comes
    // before the unused narrowing.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0], "two C++ types are named Leaf on the wire");
    EXPECT_EQ(problems[1], "the narrowing of modus names no field of an added record");
}

}  // namespace
}  // namespace orvane_lib::records::json
