#include "platform/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace plog = platform::log;

namespace
{

TEST (Log, FormatsLinesWithTheirLevelsInOrder)
{
    plog::CaptureSink sink;
    plog::notice ("\n%s midi source : %s\n", "Tarvelo", "Keys");
    plog::warning ("\nTarvSynth send Midi bufer FULL !! \n");
    plog::error ("value %d %.3f %x", -3, 1.5, 255u);
    plog::put (plog::Level::notice, "100% literal, %s stays");

    const auto lines = sink.lines();
    ASSERT_EQ (lines.size(), 4u);
    EXPECT_EQ (lines[0].level, plog::Level::notice);
    EXPECT_EQ (lines[0].text, "\nTarvelo midi source : Keys\n");
    EXPECT_EQ (lines[1].level, plog::Level::warning);
    EXPECT_EQ (lines[1].text, "\nTarvSynth send Midi bufer FULL !! \n");
    EXPECT_EQ (lines[2].level, plog::Level::error);
    EXPECT_EQ (lines[2].text, "value -3 1.500 ff");
    EXPECT_EQ (lines[3].text, "100% literal, %s stays");
}

// Names from outside reach the log as text: no byte of theirs can act on a terminal or a log
// reader, and every escape in the output stands for one thing.
TEST (Log, EscapedTextsShowControlsAndBytesThatAreNotUtf8AsEscapes)
{
    const std::pair<std::string, std::string> cases[] = {
        { "Lead", "Lead" },
        { "Bass/Deep Sub", "Bass/Deep Sub" },
        { "Caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb9", "Caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb9" }, // é ♫ 🎹 as they are
        { "Esc\x1b[31mRed", "Esc\\x1b[31mRed" },
        { "Tab\tNew\nLine\rBell\a\x7f", "Tab\\x09New\\x0aLine\\x0dBell\\x07\\x7f" },
        { "C1 \xc2\x9b" "31m \xc2\x85", "C1 \\u009b31m \\u0085" },      // the 8-bit controls (CSI, NEL)
        { "B\xff", "B\\xff" },                                            // not UTF-8
        { "\xc3(\xe2\x82\xf0\x9f\x8e", "\\xc3(\\xe2\\x82\\xf0\\x9f\\x8e" }, // broken and cut-off sequences
        { "\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80" }, // overlong, surrogate, > U+10FFFF
        { "back\\slash \\x1b", "back\\\\slash \\\\x1b" },              // a typed "\x1b" is not an escape
        { std::string ("nul\0in", 6), "nul\\x00in" },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (plog::escaped (text), expected) << expected;
}

TEST (Log, CutsLongLinesAndSinksAreIndependent)
{
    plog::CaptureSink first;
    const std::string longText (2000, 'x');
    plog::notice ("%s", longText.c_str());

    plog::CaptureSink second; // sees only what comes after it
    plog::notice ("after");

    const auto a = first.lines();
    ASSERT_EQ (a.size(), 2u);
    EXPECT_EQ (a[0].text.size(), plog::maxLineBytes);
    EXPECT_EQ (second.lines().size(), 1u);
    EXPECT_EQ (second.count ("after"), 1);

    first.clear();
    EXPECT_TRUE (first.lines().empty());
}

// Many threads log at once; with the drain keeping up, every line arrives exactly once, and when the
// queue overflows the loss is counted and reported, never a crash or a torn line.
TEST (Log, ConcurrentLoggingIsSafeAndLossIsCounted)
{
    plog::CaptureSink sink;
    const auto droppedBefore = plog::droppedCount();
    constexpr int threads = 4, perThread = 3000;
    std::vector<std::thread> workers;

    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([t]
        {
            for (int i = 0; i < perThread; ++i)
                plog::notice ("worker %d line %d", t, i);
        });

    for (auto& w : workers)
        w.join();

    const auto lines = sink.lines();
    const auto dropped = plog::droppedCount() - droppedBefore;
    int workerLines = 0;

    for (const auto& line : lines)
    {
        if (line.text.rfind ("worker ", 0) == 0)
        {
            int t = -1, i = -1;
            ASSERT_EQ (std::sscanf (line.text.c_str(), "worker %d line %d", &t, &i), 2) << line.text;
            ++workerLines;
        }
    }

    EXPECT_EQ ((std::uint64_t) workerLines + dropped, (std::uint64_t) threads * perThread);

    if (dropped > 0)
    {
        EXPECT_GE (sink.count ("log lines dropped"), 1);
    }
}

} // namespace
