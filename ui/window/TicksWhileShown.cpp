// The framework's X11 layer (its display connection and the Xlib functions it loads).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/window/TicksWhileShown.h"

#include <atomic>
#include <iterator>
#include <map>
#include <utility>

#if JUCE_LINUX || JUCE_BSD

#include <X11/Xproto.h>

namespace
{
// Counts the windows mapped, unmapped or exposed, as the framework's connection reads their events
// (whatever reads them: its reading of events, or a request that waits for its reply): an answer
// kept from before one of them is old. The framework does nothing with an unmapping, and with an
// exposure only repaints; Xlib's conversion of each event read is where all three pass.
std::atomic<juce::uint32> windowChanges { 0 };

using WireToEvent = Bool (*) (::Display*, XEvent*, xEvent*);
constexpr int watchedEvents[] { MapNotify, UnmapNotify, Expose };
WireToEvent conversions[LASTEvent] {};

Bool countWindowChange (::Display* display, XEvent* event, xEvent* wire)
{
    const auto type = wire->u.u.type & 0x7f;
    const auto converted = conversions[type] != nullptr ? conversions[type] (display, event, wire) : False;
    windowChanges.fetch_add (1, std::memory_order_relaxed);
    return converted;
}

// Has the display count those events, from before it is asked about a window (a display opened
// again starts without).
void countWindowChanges (::Display* display)
{
    using SetWireToEvent = WireToEvent (*) (::Display*, int, WireToEvent);
    static juce::DynamicLibrary x11 ("libX11.so.6");
    static const auto setConversion = reinterpret_cast<SetWireToEvent> (x11.getFunction ("XESetWireToEvent"));

    if (setConversion == nullptr)
        return;

    for (const auto type : watchedEvents)
        if (const auto previous = setConversion (display, type, countWindowChange); previous != countWindowChange)
            conversions[type] = previous;
}
} // namespace

#endif

TicksWhileShown::TicksWhileShown (juce::Component& c, int interval, std::function<void()> t)
    : component (c), intervalMs (interval), tick (std::move (t)), frames (c, [this] { frame(); })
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
        juce::uint32 changes;
        bool onScreen;
    };

    // By window; a window gone is forgotten once its answer is old.
    static std::map<const juce::ComponentPeer*, Look> looks;
    const auto now = juce::Time::getMillisecondCounter();
   #if JUCE_LINUX || JUCE_BSD
    const auto changes = windowChanges.load (std::memory_order_relaxed);
   #else
    const juce::uint32 changes = 0;
   #endif
    const auto fresh = [now, changes] (const Look& l)
    { return now - l.at < (juce::uint32) windowLookIntervalMs && l.changes == changes; };

    if (auto found = looks.find (&peer); found != looks.end() && fresh (found->second))
        return found->second.onScreen;

    for (auto it = looks.begin(); it != looks.end();)
        it = fresh (it->second) ? std::next (it) : looks.erase (it);

    const Look look { now, changes, windowOnScreen (peer) };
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

    countWindowChanges (display);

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
