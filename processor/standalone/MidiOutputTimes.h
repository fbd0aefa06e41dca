#pragma once

namespace tarvelo
{

// The standalone program's own MIDI output device (chosen in its audio settings) gets each block's
// messages from the framework's player. Without the device's sending thread the player sends them
// all at once, as the block comes, losing their places in the block; with it, it hands them over
// with their sample positions and the thread sends each at its time. Starts that thread for the
// device in use when it has none (a device chosen later is a new device). Does nothing outside the
// standalone program. Message thread.
void keepMidiOutputTimes();

} // namespace tarvelo
