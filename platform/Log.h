#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The system log: diagnostic lines from any thread, the audio thread included.
//
//     platform::log::notice ("\n%s midi source : %s\n", name, sourceName);
//     platform::log::warning ("\nTarvSynth send Midi bufer FULL !! \n");
//     platform::log::put (platform::log::Level::notice, text);   // puts-style, no formatting
//
// A call formats the line (printf rules, at most `maxLineBytes` bytes, longer lines are cut) into a
// preallocated slot of a lock-free queue and returns: it never locks, never allocates and never
// writes to a file, so it is safe on the audio thread. A background thread drains the queue to
// standard error and to any capture sink. When the queue is full the line is dropped and counted;
// the drain thread reports the count. Leading and trailing line ends of a text are not part of the
// line written to standard error (the texts of this program begin with "\n"); capture sinks get the
// text exactly as formatted.
//
// Levels: `notice` for informational diagnostics (what a desktop program would print to standard
// output), `warning` for conditions a user may want to know about, `error` for failures.
//
// Peer-supplied text must be passed as an argument ("%s"), never as the format. Names and texts that
// come from outside (file names, preset names, endpoint names, peers' texts) go through `escaped`
// first, so that a name holding terminal escape sequences or other control characters shows as
// text instead of acting on the terminal or the log reader.
namespace platform::log
{

enum class Level : std::uint8_t
{
    notice,
    warning,
    error
};

inline constexpr std::size_t maxLineBytes = 480;

void notice (const char* format, ...) noexcept __attribute__ ((format (printf, 1, 2)));
void warning (const char* format, ...) noexcept __attribute__ ((format (printf, 1, 2)));
void error (const char* format, ...) noexcept __attribute__ ((format (printf, 1, 2)));

// Logs `text` as it is (no formatting).
void put (Level level, const char* text) noexcept;

// `text` fit for a log line: control characters (below U+0020, U+007F, and U+0080 to U+009F, the
// second set of terminal controls) as "\x1b" or "\u009b", bytes that are not UTF-8 as "\xff", a
// backslash as "\\" (so that an escape in the output always stands for one); everything else as
// it is. Allocates: not for the audio thread.
std::string escaped (std::string_view text);

// The same for a text type that hands out its UTF-8 bytes (juce::String).
template <typename Text>
    requires requires (const Text& text) { { text.toRawUTF8() } -> std::convertible_to<const char*>; }
std::string escaped (const Text& text)
{
    return escaped (std::string_view (text.toRawUTF8()));
}

// Waits until every line logged before the call has reached standard error and the capture sinks.
// Not for the audio thread.
void flush();

// Lines dropped because the queue was full, since the process started.
std::uint64_t droppedCount() noexcept;

struct Line
{
    Level level;
    std::string text;
};

// Records every line drained while it exists (for tests). Call `flush()` (or use `lines()`, which
// flushes) before looking. Several sinks may exist at once; each sees every line.
class CaptureSink
{
public:
    CaptureSink();
    ~CaptureSink();
    CaptureSink (const CaptureSink&) = delete;
    CaptureSink& operator= (const CaptureSink&) = delete;

    // Flushes the log, then returns a copy of the lines captured so far.
    std::vector<Line> lines() const;
    // Flushes, then counts the captured lines that contain `fragment`.
    int count (const std::string& fragment) const;
    bool contains (const std::string& fragment) const { return count (fragment) > 0; }
    void clear();

    // Called by the drain thread.
    void receive (Level level, const char* text);

private:
    struct State;
    State* state;
};

} // namespace platform::log
