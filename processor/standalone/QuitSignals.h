#pragma once

namespace tarvelo
{

// The standalone program ends on SIGTERM (logout, `kill`, systemd), SIGHUP (its terminal closed)
// and SIGINT (Ctrl+C) alike: the notes on its MIDI output device are ended, the message loop stops,
// the program shuts down in order and every note it started is ended. The handler only writes a
// byte into a pipe; the message thread reads it, ends the device's notes, gives the three signals
// their default action back (a second one during a shutdown that hangs ends the program at once)
// and quits as on a desktop's request to quit, saving the plug-in state as closing the window does.
// Does nothing outside a standalone application; once per process. Message thread.
void quitOnTerminationSignals();

} // namespace tarvelo
