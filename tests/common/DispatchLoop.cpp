// The message loop that tests and benchmarks run for a while on their own thread.
//
// The plug-in is built without modal loops (it runs inside its host's event loop), so the JUCE it
// links has no MessageManager::runDispatchLoopUntil. The tests and benchmarks, which are their own
// programs, see its declaration (they are compiled with JUCE_MODAL_LOOPS_PERMITTED) and get this
// definition, the same loop as JUCE's own over the system queue's dispatch.

#include <juce_events/juce_events.h>

#if ! JUCE_MODAL_LOOPS_PERMITTED
 #error "compile with JUCE_MODAL_LOOPS_PERMITTED=1"
#endif

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);

bool MessageManager::runDispatchLoopUntil (int millisecondsToRunFor)
{
    jassert (isThisTheMessageThread()); // must only be called by the message thread

    const auto endTime = Time::currentTimeMillis() + millisecondsToRunFor;

    while (quitMessageReceived.get() == 0)
    {
        JUCE_TRY
        {
            if (! dispatchNextMessageOnSystemQueue (millisecondsToRunFor >= 0))
                Thread::sleep (1);
        }
        JUCE_CATCH_EXCEPTION

        if (millisecondsToRunFor >= 0 && Time::currentTimeMillis() >= endTime)
            break;
    }

    return quitMessageReceived.get() == 0;
}
} // namespace juce
