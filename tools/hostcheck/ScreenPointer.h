#pragma once

// A person's pointer on the X display the host runs on (DISPLAY): clicks the windows there as the
// window system delivers a person's clicks (the XTest extension), and reads what the screen shows.
// Kept apart from the host's code: Xlib's macros clash with the framework's names.

#include <cstdint>
#include <vector>

namespace screen_pointer
{
    // Whether the display and its XTest extension can be used.
    bool available();
    // Moves the pointer to (x, y) on the screen and clicks the first button there.
    bool click (int x, int y);
    // What the screen shows in the area w x h at (x, y), pixel by pixel (0xRRGGBB); empty when it
    // cannot be read.
    std::vector<std::uint32_t> grab (int x, int y, int w, int h);
}
