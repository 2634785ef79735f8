"""What one row of a scenario table can expect of the game after its keys.

Each check is called with the scenario and the game. Checks that read the window retry for a
few seconds before they fail, so a slow machine only makes the suite slower; a failed screen
check leaves the window's picture and the reference beside each other in the build folder.
"""

import time

from window_harness import (EMULATOR, FAILURES, SDL_LIBRARY, SLOWED, TOLERANCE, Picture,
                            centred_on_black, largest_difference, layouts, reference)

# How long a check waits for the window, standard output or the process to come right; an
# emulated game takes seconds to start and to draw where a native one takes a fraction.
PATIENCE = 15.0 if EMULATOR else 5.0

# Board rows, top (row 1) to bottom (row 8), one character a column from the left: "." an
# empty square, "w" and "W" a White man and king, "b" and "B" a Black man and king.
PIECES = {".": "black.png", "w": "unit_1.png", "W": "unit_2.png", "b": "unit_3.png",
          "B": "unit_4.png"}
CODES = {".": "0", "w": "1", "W": "2", "b": "3", "B": "4"}
MARKERS = {"cursor": "cursor.png", "chosen": "unit.png", "from": "move_from.png",
           "to": "move_to.png"}

START = [".w.w.w.w",
         "w.w.w.w.",
         ".w.w.w.w",
         "........",
         "........",
         "b.b.b.b.",
         ".b.b.b.b",
         "b.b.b.b."]


def moved(rows, *changes):
    """`rows` with each (column, row, piece) of `changes` put on the board."""
    grid = [list(row) for row in rows]
    for column, row, piece in changes:
        grid[row - 1][column - 1] = piece
    return ["".join(row) for row in grid]


def saved_game(rows, turn=1, white=8, black=8, last=(0, 0), moved_flag=0, captured=0):
    """The bytes of a saved game holding this position."""
    board = "".join("".join(CODES[piece] for piece in row) + "\n" for row in rows)
    return (board + f"{turn}{white}{black}{last[0]}{last[1]}{moved_flag}{captured}").encode()


def _wait_until(attempt, patience=PATIENCE):
    """Calls `attempt` until it returns None (success) or time runs out; returns the last
    complaint."""
    deadline = time.monotonic() + patience
    while True:
        complaint = attempt()
        if complaint is None or time.monotonic() > deadline:
            return complaint
        time.sleep(0.1)


def _wait_until_soon(attempt, patience=PATIENCE):
    """_wait_until, looking again every 10 ms."""
    deadline = time.monotonic() + patience
    while True:
        complaint = attempt()
        if complaint is None or time.monotonic() > deadline:
            return complaint
        time.sleep(0.01)


def _keep_failure(test, name, shown, expected):
    FAILURES.mkdir(parents=True, exist_ok=True)
    stem = FAILURES / f"{test.id().split('.', 1)[-1]}-{name}"
    if shown is not None:
        stem.with_name(stem.name + "-shown.png").write_bytes(shown.png())
    if expected is not None:
        stem.with_name(stem.name + "-expected.png").write_bytes(expected.png())
    return stem


class ScreenCheck:
    """A region of the window compared with a reference drawn from the game's pictures."""

    def region(self, layout):
        """(x, y, width, height) of the window that the check looks at."""
        return (0, 0, layout["screenWidth"], layout["screenHeight"])

    def items(self, layout):
        """What the region should show: ("picture" or "text", value, x, y) in region
        coordinates, drawn in order."""
        raise NotImplementedError

    def explain(self, layout, shown, expected):
        return f"largest channel difference {largest_difference(shown, expected)}"

    def __call__(self, test, game):
        layout = layouts()[game.layout]
        x, y, width, height = self.region(layout)
        expected = reference(layout, width, height, self.items(layout))
        last = {}

        def attempt():
            shot = game.screenshot()
            last["shot"] = shot
            if shot is None:
                return f"no window; the game {game.describe_exit()}"
            if shot.size != game.layout:
                return f"the window is {shot.width}x{shot.height}, not {game.layout[0]}x" \
                       f"{game.layout[1]}"
            shown = shot.crop(x, y, width, height)
            last["shown"] = shown
            if largest_difference(shown, expected) <= TOLERANCE:
                return None
            return self.explain(layout, shown, expected)

        complaint = _wait_until(attempt)
        if complaint is not None:
            kept = _keep_failure(test, type(self).__name__, last.get("shot"), expected)
            test.fail(f"{self!r}: {complaint} (pictures: {kept}-*.png)")


class Title(ScreenCheck):
    def items(self, layout):
        return [("picture", "title.png", 0, 0)]

    def __repr__(self):
        return "the title"


