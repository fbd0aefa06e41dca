// A bare virtual display has no window manager, so the window-manager atoms that JUCE looks up
// without creating them do not exist, and JUCE then sets a window property named by atom 0, which
// the X server answers with an error that ends the program. Creating those atoms before JUCE opens
// the display gives the tests what a desktop has. The connection stays open so that the server
// keeps them.

#include <initializer_list>

#include <dlfcn.h>

namespace
{
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        auto* x11 = dlopen ("libX11.so.6", RTLD_NOW);
        if (x11 == nullptr)
            return;

        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));

        if (openDisplay == nullptr || internAtom == nullptr)
            return;

        display = openDisplay (nullptr);
        if (display == nullptr)
            return;

        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                            "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                            "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG" })
            internAtom (display, name, 0);
    }

    // Kept (and so still reachable when the program ends, which the leak checker wants to see).
    void* display = nullptr;
};

const WindowManagerAtoms atoms;
} // namespace
