// The framework's X11 layer (its display connection and the Xlib functions it loads).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/window/TicksWhileShown.h"

#include <iterator>
#include <map>
#include <utility>

TicksWhileShown::TicksWhileShown (juce::Component& c, int interval, std::function<void()> t)
    : component (c), intervalMs (interval), tick (std::move (t)), frames (&c, [this] { frame(); })
{
    component.addComponentListener (this);
    look();
}

TicksWhileShown::~TicksWhileShown()
{
    component.removeComponentListener (this);
}

void TicksWhileShown::look()
{
    auto visible = [] (const juce::Component* c)
    {
        for (; c != nullptr; c = c->getParentComponent())
            if (! c->isVisible())
                return false;

        return true;
    };

    auto* peer = component.getPeer();
    showing = peer != nullptr && visible (&component) && windowLooksOnScreen (*peer);

    if (! showing)
        nextTickMs = -1.0;
}

bool TicksWhileShown::windowLooksOnScreen (juce::ComponentPeer& peer)
{
    struct Look
    {
        juce::uint32 at;
        bool onScreen;
    };

    // By window; a window gone is forgotten once its answer is old.
    static std::map<const juce::ComponentPeer*, Look> looks;
    const auto now = juce::Time::getMillisecondCounter();
    const auto fresh = [now] (const Look& l) { return now - l.at < (juce::uint32) windowLookIntervalMs; };

    if (auto found = looks.find (&peer); found != looks.end() && fresh (found->second))
        return found->second.onScreen;

    for (auto it = looks.begin(); it != looks.end();)
        it = fresh (it->second) ? std::next (it) : looks.erase (it);

    const Look look { now, windowOnScreen (peer) };
    looks[&peer] = look;
    return look.onScreen;
}

void TicksWhileShown::frame()
{
    look();

    if (! showing)
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (nextTickMs < 0.0)
        nextTickMs = now;

    for (int n = 0; n < maxTicksPerFrame && now >= nextTickMs; ++n)
    {
        nextTickMs += intervalMs;
        tick();
    }

    if (now >= nextTickMs)
        nextTickMs = now + intervalMs;
}

#if JUCE_LINUX || JUCE_BSD

bool TicksWhileShown::windowOnScreen (juce::ComponentPeer& peer)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return ! peer.isMinimised();

    // A window is viewable when it and every window it is in are mapped: a minimised top-level
    // window is unmapped by the window manager, and an editor in a host's window that is
    // minimised or hidden is in an unmapped one.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};
    return juce::X11Symbols::getInstance()->xGetWindowAttributes (display, (::Window) peer.getNativeHandle(), &attributes) != 0
           && attributes.map_state == IsViewable;
}

#else

bool TicksWhileShown::windowOnScreen (juce::ComponentPeer& peer)
{
    return ! peer.isMinimised();
}

#endif