class Menu(ScreenCheck):
    """The game menu with its arrow on `selection` (1 Return to Game ... 6 Exit Game)."""

    def __init__(self, selection):
        self.selection = selection

    def items(self, layout):
        return [("picture", "menu.png", 0, 0),
                ("picture", "arrow.png", *layout["menuArrowPos"][self.selection])]

    def __repr__(self):
        return f"the game menu with its arrow on item {self.selection}"


class Settings(ScreenCheck):
    """The settings screen with its arrow on `selection` (1 Mode ... 4 Exit) and the values
    of the game mode (1 or 2 players) and full screen; the resolution value is the layout's."""

    def __init__(self, selection, players=1, fullscreen=False):
        self.selection, self.players, self.fullscreen = selection, players, fullscreen

    def items(self, layout):
        labels = ["mode.png", "resolution.png", "fullscreen.png", "exit.png"]
        values = ["singleplayer.png" if self.players == 1 else "multiplayer.png",
                  f"{layout['screenWidth']}x{layout['screenHeight']}.png",
                  "on.png" if self.fullscreen else "off.png"]
        return ([("picture", "config.png", 0, 0)] +
                [("picture", name, *layout["settingsLabelPos"][i + 1])
                 for i, name in enumerate(labels)] +
                [("picture", "arrow.png", *layout["settingsArrowPos"][self.selection])] +
                [("picture", name, *layout["settingsValuePos"][i + 1])
                 for i, name in enumerate(values)])

    def __repr__(self):
        return (f"the settings screen with its arrow on item {self.selection}, "
                f"{self.players} player(s), full screen {'on' if self.fullscreen else 'off'}")


class Board(ScreenCheck):
    """The 64 squares: each square's picture for what stands on it (light squares
    white.png), with markers drawn over some squares in the order given, e.g.
    marks={(2, 3): "cursor chosen"}: the cursor frame, then the chosen piece's marker."""

    def __init__(self, rows, marks=None, top_rows=8):
        """With `top_rows` below 8, only that many rows from the top are looked at."""
        assert len(rows) == 8 and all(len(row) == 8 for row in rows)
        self.rows, self.marks, self.top_rows = rows, marks or {}, top_rows

    def region(self, layout):
        size = layout["squareSize"]
        return (layout["boardLeft"], layout["boardTop"], 8 * size, self.top_rows * size)

    def square_items(self, column, row, size):
        piece = self.rows[row - 1][column - 1]
        dark = (column + row) % 2 == 1
        assert dark or piece == ".", f"a piece on the light square ({column}, {row})"
        at = ((column - 1) * size, (row - 1) * size)
        items = [("picture", PIECES[piece] if dark else "white.png", *at)]
        for marker in self.marks.get((column, row), "").split():
            items.append(("picture", MARKERS[marker], *at))
        return items

    def items(self, layout):
        size = layout["squareSize"]
        return [item for row in range(1, self.top_rows + 1) for column in range(1, 9)
                for item in self.square_items(column, row, size)]

    def explain(self, layout, shown, expected):
        size = layout["squareSize"]
        wrong = []
        for row in range(1, self.top_rows + 1):
            for column in range(1, 9):
                area = ((column - 1) * size, (row - 1) * size, size, size)
                difference = largest_difference(shown.crop(*area), expected.crop(*area))
                if difference > TOLERANCE:
                    names = " + ".join(item[1] for item in self.square_items(column, row, size))
                    wrong.append(f"({column}, {row}) is not {names} (difference {difference})")
        return "; ".join(wrong[:6]) + (f"; and {len(wrong) - 6} more" if len(wrong) > 6 else "")

    def __repr__(self):
        rows = "/".join(self.rows[:self.top_rows])
        return f"the board {rows}{'' if self.top_rows == 8 else '/...'} with markers {self.marks}"


class Status(ScreenCheck):
    """The status line showing `message`."""

    def __init__(self, message):
        self.message = message

    def region(self, layout):
        return (layout["statusLeft"], layout["statusTop"], layout["statusWidth"],
                layout["statusHeight"])

    def items(self, layout):
        return [("picture", "delete_text.png", 0, 0), ("text", self.message, 0, 0)]

    def __repr__(self):
        return f"the status line {self.message!r}"


