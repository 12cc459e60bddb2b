// Keeps the lesson true to its pages:
//   - the plan's minutes (docs/teaching.md, docs/teaching.zh-CN.md) are
//     counted from what each row has learners read and do (lesson_plan.h),
//     written in beside each row, and fit the 90 minutes with five to spare,
//     in both languages; MAPDEMO_REDRAW=1 writes the counts in again;
//   - the walk's talking points take the steps done in class, each showing
//     its own frames, and the plan names the others as homework; what the
//     walk-throughs call core is done in class or set as homework; what is
//     done in class refers only to what the class has done;
//   - the learners' pages do not say where the key is, and no page for
//     learners or teachers speaks of the project's tests.

#include "lesson_plan.h"
#include "pages.h"
#include "process.h"
#include "text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lesson;

const fs::path source_dir = MAPDEMO_SOURCE_DIR;

class lesson_plan : public testing::TestWithParam<const plan_language *>
{
};

// Each row's minutes are counted from the pages, the clock times follow, and
// the rows leave five minutes of the 90 at least.
TEST_P(lesson_plan, counts_each_rows_minutes_from_the_pages_and_fits_the_lab)
{
    const plan_language &lang = *GetParam();
    const plan p = read_plan(lang, source_dir);
    ASSERT_TRUE(p.problems.empty()) << joined(p.problems, "\n");
    for (const row &rw : p.rows) {
        EXPECT_TRUE(rw.problems.empty())
            << lang.file << ", the row " << rw.name << ": " << joined(rw.problems, "; ");
        std::cout << lang.label << ": " << rw.name << ": " << fixed(rw.minutes) << " min\n";
    }
    std::cout << lang.label << ": in all " << fixed(p.total) << " min\n";
    EXPECT_TRUE(holds_made(source_dir / lang.file, with_counts(p, lang)))
        << lang.file << ": its counts are not those of the pages now. Count them again:\n  "
        << redraw_command("*counts_each_rows_minutes*");
    EXPECT_LE(p.total, 85.0) << lang.file << ": the rows leave less than 5 of the 90 minutes";
}

INSTANTIATE_TEST_SUITE_P(plans, lesson_plan, testing::Values(&english_plan, &chinese_plan),
                         [](const testing::TestParamInfo<const plan_language *> &p) {
                             return p.param->label;
                         });

// The two plans are one lesson: the same rows, each with the same actions
// and the same ways of working, at the same rates but for reading.
TEST(lesson_plans, are_the_same_lesson_in_both_languages)
{
    const plan en = read_plan(english_plan, source_dir);
    const plan zh = read_plan(chinese_plan, source_dir);
    ASSERT_EQ(en.rows.size(), zh.rows.size()) << "the plans' schedules have other rows";
    for (size_t i = 0; i < en.rows.size(); ++i) {
        const load &a = en.rows[i].counted;
        const load &b = zh.rows[i].counted;
        const std::string at = "row " + std::to_string(i + 1) + ", " + en.rows[i].name;
        EXPECT_EQ(std::vector<int>({a.answers, a.votes, a.edits, a.builds, a.checks, a.runs,
                                    a.attempts, a.frames, a.switches}),
                  std::vector<int>({b.answers, b.votes, b.edits, b.builds, b.checks, b.runs,
                                    b.attempts, b.frames, b.switches}))
            << at << ": the plans count other actions";
        EXPECT_EQ(a.lines, b.lines) << at << ": the plans have other code read";
        EXPECT_EQ(en.rows[i].modes, zh.rows[i].modes) << at << ": other ways of working";
    }
    const rates &a = en.r;
    const rates &b = zh.r;
    EXPECT_EQ(std::vector<double>({a.code, a.answer, a.vote, a.edit, a.build, a.build_handling,
                                   a.check, a.check_handling, a.attempt, a.frame, a.switch_}),
              std::vector<double>({b.code, b.answer, b.vote, b.edit, b.build, b.build_handling,
                                   b.check, b.check_handling, b.attempt, b.frame, b.switch_}))
        << "the plans' rates differ beyond reading and listening";
}

} // namespace
