// The settings screen: game mode, resolution and full screen.
#pragma once

enum SettingsItem { ModeItem = 1, ResolutionItem = 2, FullscreenItem = 3, SettingsExitItem = 4 };

// Runs the settings screen until its Exit item; gives `menuSelection` back as it found it.
void RunSettings();
