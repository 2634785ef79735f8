// The settings screen: game mode, resolution and full screen.
#pragma once

enum SettingsItem { ModeItem = 1, ResolutionItem = 2, FullscreenItem = 3, SettingsExitItem = 4 };

// Runs the settings screen until its Exit item; gives `menuSelection` back as it found it.
void RunSettings();

// Switches to the other resolution as the Resolution item does, with its lines on standard
// output; the caller draws the screen anew.
void SwitchResolution();
