/*
 * Checks the text output_all writes to std::cout, when it flushes, and where it leaves the
 * caller's iterator. Every test goes through list, which points std::cout at a flush_recorder for
 * one call and then puts the old buffer back. The recorder belongs to the test, so its text and
 * snapshots build up over repeated calls.
 */
#include "output_all.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Names each case of a table after its label.
template <class Case> std::string label_of(const testing::TestParamInfo<Case> &param_info)
{
    return param_info.param.label;
}

// A stream buffer that remembers what had been written at each flush.
class flush_recorder : public std::stringbuf
{
  public:
    std::vector<std::string> flushed;

  protected:
    int sync() override
    {
        // str() returns everything written so far, so snapshots are cumulative: after two flushed
        // lines the second one holds both.
        flushed.push_back(str());
        // Zero reports success; -1 would make the flush set badbit on std::cout.
        return 0;
    }
};

// Runs output_all with std::cout captured.
std::string list(dict::const_iterator &cit, const dict &m, flush_recorder &out)
{
    std::streambuf *const old = std::cout.rdbuf(&out);
    output_all(cit, m);
    // std::cout outlives the recorder, so it must not keep pointing at it.
    std::cout.rdbuf(old);
    return out.str();
}

struct listing_case {
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char *label;
    dict entries;
    std::string expected;
};

// Found by argument-dependent lookup, so it must stay in listing_case's namespace.
void PrintTo(const listing_case &c, std::ostream *os)
{
    *os << c.label;
}

class output_all_lists : public testing::TestWithParam<listing_case>
{
};

TEST_P(output_all_lists, lists_in_key_order_leaving_cursor_at_end)
{
    const listing_case &c = GetParam();
    flush_recorder out;
    dict::const_iterator cit;
    EXPECT_EQ(list(cit, c.entries, out), c.expected);
    EXPECT_TRUE(cit == c.entries.end());
}

// Keys and values are raw bytes: GBK here, as the program stores them.
INSTANTIATE_TEST_SUITE_P(
    listings, output_all_lists,
    testing::Values(
        listing_case{"empty", {}, ""},
        listing_case{"three_entries",
                     {{"Cisk", "\xB3\xA4\xB4\xBA"},
                      {"Alvo", "\xCE\xE4\xBA\xBA"},
                      {"Bemora", "\xC7\xE0\xB5\xBA"}},
                     "Alvo\t\xCE\xE4\xBA\xBA\nBemora\t\xC7\xE0\xB5\xBA\nCisk\t\xB3\xA4\xB4\xBA\n"},
        listing_case{"empty_value", {{"Alvo", ""}}, "Alvo\t\n"},
        listing_case{"tab_and_line_feed_unescaped", {{"a\tb", "c\nd"}}, "a\tb\tc\nd\n"},
        listing_case{"bytes_above_0x7f_sort_after_ascii",
                     {{"\xB3\xA4", "1"}, {"~", "2"}, {"\x80", "3"}, {"A", "4"}},
                     "A\t4\n~\t2\n\x80\t3\n\xB3\xA4\t1\n"},
        listing_case{
            "prefix_before_longer_key", {{"Alvo2", "b"}, {"Alvo", "a"}}, "Alvo\ta\nAlvo2\tb\n"}),
    label_of<listing_case>);

TEST(output_all, flushes_after_every_line)
{
    const dict m{{"Alvo", "a"}, {"Bemora", "b"}, {"Cisk", "c"}};
    flush_recorder out;
    dict::const_iterator cit;
    list(cit, m, out);
    // Exactly three snapshots: an extra flush, even with nothing new written, would add a fourth.
    EXPECT_EQ(out.flushed, (std::vector<std::string>{"Alvo\ta\n", "Alvo\ta\nBemora\tb\n",
                                                     "Alvo\ta\nBemora\tb\nCisk\tc\n"}));
}

TEST(output_all, resets_a_cursor_left_anywhere_and_can_be_called_again)
{
    dict m{{"Alvo", "a"}, {"Bemora", "b"}};
    flush_recorder out;
    // Starting on the second entry shows a missing reset, as Alvo would then not be listed.
    dict::const_iterator cit = m.find("Bemora");
    list(cit, m, out);
    m.erase("Alvo");
    list(cit, m, out);
    // The first two lines come from the first call, the last from the call after the erase.
    EXPECT_EQ(out.str(), "Alvo\ta\nBemora\tb\nBemora\tb\n");
    EXPECT_TRUE(cit == m.end());
}

} // namespace
