// What differs between the desktop game and the same game in a browser tab.
#pragma once

#include <SDL.h>

// Starts SDL's video system on a display the player can see, or ends the game with status 1
// and a message saying why there is none.
void StartVideoSystem();

// SDL_mixer's Mix_OpenAudio, or null with the reason in `why` when SDL_mixer cannot be had.
// `library` is the file that holds it where it is loaded at run time.
using OpenAudioFunction = int (*)(int frequency, Uint16 format, int channels, int chunkSize);
OpenAudioFunction FindOpenAudio(const char* library, const char** why);

// Decodes a PNG picture file; null when the file is missing or no PNG.
SDL_Surface* ReadPngFile(const char* name);

// Sends areas of the screen to the window, so that the window shows them at once.
void ShowScreenAreas(SDL_Surface* screen, SDL_Rect* areas, int count);

// Sleeps until an event may have arrived in SDL's queue.
void AwaitEvent();

// Whether the game's picture fills the screen now, given the game's own setting: the game
// switches full screen itself, and the browser can also leave it by itself (Escape).
int ShowsFullScreen(int setting);
