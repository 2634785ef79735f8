// The screen in words for a player who cannot see it, handed to whoever reads them out.
#pragma once

// Hands the words that the describer gathered to the player's reader: on the desktop the
// system's speech service, when the player asked for speech (TOVRIK_SPEECH=1) or the
// desktop's screen reader is on; in the page its live region, and the board to its table for
// screen readers. Never waits for the reader.
void SpeakScreen();
