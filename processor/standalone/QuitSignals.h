#pragma once

namespace tarvelo
{

// The standalone program ends on SIGTERM (logout, `kill`, systemd) and SIGHUP (its terminal closed)
// the way it ends on SIGINT: the message loop stops, the program shuts down in order and every note
// it started is ended. The handler only writes a byte into a pipe; the message thread reads it and
// quits. Does nothing outside a standalone application; once per process. Message thread.
void quitOnTerminationSignals();

} // namespace tarvelo
