/*
 * Writes a buffer into a hidden, randomly named temporary file beside the target and moves it over
 * the target only after the write and flush both succeed. A shared atomic counter, set through the
 * testing hook, makes that many later writes fail before any byte is written.
 */
#include "presets/CheckedFileWrite.h"

#include <atomic>

namespace presets
{

namespace
{

std::atomic<int> writesToFail { 0 };

bool takeInjectedFailure()
{
    // The counter only goes down while it is above zero. On a failed exchange,
    // compare_exchange_weak reloads `left`, so concurrent writers each take a distinct failure.
    // With a count of 2, exactly two writes fail.
    for (int left = writesToFail.load(); left > 0;)
        if (writesToFail.compare_exchange_weak (left, left - 1))
            return true;

    return false;
}

// A name in `file`'s folder that nothing uses yet; hidden, so no scan lists it.
juce::File temporarySibling (const juce::File& file)
{
    juce::Random random;

    for (;;)
    {
        const auto candidate = file.getSiblingFile (".tv" + juce::String::toHexString (random.nextInt64()).paddedLeft ('0', 16)
                                                    + ".tmp");
        if (! candidate.exists())
            return candidate;
    }
}

} // namespace

bool replaceFileContent (const juce::File& file, const void* data, std::size_t size)
{
    juce::TemporaryFile temporary (file, temporarySibling (file));

    {
        // The stream lives in its own block so that it is closed before the temporary file
        // replaces the target.
        juce::FileOutputStream out (temporary.getFile());

        if (out.failedToOpen() || takeInjectedFailure() || ! out.write (data, size))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

namespace testing
{
void failNextWrites (int count)
{
    writesToFail.store (count > 0 ? count : 0);
}
} // namespace testing

} // namespace presets