class Window:
    """The window's inside is `width` x `height`; the screen checks that follow expect that
    layout."""

    def __init__(self, width, height):
        self.size = (width, height)

    def __call__(self, test, game):
        def attempt():
            shot = game.screenshot()
            if shot is None:
                return f"no window; the game {game.describe_exit()}"
            return None if shot.size == self.size else f"it is {shot.width}x{shot.height}"

        complaint = _wait_until(attempt)
        if complaint is not None:
            test.fail(f"{self!r}: {complaint}")
        if self.size in layouts():
            game.layout = self.size

    def __repr__(self):
        return f"a {self.size[0]}x{self.size[1]} window"


class FullScreen:
    """The game covers the whole screen and shows what `check` expects of the layout.

    On sdl12-compat the window covers the screen, the layout scaled up to it with its
    proportions kept. Compared pixel for pixel where the screen is an odd whole multiple of
    the layout (the desktop's 1600x1200 is five times 320x240), since then the middle of each
    scaled pixel is the picture's own colour whatever filter scales it. At other scales (twice
    800x600) a smoothing filter blends the middle of a scaled pixel with the next pixel, so
    there each pixel may also show a colour between its own and its neighbours'.

    Classic SDL 1.2.15 shows full screen as that library always has: it switches the display
    to the video mode nearest the layout where the X server offers one, and puts the layout
    unscaled in the middle of a black window over the whole screen (on this desktop, whose X
    server offers no other mode, a black border all round)."""

    def __init__(self, check):
        self.check = check

    def __call__(self, test, game):
        layout = layouts()[game.layout]
        width, height = game.layout
        expected = reference(layout, width, height, self.check.items(layout))
        last = {}
        if SDL_LIBRARY == "classic-sdl":
            expected = centred_on_black(expected, game.desktop.screen_size)
            attempt = self.centred(game, expected, last)
        else:
            attempt = self.scaled(game, expected, last)
        complaint = _wait_until(attempt)
        if complaint is not None:
            kept = _keep_failure(test, "FullScreen", last.get("shown"), expected)
            test.fail(f"{self!r}: {complaint} (pictures: {kept}-*.png)")

    @staticmethod
    def scaled(game, expected, last):
        """One look at the window, scaled to the screen; None when it shows `expected`."""
        screen = game.desktop.screen_size
        width, height = expected.size

        def attempt():
            shot = game.screenshot()
            if shot is None:
                return f"no window; the game {game.describe_exit()}"
            if shot.size != screen:
                return f"the window is {shot.width}x{shot.height}, not the whole screen"
            last["shown"] = unscaled(shot, expected.size)
            scale = min(shot.width / width, shot.height / height)
            if scale == int(scale) and int(scale) % 2 == 1:
                difference = largest_difference(last["shown"], expected)
                return None if difference <= TOLERANCE else \
                    f"largest channel difference {difference}"
            wrong = unexplained_pixel(last["shown"], expected)
            return None if wrong is None else \
                f"pixel {wrong} is {last['shown'].pixel(*wrong)}, not {expected.pixel(*wrong)} " \
                f"nor a blend with its neighbours"
        return attempt

    @staticmethod
    def centred(game, expected, last):
        """One look at the whole screen; None when it shows `expected`, the layout in the
        middle of black."""
        def attempt():
            if game.process.poll() is not None:
                return f"the game {game.describe_exit()}"
            shot = game.desktop.screenshot()
            last["shown"] = shot
            if shot is None or shot.size != expected.size:
                return "no picture of the screen"
            difference = largest_difference(shot, expected)
            return None if difference <= TOLERANCE else \
                f"the screen is not the layout in the middle of black (largest channel " \
                f"difference {difference})"
        return attempt

    def __repr__(self):
        return f"full screen showing {self.check!r}"


