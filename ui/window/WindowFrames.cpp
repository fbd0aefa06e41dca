#include "ui/window/WindowFrames.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace
{
// Set on the host's thread that makes the editors, which is then the message thread.
std::atomic<bool> hostIdleFrames { false };

// The frames the host's idle calls run, in the order they were made.
std::vector<WindowFrames*>& hostIdleAttachments()
{
    static std::vector<WindowFrames*> attachments;
    return attachments;
}
} // namespace

WindowFrames::WindowFrames (juce::Component& c, std::function<void()> f) : component (c), onFrame (std::move (f))
{
    if (hostIdleFrames.load (std::memory_order_relaxed))
        hostIdleAttachments().push_back (this);
    else
        vBlank = std::make_unique<juce::VBlankAttachment> (&component, onFrame);
}

WindowFrames::~WindowFrames()
{
    auto& attachments = hostIdleAttachments();
    attachments.erase (std::remove (attachments.begin(), attachments.end(), this), attachments.end());
}

void WindowFrames::comeWithHostIdle()
{
    hostIdleFrames.store (true, std::memory_order_relaxed);
}

void WindowFrames::runHostIdleFrame()
{
    // A frame may take a component down, and its frames with it: each runs only while it is still
    // there. A component in no window has no frames.
    const auto now = hostIdleAttachments();

    for (auto* frames : now)
    {
        const auto& attachments = hostIdleAttachments();

        if (std::find (attachments.begin(), attachments.end(), frames) != attachments.end()
            && frames->component.getPeer() != nullptr)
            frames->onFrame();
    }
}
