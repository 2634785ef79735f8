// The keyboard readers: the title's wait for Return, the game commands and the menu keys.
//
// Each reader takes every event waiting in the queue and lets the last key press of the batch
// decide: it returns only when the queue is empty and that last key press was one it knows.
// Other events (releases, mouse, joystick, the window's close request) are dropped, so the
// game ends only through the game menu. While nothing has been decided the reader waits for
// the next event instead of polling in a busy loop.
//
// The one kind of event that is answered is the window's request to be shown again: after
// another window uncovered it, or after it changed size (a full-screen or resolution switch
// that the window manager carried out after the game had drawn), the window holds no picture
// or a picture made for its old size. The screen still holds the last picture drawn, so the
// reader presents the whole of it once when the batch has been read, however many such
// requests it held. A change of size is also a reason for a menu to draw itself again: full
// screen, which the settings screen shows, may have been entered or left without the game
// asking for it.
//
// The resolution may also change while a reader waits (in a browser, the page's layout links
// switch it as the settings screen does): the new screen holds nothing yet, and the reader
// that finds the other layout after a change of size draws what it shows again, the title or
// the whole board; a menu draws itself again anyway.
#include "view/keyboard.h"

#include <SDL.h>

#include "app/display_profile.h"
#include "app/platform.h"
#include "app/settings.h"
#include "app/speech.h"
#include "view/board_view.h"
#include "view/describer.h"
#include "view/pictures.h"

// Whether the window asks to be shown again: part of it was uncovered, or it changed size.
static bool AsksToBeShown(const SDL_Event& event) {
    return event.type == SDL_VIDEOEXPOSE || event.type == SDL_VIDEORESIZE;
}

// Set when such a request was taken from the queue and the screen has not been presented
// since.
static bool showAgain = false;

// Presents the screen as it is if the window asked for it.
static void AnswerShowRequests() {
    if (showAgain) {
        showAgain = false;
        NoteWholeScreen();
        PresentScreen();
    }
}

// The keys that only speak, in every reader: W says where the player is, M where the chosen
// piece can go. Plain letters, which screen readers pass to a game in their focus mode and
// browsers leave to the page; the game's other keys are none of them. Whether `event` was one,
// said.
static bool SpokeForKey(const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN) {
        return false;
    }
    if (event.key.keysym.sym == SDLK_w) {
        DescribeWhere();
    } else if (event.key.keysym.sym == SDLK_m) {
        DescribeTargets();
    } else {
        return false;
    }
    SpeakScreen();
    return true;
}

// The window got the keyboard back after it had lost it (the player switched to another
// window and back): the screen is said again, so that the player knows where they are. The
// keyboard that the window gets when it opens says nothing more than the screen's words.
static bool keyboardLost = false;
static void SpeakOnFocus(const SDL_Event& event) {
    if (event.type != SDL_ACTIVEEVENT || (event.active.state & SDL_APPINPUTFOCUS) == 0) {
        return;
    }
    if (event.active.gain == 0) {
        keyboardLost = true;
    } else if (keyboardLost) {
        keyboardLost = false;
        DescribeWhere();
        SpeakScreen();
    }
}

// Takes the next event that is not a request to be shown again, or is a change of size.
// When the queue is empty it answers the requests of the batch just read, then returns 0 if
// the reader is done, and otherwise waits until an event arrives.
static int NextEvent(SDL_Event* event, bool done) {
    for (;;) {
        while (SDL_PollEvent(event)) {
            SpeakOnFocus(*event);
            if (SpokeForKey(*event)) {
                continue;
            }
            if (!AsksToBeShown(*event)) {
                return 1;
            }
            showAgain = true;
            if (event->type == SDL_VIDEORESIZE) {
                return 1;
            }
        }
        AnswerShowRequests();
        if (done) {
            return 0;
        }
        AwaitEvent();
    }
}

static bool IsKeyPress(const SDL_Event& event) {
    return event.type == SDL_KEYDOWN;
}

// Whether the layout is no longer the one of `width`, the layout the reader's screen was drawn
// in; `width` becomes the layout's.
static bool LayoutChanged(int* width) {
    if (*width == profile.screenWidth) {
        return false;
    }
    *width = profile.screenWidth;
    return true;
}

// Each reader first hands the screen's words to the player's reader: the screen is complete
// when the game waits for a key.
void WaitForReturn() {
    SpeakScreen();
    bool seen = false;
    int width = profile.screenWidth;
    SDL_Event event;
    while (NextEvent(&event, seen)) {
        if (LayoutChanged(&width)) {
            // Presented with the batch's requests to be shown.
            ShowPicture(TitlePicture);
        }
        if (IsKeyPress(event)) {
            seen = event.key.keysym.sym == SDLK_RETURN;
        }
    }
}

// The letter of a command key; 0 for a key that is no command.
static char CommandOf(SDLKey key) {
    switch (key) {
    case SDLK_UP:
        return CursorUp;
    case SDLK_DOWN:
        return CursorDown;
    case SDLK_RIGHT:
        return CursorRight;
    case SDLK_LEFT:
        return CursorLeft;
    case SDLK_SPACE:
        return ChooseUnit;
    case SDLK_RETURN:
        return MoveUnit;
    case SDLK_n:
        return EndTurn;
    case SDLK_ESCAPE:
        return OpenMenu;
    default:
        return 0;
    }
}

void ReadCommand(char* out) {
    SpeakScreen();
    bool found = false;
    int width = profile.screenWidth;
    SDL_Event event;
    while (NextEvent(&event, found)) {
        if (LayoutChanged(&width)) {
            RedrawBoard();
            showAgain = false;
        }
        if (!IsKeyPress(event)) {
            continue;
        }
        char letter = CommandOf(event.key.keysym.sym);
        if (letter != 0) {
            *out = letter;
        }
        found = letter != 0;
    }
}

// Return and Space act at once and leave later events for the next read. A change of the
// window's size ends the read like a move, so that the menu draws itself again.
int ReadMenuKey() {
    SpeakScreen();
    bool moved = false;
    SDL_Event event;
    while (NextEvent(&event, moved)) {
        if (event.type == SDL_VIDEORESIZE) {
            moved = true;
            continue;
        }
        if (!IsKeyPress(event)) {
            continue;
        }
        switch (event.key.keysym.sym) {
        case SDLK_RETURN:
        case SDLK_SPACE:
            AnswerShowRequests();
            return 1;
        case SDLK_UP:
            --settings.menuSelection;
            moved = true;
            break;
        case SDLK_DOWN:
            ++settings.menuSelection;
            moved = true;
            break;
        case SDLK_ESCAPE:
            // No way out of a menu, but the words say where the player is and the way back.
            DescribeWhere();
            SpeakScreen();
            moved = false;
            break;
        default:
            moved = false;
            break;
        }
    }
    return 0;
}
