#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Writing preset and set-list files so that a failed write never leaves a cut or empty file behind.
namespace presets
{

// Replaces the content of `file` with `size` bytes at `data`: they go into a hidden temporary file
// in the same folder first, which replaces `file` only once every byte was written and flushed.
// The temporary file's name is short (".tv" + 16 hex digits + ".tmp"), so any file name the folder
// can hold can be written. False when anything failed; `file` is then as it was and no temporary
// file is left. (File::replaceWithData does not check its write: a full disk gives an empty or cut
// file and success.)
bool replaceFileContent (const juce::File& file, const void* data, std::size_t size);

namespace testing
{
// The next `count` writes fail as on a full disk: the temporary file takes no bytes. Zero clears.
void failNextWrites (int count);
} // namespace testing

} // namespace presets
