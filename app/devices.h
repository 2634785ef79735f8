// The sound device and the joystick, opened once the title is on the screen.
#pragma once

// Starts SDL's audio and joystick systems, loads SDL_mixer, opens the sound device (22050 Hz,
// signed 16-bit little-endian samples, stereo) and the first joystick. Any of them may be
// missing: the game then plays on without it, and a line on standard error tells why there is
// no sound. Call once, after SDL's video system has started.
void OpenSoundAndJoystick();
