#include "ScreenPointer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace screen_pointer
{
namespace
{
    // One connection for the program's life: the server keeps what a client did only while it is
    // connected, and a click must reach the server before the host's next look at its events.
    Display* display()
    {
        static Display* const connection = XOpenDisplay (nullptr);
        return connection;
    }
}

bool available()
{
    int event = 0, error = 0, major = 0, minor = 0;
    return display() != nullptr && XTestQueryExtension (display(), &event, &error, &major, &minor) != 0;
}

bool click (int x, int y)
{
    if (! available())
        return false;

    auto* d = display();
    XTestFakeMotionEvent (d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent (d, 1, True, CurrentTime);
    XTestFakeButtonEvent (d, 1, False, CurrentTime);
    XSync (d, False);
    return true;
}

std::vector<std::uint32_t> grab (int x, int y, int w, int h)
{
    std::vector<std::uint32_t> pixels;
    auto* d = display();

    if (d == nullptr || w <= 0 || h <= 0)
        return pixels;

    XImage* image = XGetImage (d, DefaultRootWindow (d), x, y, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap);

    if (image == nullptr)
        return pixels;

    pixels.reserve ((std::size_t) (w * h));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            pixels.push_back ((std::uint32_t) XGetPixel (image, i, j) & 0xffffffu);

    XDestroyImage (image);
    return pixels;
}
} // namespace screen_pointer
