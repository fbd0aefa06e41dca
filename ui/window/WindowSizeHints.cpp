// The framework's X11 layer (its display connection and the Xlib functions it loads), which it
// offers to code that talks to the window system itself: the hints go through the connection the
// framework writes its own with, so they arrive after them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/window/WindowSizeHints.h"

#include "platform/Log.h"

#if JUCE_LINUX || JUCE_BSD

// A connection of its own to the display that hears of every change of one window's size hints
// (the framework's connection keeps the window's events to itself).
struct WindowSizeHints::Watch
{
    Watch (::Window w, std::function<void()> changed) : window (w), onChange (std::move (changed))
    {
        display = x11->xOpenDisplay (nullptr);

        if (display == nullptr)
        {
            platform::log::warning ("\n%s window : no connection to the display to watch the window's size hints\n", "Tarvelo");
            return;
        }

        x11->xSelectInput (display, window, PropertyChangeMask);
        x11->xFlush (display);
        fd = x11->xConnectionNumber (display);
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { drain(); });
    }

    ~Watch()
    {
        if (display == nullptr)
            return;

        juce::LinuxEventLoop::unregisterFdCallback (fd);
        x11->xCloseDisplay (display);
    }

    // Reads the events that arrived, and answers a change of the hints; a read of the hints on the
    // way takes the events that came meanwhile off the connection, so they are looked at again.
    void drain()
    {
        for (;;)
        {
            bool hintsChanged = false;

            while (x11->xPending (display) > 0)
            {
                XEvent event;
                x11->xNextEvent (display, &event);
                hintsChanged = hintsChanged || (event.type == PropertyNotify && event.xproperty.atom == XA_WM_NORMAL_HINTS);
            }

            if (! hintsChanged)
                return;

            onChange();
        }
    }

    std::optional<juce::Point<int>> minimum() const
    {
        if (display == nullptr)
            return std::nullopt;

        // WM_SIZE_HINTS: flags, then x, y, width, height, then the minimum width and height.
        juce::XWindowSystemUtilities::GetXProperty hints (display, window, XA_WM_NORMAL_HINTS, 0, 18, false, XA_WM_SIZE_HINTS);

        // The read took what had arrived off the connection, which no longer says it has any.
        if (x11->xEventsQueued (display, QueuedAlready) > 0)
            juce::MessageManager::callAsync ([watch = juce::WeakReference<Watch> (const_cast<Watch*> (this))]
            {
                if (watch != nullptr)
                    watch->drain();
            });

        if (! hints.success || hints.actualFormat != 32 || hints.numItems < 7)
            return std::nullopt;

        const auto* values = reinterpret_cast<const long*> (hints.data);

        if ((values[0] & PMinSize) == 0)
            return std::nullopt;

        return juce::Point<int> ((int) values[5], (int) values[6]);
    }

    juce::X11Symbols* x11 = juce::X11Symbols::getInstance();
    ::Display* display = nullptr;
    ::Window window;
    int fd = -1;
    std::function<void()> onChange;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Watch)
};

#else

struct WindowSizeHints::Watch
{
    Watch (void*, std::function<void()>) {}
    std::optional<juce::Point<int>> minimum() const { return std::nullopt; }
    void* window = nullptr;
};

#endif

WindowSizeHints::WindowSizeHints (juce::Component& e, juce::Point<int> min) : editor (e), minimum (min)
{
    editor.addComponentListener (this);
    follow();
}

WindowSizeHints::~WindowSizeHints()
{
    editor.removeComponentListener (this);
    watch.reset();
}

juce::Point<int> WindowSizeHints::windowMinimum (const juce::Component& w, const juce::Component& e, juce::Point<int> min)
{
    return { min.x + juce::jmax (0, w.getWidth() - e.getWidth()), min.y + juce::jmax (0, w.getHeight() - e.getHeight()) };
}

juce::ResizableWindow* WindowSizeHints::ownWindow() const
{
    // A plug-in's editor lies in a window of its host, whose size is the host's business.
    auto* window = dynamic_cast<juce::ResizableWindow*> (editor.getTopLevelComponent());
    return window != nullptr && window->getPeer() != nullptr ? window : nullptr;
}

std::optional<juce::Point<int>> WindowSizeHints::minimumInHints() const
{
    return watch != nullptr ? watch->minimum() : std::nullopt;
}

void WindowSizeHints::componentParentHierarchyChanged (juce::Component&)
{
    // The editor went into another window, or its window got a new native window.
    follow();
}

void WindowSizeHints::follow()
{
    auto* window = ownWindow();
    auto* native = window != nullptr ? window->getPeer()->getNativeHandle() : nullptr;

    if (native == nullptr)
    {
        watch.reset();
        return;
    }

   #if JUCE_LINUX || JUCE_BSD
    if (watch != nullptr && watch->window == (::Window) native)
        return;

    watch = std::make_unique<Watch> ((::Window) native, [this] { hintsChanged(); });
   #endif

    write();
}

juce::Point<int> WindowSizeHints::physicalMinimum (juce::ResizableWindow& window) const
{
    const auto scale = window.getPeer()->getPlatformScaleFactor();
    return (windowMinimum (window, editor, minimum).toDouble() * scale).roundToInt();
}

void WindowSizeHints::hintsChanged()
{
    // Written by the framework (or by anyone else) without the minimum, or with another.
    if (auto* window = ownWindow(); window != nullptr && minimumInHints() != physicalMinimum (*window))
        write();
}

void WindowSizeHints::write()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* window = ownWindow();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();

    if (window == nullptr || display == nullptr)
        return;

    auto* peer = window->getPeer();
    const auto bounds = (peer->getBounds().toDouble() * peer->getPlatformScaleFactor()).toNearestInt();
    const auto min = physicalMinimum (*window);

    juce::XWindowSystemUtilities::ScopedXLock lock;

    if (auto* hints = x11->xAllocSizeHints())
    {
        // What the framework writes (where the program placed the window, and its size) and the
        // minimum.
        hints->flags = USSize | USPosition | PMinSize;
        hints->x = bounds.getX();
        hints->y = bounds.getY();
        hints->width = bounds.getWidth();
        hints->height = bounds.getHeight();
        hints->min_width = min.x;
        hints->min_height = min.y;
        x11->xSetWMNormalHints (display, (::Window) peer->getNativeHandle(), hints);
        x11->xFlush (display);
        x11->xFree (hints);
        ++writes;
    }
   #endif
}