def unexplained_pixel(shown, expected):
    """The first (x, y) at which `shown` has a colour that is neither the one of `expected`
    there nor, channel by channel, between the colours of that pixel's neighbours in
    `expected` (within the tolerance); None when there is none."""
    for i in range(0, len(shown.rgb), 3):
        if all(abs(shown.rgb[i + c] - expected.rgb[i + c]) <= TOLERANCE for c in range(3)):
            continue
        x, y = (i // 3) % shown.width, (i // 3) // shown.width
        around = [expected.pixel(nx, ny)
                  for ny in range(max(0, y - 1), min(shown.height, y + 2))
                  for nx in range(max(0, x - 1), min(shown.width, x + 2))]
        for c in range(3):
            low, high = min(p[c] for p in around), max(p[c] for p in around)
            if not low - TOLERANCE <= shown.rgb[i + c] <= high + TOLERANCE:
                return (x, y)
    return None


def unscaled(shot, size):
    """The picture of `size` that a full-screen window shows scaled up and centred: one pixel
    taken from the middle of each scaled pixel."""
    width, height = size
    scale = min(shot.width / width, shot.height / height)
    left = (shot.width - width * scale) / 2
    top = (shot.height - height * scale) / 2
    out = bytearray()
    for y in range(height):
        sy = min(shot.height - 1, int(top + (y + 0.5) * scale))
        if scale == int(scale) and left == int(left):
            # The middles of the scaled pixels of a row lie `scale` pixels apart: sliced.
            first = int(left + 0.5 * scale)
            row = shot.rgb[(sy * shot.width + first) * 3:(sy + 1) * shot.width * 3]
            line = bytearray(width * 3)
            for channel in range(3):
                line[channel::3] = row[channel::3 * int(scale)][:width]
            out += line
            continue
        for x in range(width):
            sx = min(shot.width - 1, int(left + (x + 0.5) * scale))
            out += bytes(shot.pixel(sx, sy))
    return Picture(width, height, out)


class Printed:
    """These lines, and no others, were written to standard output since the last check of
    standard output. A row without a Printed check expects nothing new."""

    def __init__(self, *lines):
        self.lines = list(lines)

    def __call__(self, test, game):
        last = {}

        def attempt():
            lines = game.output().splitlines(keepends=True)
            new = lines[game.lines_seen:]
            last["new"] = new
            wanted = [line + "\n" for line in self.lines]
            return None if new == wanted else f"printed {''.join(new)!r}"

        complaint = _wait_until(attempt, patience=PATIENCE if self.lines else 0.0)
        if complaint is not None:
            test.fail(f"{self!r}: {complaint}")
        game.lines_seen += len(last["new"])

    def __repr__(self):
        return f"standard output {self.lines}" if self.lines else "nothing new on standard output"


class Saved:
    """The start directory's tovrik.sav holds exactly these bytes."""

    def __init__(self, data):
        self.data = data

    def __call__(self, test, game):
        complaint = _wait_until(
            lambda: None if game.saved_game() == self.data else f"it holds {game.saved_game()!r}")
        if complaint is not None:
            test.fail(f"tovrik.sav should hold {self.data!r}: {complaint}")


class Exits:
    """The game ends with `status` and its window is gone."""

    def __init__(self, status):
        self.status = status

    def __call__(self, test, game):
        status = game.wait_exit(timeout=PATIENCE * 2)
        test.assertEqual(status, self.status,
                         f"exit status; the game {game.describe_exit()}")
        test.assertIsNone(game.window(), "the window is still there after the game ended")


class IdleBelow:
    """While waiting for a key, the game uses less than `share` of one core over `seconds`,
    and (with `wakeups`) all its threads together wake fewer than that many times a
    second."""

    def __init__(self, share, seconds=3.0, wakeups=None):
        self.share, self.seconds, self.wakeups = share, seconds, wakeups

    def __call__(self, test, game):
        game.settle()
        used, woken = game.idle_figures(self.seconds)
        # A game that ended while it was measured would show no use at all.
        test.assertIsNone(game.process.poll(), "the game ended while it waited for a key")
        # A game built with the sanitizers pays their bookkeeping at every wake-up, and one
        # under an emulator its translation; a few times the share still tells waiting from
        # spinning.
        share = self.share * SLOWED
        test.assertLess(used, share,
                        f"waiting for a key the game used {used:.2%} of a core over "
                        f"{self.seconds:g} s")
        if self.wakeups is not None:
            test.assertLess(woken, self.wakeups,
                            f"waiting for a key the game's threads woke {woken:.1f} times a "
                            f"second over {self.seconds:g} s")


class CoveredAndUncovered:
    """Another program's window (xlogo) is put over the whole of the game's window and taken
    away again, and no key is pressed: the window shows again, pixel for pixel, the picture
    it showed before (which the checks before this one have looked at)."""

    def __call__(self, test, game):
        game.settle()
        before = game.screenshot()
        where = game.geometry()
        if before is None or where is None:
            test.fail(f"no window to cover; the game {game.describe_exit()}")
        x, y, width, height = where
        with game.desktop.covered(*where) as cover:
            left, top, cover_width, cover_height = cover
            if not (left <= x and top <= y and left + cover_width >= x + width
                    and top + cover_height >= y + height):
                test.fail(f"the other window {cover} does not cover the game's window {where}")
            game.settle()
        game.settle()
        last = {}

        def attempt():
            shot = game.screenshot()
            last["shot"] = shot
            if shot is None:
                return f"no window; the game {game.describe_exit()}"
            difference = largest_difference(shot, before)
            return None if difference <= TOLERANCE else \
                f"largest channel difference {difference} from the picture before"

        complaint = _wait_until(attempt)
        if complaint is not None:
            kept = _keep_failure(test, "CoveredAndUncovered", last.get("shot"), before)
            test.fail(f"{self!r}: {complaint} (pictures: {kept}-*.png)")

    def __repr__(self):
        return "the same picture after another window covered the game's and went away"


class PressedWhileBusy:
    """Presses `first`, waits until the window shows what the screen check `busy` expects (the
    game busy with what `first` began, the computer thinking), then presses `keys` one after
    another without waiting for the game, 30 ms apart as quick fingers press them. (A key
    released and pressed again in the same millisecond is taken for the keyboard's own repeat
    by SDL, which drops it: the same key twice in a row needs the pause.)

    Called, it returns True when the window still shows `busy` after the last key, so that
    every key came while the game was busy, and False when it does not (a busy machine may let
    the game finish sooner); then it waits until the game has dealt with the keys."""

    def __init__(self, first, busy, keys):
        self.first, self.busy, self.keys = first, busy, keys

    def __call__(self, test, game):
        layout = layouts()[game.layout]
        x, y, width, height = self.busy.region(layout)
        expected = reference(layout, width, height, self.busy.items(layout))
        game.desktop.press_key(self.first)

        def attempt():
            shot = game.screenshot()
            if shot is not None and \
                    largest_difference(shot.crop(x, y, width, height), expected) <= TOLERANCE:
                return None
            return f"the window does not show {self.busy!r}"

        complaint = _wait_until_soon(attempt)
        if complaint is not None:
            test.fail(f"{self!r}: {complaint}")
        for key in self.keys.split():
            game.desktop.press_key(key)
            time.sleep(0.03)
        still_busy = attempt() is None
        game.settle()
        return still_busy

    def __repr__(self):
        return f"keys {self.keys!r} pressed while the game is busy after {self.first!r}"


class UncoveredWhileBusy:
    """Presses `keys` without waiting for the game and waits until the window shows what each
    of the screen `checks` expects (the game busy with what the keys began, the computer
    thinking); then puts another window over the whole of the game's for a moment and takes it
    away, and waits until the window shows all of it again, in one picture. The references are
    drawn before the keys are pressed, so that nothing but the game's answer takes time.

    Called, it returns True when the window showed the picture again while the game was still
    busy, and False when the window showed what the screen check `done` expects (the game no
    longer busy) before that could be seen, which on a busy machine may happen to a game that
    does answer; it fails when neither comes within `seconds`."""

    def __init__(self, keys, *checks, done, seconds=2.0):
        self.keys, self.checks, self.done = keys, checks, done
        self.seconds = seconds * SLOWED

    def __call__(self, test, game):
        layout = layouts()[game.layout]
        expected, finished = [], []
        for check, into in [(check, expected) for check in self.checks] + [(self.done, finished)]:
            x, y, width, height = check.region(layout)
            into.append((check, (x, y, width, height),
                         reference(layout, width, height, check.items(layout))))
        last = {}

        def look():
            """True: busy and shown; False: no longer busy; None: neither yet."""
            shot = last["shot"] = game.screenshot()
            if shot is None:
                return None

            def shows(pictures):
                return all(largest_difference(shot.crop(*area), picture) <= TOLERANCE
                           for _, area, picture in pictures)
            return True if shows(expected) else False if shows(finished) else None

        def wait():
            deadline = time.monotonic() + self.seconds
            while True:
                seen = look()
                if seen is not None:
                    return seen
                if time.monotonic() > deadline:
                    kept = _keep_failure(test, "UncoveredWhileBusy", last.get("shot"), None)
                    test.fail(f"{self!r}: the window shows neither {list(self.checks)!r} nor "
                              f"{self.done!r} (picture: {kept}-*.png)")
                time.sleep(0.01)

        for key in self.keys.split():
            game.desktop.press_key(key)
        if not wait():
            return False
        where = game.geometry()
        if where is None:
            test.fail(f"no window to cover; the game {game.describe_exit()}")
        game.desktop.flash_cover(*where)
        return wait()

    def __repr__(self):
        return f"the picture shown again after uncovering, after keys {self.keys!r}"


class PressedWhileWindowManagerWaits:
    """Presses `keys` while the window manager is stopped, and continues it once the game has
    drawn and waits for the next key: the window manager then gives the window its new size
    as late as it ever can, after the game's last present."""

    def __init__(self, keys):
        self.keys = keys

    def __call__(self, test, game):
        with game.desktop.window_manager_stopped():
            for key in self.keys.split():
                game.press(key)
        game.settle()

    def __repr__(self):
        return f"keys {self.keys!r} pressed while the window manager waits"
