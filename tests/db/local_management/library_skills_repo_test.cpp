// Library skill rows and tags: the shared select list and its reader's fallbacks, the lookups and
// list, the insert's icon and tone rules, the tag ordering, the fork copy, the updates, the
// delete's transaction rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backend/db/connection.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/records/icon_tone.hpp"
#include "tests/db/local_management/db_fixture.hpp"

namespace orvane_lib::db {
namespace {

using records::DisplayStyle;
using records::IconSource;
using records::LibrarySkillRecord;
using testing::DbTest;

// Records go in through the repository and come back through its reader, while raw column reads
// show what was really stored wherever the reader alters a value. The insert and the reader each
// apply rules of their own: the insert trims icons, filters tags and chooses a tone, the reader
// overlays display edits and replaces some bad values. DeleteLibrarySkillTest reuses the helpers
// and adds rows in the tables that refer to a skill. The closing word tests need no database.
class LibrarySkillsRepoTest : public DbTest {
protected:
    void insert(const LibrarySkillRecord& record) {
        auto done = insert_library_skill(db(), record);
        ASSERT_TRUE(done) << done.error().message;
    }

    // Separates a failed query from a missing row in its messages, then returns an empty record in
    // either case so that the caller's checks can go on. The error text is only evaluated when the
    // expectation fails.
    LibrarySkillRecord load(std::string_view id) {
        auto loaded = load_library_skill(db(), id);
        EXPECT_TRUE(loaded) << loaded.error().message;
        EXPECT_TRUE(loaded && loaded->has_value()) << id;
        return loaded && *loaded ? **loaded : LibrarySkillRecord{};
    }
};

TEST_F(LibrarySkillsRepoTest, InsertedRecordReadsBackWithTagsAndDisplayEditsWinning) {
    auto r = skill("s1", "pdf", "pdf");
    // The author's title and the user's display name differ, so the test can tell which one the
    // reader returns.
    r.title = "Theirs";
    r.description = "from SKILL.md";
    r.version = "1.0.0";
    r.display_name = "Mine";
    r.cover_blob_ref = "blob:" + std::string(64, 'c');
    r.display_style = DisplayStyle::Cover;
    r.icon = "blob:" + std::string(64, 'b');
    r.icon_source = IconSource::Custom;
    r.icon_tone = 7;
    r.created_at = {"2024-05-06 07:08:09"};
    r.updated_at = {"2024-06-07 08:09:10"};
    // Given as code-review, development but read back the other way round, because category tags
    // are stored ahead of the others.
    r.tags = {"code-review", "development"};
    insert(r);

    const auto loaded = load("s1");
    EXPECT_EQ(loaded.title, "Mine");
    EXPECT_EQ(loaded.display_name, "Mine");
    EXPECT_EQ(loaded.description, "from SKILL.md");
    EXPECT_EQ(loaded.display_description, std::nullopt);
    EXPECT_EQ(loaded.icon, r.icon);
    EXPECT_EQ(loaded.icon_source, IconSource::Custom);
    EXPECT_EQ(loaded.cover_blob_ref, r.cover_blob_ref);
    EXPECT_EQ(loaded.display_style, DisplayStyle::Cover);
    EXPECT_EQ(loaded.icon_tone, 7);
    EXPECT_EQ(loaded.created_at.stored, "2024-05-06 07:08:09");
    EXPECT_EQ(loaded.updated_at.stored, "2024-06-07 08:09:10");
    EXPECT_EQ(loaded.tags, (std::vector<std::string>{"development", "code-review"}));
    // The overlay happens only on reading: title comes back as "Mine" while the column still holds
    // "Theirs".
    EXPECT_EQ(text("SELECT title FROM library_skills WHERE id = 's1'"), "Theirs");

    auto plain = skill("s2", "plain", "plain");
    plain.title = "Theirs";
    insert(plain);
    const auto loaded_plain = load("s2");
    // Without a display name the reader falls back to the stored title.
    EXPECT_EQ(loaded_plain.title, "Theirs");
    EXPECT_EQ(loaded_plain.display_name, std::nullopt);
    EXPECT_EQ(loaded_plain.description, std::nullopt);
    EXPECT_TRUE(loaded_plain.tags.empty());

    auto missing = load_library_skill(db(), "nope");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
}

TEST_F(LibrarySkillsRepoTest, InsertStoresTrimmedIconOrNothing) {
    struct Case {
        std::optional<std::string> icon;
        std::optional<IconSource> source;
        std::optional<std::string> stored_icon;
        std::optional<std::string> stored_source;
    };
    // The source is kept only if an icon remains after trimming, so a blank or absent icon stores
    // NULL in both columns even when Custom is given. Trimming covers the ideographic space U+3000
    // as well as the tab. An icon without a source is allowed.
    const Case cases[] = {
        {"  ", IconSource::Custom, std::nullopt, std::nullopt},
        {"\u3000icons/a.png\t", IconSource::Author, "icons/a.png", "author"},
        {std::nullopt, IconSource::Custom, std::nullopt, std::nullopt},
        {"https://x/y.png", std::nullopt, "https://x/y.png", std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case needs its own id and rel_path, since rel_path is unique.
        const std::string id = "s" + std::to_string(++n);
        auto r = skill(id, id, id);
        r.icon = c.icon;
        r.icon_source = c.source;
        insert(r);
        EXPECT_EQ(text("SELECT icon FROM library_skills WHERE id = '" + id + "'"), c.stored_icon) << id;
        EXPECT_EQ(text("SELECT icon_source FROM library_skills WHERE id = '" + id + "'"), c.stored_source) << id;
    }
}

TEST_F(LibrarySkillsRepoTest, ToneZeroTakesTheDefaultToneOfContentHashOrSlug) {
    auto a = skill("a", "alpha", "alpha");
    // a and b share a content hash but not a slug and must get the same tone, so the hash is
    // preferred. c has an empty hash and the slug "abc", so the same text reaches the calculation
    // by the fallback.
    a.content_hash = "abc";
    a.icon_tone = 0;
    auto b = skill("b", "beta", "beta");
    b.content_hash = "abc";
    b.icon_tone = 0;
    auto c = skill("c", "abc", "c");
    c.content_hash = "";
    c.icon_tone = 0;
    insert(a);
    insert(b);
    insert(c);
    // FNV-1a of "abc" is 440920331, and 440920331 % 12 + 1 = 12.
    EXPECT_EQ(count("SELECT icon_tone FROM library_skills WHERE id = 'a'"), 12);
    EXPECT_EQ(count("SELECT icon_tone FROM library_skills WHERE id = 'b'"), 12);
    EXPECT_EQ(count("SELECT icon_tone FROM library_skills WHERE id = 'c'"), 12);
}

TEST_F(LibrarySkillsRepoTest, ReaderFoldsToneAndDisplayStyleButRefusesUnknownIconSource) {
    insert(skill("s", "s", "s"));
    struct ToneCase {
        const char* stored;
        int expected;
    };
    // Only 1 to 12 are kept; NULL and anything outside read as 1. The reader does not work out a
    // default from the hash as the insert does for 0.
    for (const auto& c : {ToneCase{"NULL", 1}, {"0", 1}, {"13", 1}, {"-5", 1}, {"12", 12}, {"1", 1}}) {
        exec(std::string("UPDATE library_skills SET icon_tone = ") + c.stored);
        EXPECT_EQ(load("s").icon_tone, c.expected) << c.stored;
    }
    // SQLite keeps text it cannot convert to a number even in a numeric column. A value of the
    // wrong type is an error, unlike a number out of range.
    exec("UPDATE library_skills SET icon_tone = 'x'");
    auto bad_tone = load_library_skill(db(), "s");
    ASSERT_FALSE(bad_tone);
    EXPECT_EQ(bad_tone.error().message, "Invalid column type Text at index: 17, name: icon_tone");
    // Restores a readable tone, otherwise every later load in this test would stop at that column.
    exec("UPDATE library_skills SET icon_tone = 4");

    // An unknown style is accepted by the table without switching the checks off, and the reader
    // turns it into Icon.
    exec("UPDATE library_skills SET display_style = 'banner'");
    EXPECT_EQ(load("s").display_style, DisplayStyle::Icon);
    exec("UPDATE library_skills SET display_style = 'cover'");
    EXPECT_EQ(load("s").display_style, DisplayStyle::Cover);

    // A second, intact row shows that one unknown icon source fails the whole list, not just its
    // own record.
    insert(skill("t", "t", "t"));
    write_unchecked("UPDATE library_skills SET icon = 'x.png', icon_source = 'auto_system' WHERE id = 's'");
    const std::string expected = "Conversion error from type Text at index: 6, 未知图标来源: auto_system";
    auto one = load_library_skill(db(), "s");
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().message, expected);
    auto all = list_library_skill_records(db());
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().message, expected);
}

TEST_F(LibrarySkillsRepoTest, SlugLookupPrefersTheSmallestRelPath) {
    // Both rows carry the slug pdf. The path .spaces/w1/pdf wins over pdf because '.' (0x2E) sorts
    // before 'p' (0x70), although that row was inserted second.
    insert(skill("flat", "pdf", "pdf"));
    insert(skill("copy", "pdf", ".spaces/w1/pdf"));
    auto found = find_library_skill_by_slug(db(), "pdf");
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ((*found)->id, "copy");

    auto by_path = find_library_skill_by_rel_path(db(), "pdf");
    ASSERT_TRUE(by_path && by_path->has_value());
    EXPECT_EQ((*by_path)->id, "flat");
}

TEST_F(LibrarySkillsRepoTest, InsertWithTakenRelPathFailsOnTheUniqueKey) {
    insert(skill("a", "a", "same"));
    // Slugs may repeat, but a rel_path belongs to one row, and the insert does not overwrite the
    // existing one.
    auto again = insert_library_skill(db(), skill("b", "b", "same"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "UNIQUE constraint failed: library_skills.rel_path");
}

TEST_F(LibrarySkillsRepoTest, TagsAreFilteredAndCategoriesComeFirst) {
    insert(skill("s", "s", "s"));
    struct Case {
        std::vector<std::string> given;
        std::vector<std::string> stored;
    };
    // Unknown tags are dropped silently, and the match is case-sensitive, so "Development" leaves
    // nothing. Categories move to the front while the rest keep their given order. Duplicates are
    // not merged.
    const Case cases[] = {
        {{"code-review", "development", "no-such-tag", "test-generation"},
         {"development", "code-review", "test-generation"}},
        {{"tool-calling", "ai-agent"}, {"ai-agent", "tool-calling"}},
        {{"Development"}, {}},
        {{"bug-fix", "bug-fix"}, {"bug-fix", "bug-fix"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // Each call replaces the whole set, so nothing from the previous case may remain; the last
        // case proves that an empty list clears the tags.
        ASSERT_TRUE(replace_library_skill_tags(db(), "s", c.given));
        auto tags = load_library_skill_tags(db(), "s");
        ASSERT_TRUE(tags);
        EXPECT_EQ(*tags, c.stored);
    }
}

TEST_F(LibrarySkillsRepoTest, AFifthTagFailsOnTheSlotCheck) {
    insert(skill("s", "s", "s"));
    // All five are known tags, so the filter removes none and the fifth would need slot 5. The
    // limit is enforced by the table and surfaces as an error; the list is not cut to four.
    auto five = replace_library_skill_tags(db(), "s", {"development", "bug-fix", "code-review", "devops", "kb-qa"});
    ASSERT_FALSE(five);
    EXPECT_EQ(five.error().message, "CHECK constraint failed: slot BETWEEN 1 AND 4");
}

TEST_F(LibrarySkillsRepoTest, ListGivesEveryRecordItsOwnTagsInCreationOrder) {
    // Written in an order unrelated to their creation times, so that the listing has to reorder
    // them through more than a simple swap.
    const std::pair<const char*, const char*> written[] = {
        {"d", "2025-04-01 00:00:00"}, {"a", "2025-01-01 00:00:00"}, {"e", "2025-05-01 00:00:00"},
        {"b", "2025-02-01 00:00:00"}, {"c", "2025-03-01 00:00:00"},
    };
    for (const auto& [id, created] : written) {
        auto r = skill(id, id, id);
        // The creation time is the only thing that sets the expected order, since the ids are
        // written as d, a, e, b, c.
        r.created_at = {created};
        insert(r);
    }
    ASSERT_TRUE(replace_library_skill_tags(db(), "b", {"summarization", "knowledge-management"}));
    ASSERT_TRUE(replace_library_skill_tags(db(), "e", {"devops"}));
    ASSERT_TRUE(replace_library_skill_tags(db(), "a", {"bug-fix", "development"}));
    // Rewritten tags get new row positions; the slot still decides their order.
    ASSERT_TRUE(replace_library_skill_tags(db(), "b", {"kb-qa", "knowledge-management", "doc-qa"}));
    // Written directly with slot 2 ahead of slot 1, so reading in row order would give code-review
    // first.
    exec(
        "INSERT INTO library_skill_tags (library_skill_id, tag_slug, slot) VALUES ('c', 'code-review', 2), "
        "('c', 'development', 1)");

    auto list = list_library_skill_records(db());
    ASSERT_TRUE(list) << list.error().message;
    std::vector<std::string> ids;
    for (const auto& r : *list) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ((*list)[0].tags, (std::vector<std::string>{"development", "bug-fix"}));
    EXPECT_EQ((*list)[1].tags, (std::vector<std::string>{"knowledge-management", "kb-qa", "doc-qa"}));
    EXPECT_EQ((*list)[2].tags, (std::vector<std::string>{"development", "code-review"}));
    // d has no tags and sits between tagged records, so a reader that pairs tags with records by
    // position would shift e's tag onto it.
    EXPECT_TRUE((*list)[3].tags.empty());
    EXPECT_EQ((*list)[4].tags, (std::vector<std::string>{"devops"}));
    EXPECT_EQ((*list)[4].title, "Title of e");
}

TEST_F(LibrarySkillsRepoTest, AuthorIconNeverReplacesACustomIcon) {
    auto custom = skill("custom", "custom", "custom");
    custom.icon = "blob:" + std::string(64, '1');
    custom.icon_source = IconSource::Custom;
    auto author = skill("author", "author", "author");
    author.icon = "logo.png";
    author.icon_source = IconSource::Author;
    insert(custom);
    insert(author);

    ASSERT_TRUE(set_author_icon_unless_custom(db(), "custom", std::string("new.png")));
    // The call succeeds but changes nothing: the icon stays, and so does updated_at, which shows
    // that the row was not touched at all.
    EXPECT_EQ(text("SELECT icon FROM library_skills WHERE id = 'custom'"), custom.icon);
    EXPECT_EQ(text("SELECT updated_at FROM library_skills WHERE id = 'custom'"), "2025-01-01 00:00:00");

    ASSERT_TRUE(set_author_icon_unless_custom(db(), "author", std::string(" next.png ")));
    EXPECT_EQ(text("SELECT icon FROM library_skills WHERE id = 'author'"), "next.png");
    EXPECT_EQ(text("SELECT icon_source FROM library_skills WHERE id = 'author'"), "author");
    EXPECT_NE(text("SELECT updated_at FROM library_skills WHERE id = 'author'"), "2025-01-01 00:00:00");

    // Passing no icon clears an author icon and its source together.
    ASSERT_TRUE(set_author_icon_unless_custom(db(), "author", std::nullopt));
    EXPECT_EQ(text("SELECT icon FROM library_skills WHERE id = 'author'"), std::nullopt);
    EXPECT_EQ(text("SELECT icon_source FROM library_skills WHERE id = 'author'"), std::nullopt);

    // Only the explicit icon update changes a custom icon.
    ASSERT_TRUE(set_library_skill_icon(db(), "custom", std::string("  "), IconSource::Custom));
    // The blank text trims to nothing, so the Custom source passed with it is dropped too, as on
    // insert.
    EXPECT_EQ(text("SELECT icon FROM library_skills WHERE id = 'custom'"), std::nullopt);
    EXPECT_EQ(text("SELECT icon_source FROM library_skills WHERE id = 'custom'"), std::nullopt);
}

TEST_F(LibrarySkillsRepoTest, SmallUpdatesChangeTheirColumnsAndToleratesUnknownIds) {
    insert(skill("s", "s", "s"));
    ASSERT_TRUE(set_library_skill_icon_tone(db(), "s", 11));
    ASSERT_TRUE(set_library_skill_display_style(db(), "s", DisplayStyle::Cover));
    ASSERT_TRUE(set_library_skill_rel_path(db(), "s", ".spaces/w/s"));
    // Passing no description stores none, whereas the version is given and replaces the old one.
    ASSERT_TRUE(update_library_skill_manifest_fields(db(), "s", "New title", std::nullopt, std::string("2.0.0"),
                                                     std::string(64, 'f'), "{}"));
    const auto loaded = load("s");
    EXPECT_EQ(loaded.icon_tone, 11);
    EXPECT_EQ(loaded.display_style, DisplayStyle::Cover);
    EXPECT_EQ(loaded.rel_path, ".spaces/w/s");
    // The new title is visible only because this record has no display name, which would otherwise
    // take precedence.
    EXPECT_EQ(loaded.title, "New title");
    EXPECT_EQ(loaded.description, std::nullopt);
    EXPECT_EQ(loaded.version, "2.0.0");
    EXPECT_EQ(loaded.content_hash, std::string(64, 'f'));
    EXPECT_EQ(loaded.manifest_json, "{}");
    EXPECT_EQ(text("SELECT display_style FROM library_skills"), "cover");

    // Updates of an unknown id succeed without changing a row, so a caller that needs the skill to
    // exist must check that separately.
    EXPECT_TRUE(set_library_skill_icon_tone(db(), "ghost", 2));
    EXPECT_TRUE(update_library_skill_manifest_fields(db(), "ghost", "t", std::nullopt, std::nullopt, "h", "{}"));
}

TEST_F(LibrarySkillsRepoTest, ForkCopiesContentButNotDisplayChoicesOrTags) {
    auto source = skill("src", "pdf", "pdf");
    source.description = "desc";
    // The source gets a display name, cover, style and tag so that any of them leaking into the
    // fork would be noticed.
    source.display_name = "Edited";
    source.cover_blob_ref = "local:" + std::string(64, 'c');
    source.display_style = DisplayStyle::Cover;
    source.tags = {"development"};
    insert(source);

    // The path, icon, tone and time come from the arguments; the given time fills both timestamps.
    // The slug, title, description, hash and manifest come from the source row.
    ASSERT_TRUE(fork_library_skill_row(db(), "fork", ".spaces/w1/pdf", std::string(" icon.png "), IconSource::Author,
                                       "2025-09-09 09:09:09", "src", 9));
    const auto fork = load("fork");
    EXPECT_EQ(fork.slug, "pdf");
    EXPECT_EQ(fork.rel_path, ".spaces/w1/pdf");
    // Copied from the title column, not from the title a reader would show, which is "Edited" for
    // the source.
    EXPECT_EQ(fork.title, "Title of pdf");
    EXPECT_EQ(fork.description, "desc");
    EXPECT_EQ(fork.display_name, std::nullopt);
    EXPECT_EQ(fork.cover_blob_ref, std::nullopt);
    EXPECT_EQ(fork.display_style, DisplayStyle::Icon);
    EXPECT_EQ(fork.icon, "icon.png");
    EXPECT_EQ(fork.icon_source, IconSource::Author);
    EXPECT_EQ(fork.icon_tone, 9);
    EXPECT_EQ(fork.content_hash, source.content_hash);
    EXPECT_EQ(fork.manifest_json, source.manifest_json);
    EXPECT_EQ(fork.created_at.stored, "2025-09-09 09:09:09");
    EXPECT_EQ(fork.updated_at.stored, "2025-09-09 09:09:09");
    EXPECT_TRUE(fork.tags.empty());

    // Unlike the updates, a fork has nothing to copy without its source, so an unknown id is an
    // error.
    auto missing = fork_library_skill_row(db(), "f2", "x", std::nullopt, std::nullopt, "t", "no-such-row", 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Query returned no rows");
}

class DeleteLibrarySkillTest : public LibrarySkillsRepoTest {
protected:
    void SetUp() override {
        LibrarySkillsRepoTest::SetUp();
        // SetUp leaves exactly one row for s in each of five tables, plus an operation record that
        // is meant to outlive the skill.
        auto r = skill("s", "s", "s");
        r.tags = {"development"};
        insert(r);
        exec(
            "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, "
            "workspace_type, base_version, base_hash, latest_cloud_version, latest_cloud_hash) "
            "VALUES ('s', 'u1', 'c1', 'w1', 'personal', 'v1', 'h1', 'v1', 'h1')");
        exec(
            "INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, agent_instance_id, tool_type, "
            "mode, deployed_hash) VALUES ('d1', 's', '/agents/a/s', 'agent_global', 'i1', 'claude', 'copy', 'h')");
        exec(
            "INSERT INTO deployment_intents (device_key, owner_user_id, target_path, library_skill_id, "
            "agent_instance_id, tool_type, mode) VALUES ('dev', 'u2', '/agents/a/s', 's', 'i1', 'claude', 'copy')");
        exec(
            "INSERT INTO library_operations (id, operation_type, phase, status, library_skill_id) "
            "VALUES ('op1', 'library_deploy', 'completed', 'completed', 's')");
    }

    // Adds the five counts into one number, so 5 means nothing was removed and 0 means everything
    // was. A value in between would expose a partial delete. Operation records are left out
    // because they are kept.
    std::int64_t rows_of_s() {
        return count(
            "SELECT (SELECT COUNT(*) FROM library_skills WHERE id = 's') + "
            "(SELECT COUNT(*) FROM library_skill_attributions WHERE library_skill_id = 's') + "
            "(SELECT COUNT(*) FROM library_skill_tags WHERE library_skill_id = 's') + "
            "(SELECT COUNT(*) FROM skill_deployments WHERE library_skill_id = 's') + "
            "(SELECT COUNT(*) FROM deployment_intents WHERE library_skill_id = 's')");
    }
};

TEST_F(DeleteLibrarySkillTest, RemovesTheSkillWithEverythingThatHangsOnIt) {
    EXPECT_EQ(rows_of_s(), 5);
    ASSERT_TRUE(delete_library_skill(db(), "s"));
    EXPECT_EQ(rows_of_s(), 0);
    // The operation record survives as history with its link to the skill set to NULL.
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_operations WHERE id = 'op1' AND library_skill_id IS NULL"), 1);
}

TEST_F(DeleteLibrarySkillTest, InsideTheCallersTransactionARollbackKeepsEverything) {
    {
        // SQLite refuses a BEGIN inside an open transaction, so the delete has to join the
        // caller's. It must not commit either, or the rollback below could not restore the rows.
        auto transaction = Transaction::begin(db());
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(delete_library_skill(db(), "s"));
        // The same connection sees its own uncommitted deletes, so the count is already 0 here.
        EXPECT_EQ(rows_of_s(), 0);
    }
    // The transaction left its scope without a commit, which rolls it back and brings all five
    // rows back.
    EXPECT_EQ(rows_of_s(), 5);
}

TEST_F(DeleteLibrarySkillTest, OnItsOwnAFailureDeletesNothing) {
    // The trigger fails only the delete on library_skills, so the rows of the other tables that
    // were already removed must be restored for the count to be 5 again.
    exec("CREATE TEMP TRIGGER refuse_delete BEFORE DELETE ON library_skills BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto deleted = delete_library_skill(db(), "s");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message, "refused");
    EXPECT_EQ(rows_of_s(), 5);
    // A non-zero result means that no transaction is open. One left open would take in later
    // writes on this connection and block the next BEGIN.
    EXPECT_NE(sqlite3_get_autocommit(db().raw()), 0) << "the operation's own transaction must be closed";
}

TEST(LibrarySkillWordsTest, ParsersKnowExactlyTheirWords) {
    EXPECT_EQ(parse_display_style("icon"), DisplayStyle::Icon);
    EXPECT_EQ(parse_display_style("cover"), DisplayStyle::Cover);
    // The strict parser reports the unknown word, while display_style_or_icon turns the same word
    // into Icon. Icon sources are parsed strictly, in keeping with the reader, which refuses an
    // unknown source but tolerates an unknown style.
    EXPECT_EQ(parse_display_style("Cover").error(), "未知展示样式: Cover");
    EXPECT_EQ(display_style_or_icon("Cover"), DisplayStyle::Icon);
    EXPECT_EQ(display_style_or_icon("cover"), DisplayStyle::Cover);
    EXPECT_EQ(parse_icon_source("author"), IconSource::Author);
    EXPECT_EQ(parse_icon_source("custom"), IconSource::Custom);
    EXPECT_EQ(parse_icon_source("auto_system").error(), "未知图标来源: auto_system");
}

}  // namespace
}  // namespace orvane_lib::db
