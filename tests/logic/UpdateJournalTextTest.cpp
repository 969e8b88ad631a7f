/*
 * Checks the text form of an update journal. journalText writes a header line, a version line, one
 * "step path" line per entry and a final "planned" line. The commit marker kJournalCommitted is
 * appended later as a separate write. parseJournal reads any prefix of that text as an earlier
 * state and refuses text that is not such a journal, so a power cut mid-write never looks planned
 * or committed too early.
 */
#include <gtest/gtest.h>

#include "update/UpdateJournalText.h"

using update::Journal;
using update::JournalEntry;
using update::JournalStep;

namespace {

Journal samplePlan() {
    // A float version is written in its shortest form, "1.3".
    Journal plan;
    plan.version = 1.3f;
    plan.entries = {{JournalStep::folder, "extra"},
                    {JournalStep::add, "extra\\new file.txt"},
                    {JournalStep::replace, "sub\\b.txt"},
                    {JournalStep::replace, "Talonix Vivezevad.exe"}};
    return plan;
}

}  // namespace

TEST(UpdateJournalText, APlanReadsBackAsWrittenAndCommitsByItsLastLine) {
    const std::string text = update::journalText(samplePlan());
    EXPECT_EQ(text,
              "Talonix update journal 1\nversion 1.3\nfolder extra\nadd extra\\new file.txt\nreplace sub\\b.txt\n"
              "replace Talonix Vivezevad.exe\nplanned\n");

    const auto planned = update::parseJournal(text);
    ASSERT_TRUE(planned.has_value());
    EXPECT_EQ(planned->version, 1.3f);
    EXPECT_EQ(planned->entries, samplePlan().entries);
    EXPECT_TRUE(planned->planned);
    EXPECT_FALSE(planned->committed);

    // Committing only appends the marker, so the plan lines stay as they were.
    const auto committed = update::parseJournal(text + std::string(update::kJournalCommitted));
    ASSERT_TRUE(committed.has_value());
    EXPECT_TRUE(committed->committed);
}

// A power cut while the journal or its last line was written: every cut is
// a journal whose plan was not (or is not yet known to be) complete, or, cut
// in "committed", a planned one that is not committed.
TEST(UpdateJournalText, EveryCutOfTheTextReadsAsAnEarlierState) {
    const std::string text = update::journalText(samplePlan()) + std::string(update::kJournalCommitted);
    // The offset just past "planned\n", 8 characters long.
    const size_t plannedEnd = text.find("planned\n") + 8;
    // cut never reaches the full size, so the commit marker is never whole.
    for (size_t cut = 0; cut < text.size(); ++cut) {
        const auto journal = update::parseJournal(std::string_view(text).substr(0, cut));
        ASSERT_TRUE(journal.has_value()) << cut;
        // The plan counts only once its whole line, newline included, is present. A cut inside
        // "planned" reads as not yet planned.
        EXPECT_EQ(journal->planned, cut >= plannedEnd) << cut;
        EXPECT_FALSE(journal->committed) << cut;
    }
}

TEST(UpdateJournalText, WhatIsNotAJournalOfThisFolderIsRefused) {
    const std::string head = "Talonix update journal 1\nversion 1.3\n";
    // Each of these is refused outright, not read as an earlier state. The cases cover another
    // header number, CRLF line ends, an unknown step, paths that climb out of the folder or start
    // at a drive, a share or a root, an empty path, a doubled separator, lines after "planned", a
    // second "planned", and "committed" before "planned".
    const char* refused[] = {
        "some other file\n",
        "Talonix update journal 2\nplanned\n",
        "Talonix update journal 1\r\nremove a.dll\r\nplanned\r\n",
        "Talonix update journal 1\nreplace ..\\outside.dll\nplanned\n",
        "Talonix update journal 1\nreplace sub\\..\\..\\outside.dll\nplanned\n",
        "Talonix update journal 1\nadd C:\\Windows\\evil.dll\nplanned\n",
        "Talonix update journal 1\nadd \\\\server\\share\\evil.dll\nplanned\n",
        "Talonix update journal 1\nadd /etc/passwd\nplanned\n",
        "Talonix update journal 1\nadd \nplanned\n",
        "Talonix update journal 1\nadd sub\\\\a.dll\nplanned\n",
        "Talonix update journal 1\nplanned\nreplace a.dll\n",  // nothing is planned after the plan
        "Talonix update journal 1\nplanned\nplanned\n",
        "Talonix update journal 1\ncommitted\n",  // never committed before it was planned
    };
    for (const char* text : refused) EXPECT_FALSE(update::parseJournal(text).has_value()) << text;
    // Spaces and ".." inside a single path component are accepted; only a whole ".." component was
    // refused above.
    EXPECT_TRUE(update::parseJournal(head + "add sub dir\\a..b.dll\nplanned\n").has_value());
}
