#pragma once

// What ends each idle call of a host that runs the plug-in's message thread only inside those calls
// (an LV2 host, through the editor's idle interface), after the framework has dispatched what
// waited (the input, the messages, its timers): the frame of every window (WindowFrames), the
// events left waiting in the display connection's queue read, and every window's part that needs
// it painted and sent to the window system. So what the input the call read changes, and what the
// ticks change, is on screen when the call returns; the framework would paint it only at the frame
// of a later call, and send it with one later still. Message thread.
namespace HostIdle
{
void endOfIdleCall();
}
