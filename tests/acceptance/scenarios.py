#!/usr/bin/env python3
"""The acceptance scenarios: the built game played as a player meets it.

Each scenario starts the real binary from a copy of the built start directory on a desktop of
its own (Xvfb with a window manager), presses real keys and reads the real window. A scenario
is a table: each row names keys, pressed one at a time, and what must hold once the game has
dealt with them (see window_checks.py). A row that expects no standard-output lines expects
none to appear.

    python3 tests/acceptance/scenarios.py [ScenarioName ...]

runs them against build/ (TOVRIK_BUILD_DIR names another build folder); ctest runs each
scenario as a test of its own.
"""

import contextlib
import os
import shutil
import signal
import statistics
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from window_harness import (BUILD, EMULATOR, GAME_LIBRARY_PATH, SDL_LIBRARY, Desktop,  # noqa: E402
                            Game, Picture, busy_cores, differing_fraction)
from window_checks import (START, Board, CoveredAndUncovered, Exits, FullScreen,  # noqa: E402
                           IdleBelow, Menu, PressedWhileBusy, PressedWhileWindowManagerWaits,
                           Printed, Saved, Settings, Status, Title, UncoveredWhileBusy, Window,
                           moved, saved_game)

BANNER = "Start Tovrik 1.0.0..."
# The saved game written right after start-up: the new game, White to move, both counters 8.
NEW_GAME_FILE = (b"01010101\n10101010\n01010101\n00000000\n00000000\n"
                 b"30303030\n03030303\n30303030\n1880000")

# Keys from the title into play: Return at the title, Return on the menu's first item.
INTO_PLAY = "Return Return"


class Scenario(unittest.TestCase):
    """One desktop per scenario class; every game started in it is ended after its test. A
    class with OWN_DESKTOP False starts the desktops it needs itself."""

    OWN_DESKTOP = True

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop() if cls.OWN_DESKTOP else None

    @classmethod
    def tearDownClass(cls):
        if cls.desktop is not None:
            cls.desktop.stop()

    def launch(self, *arguments, **options):
        """Starts the game; with exactly one argument it opens at 800x600, otherwise 320x240."""
        game = Game(self.desktop, arguments, **options)
        self.addCleanup(game.stop)
        game.layout = (800, 600) if len(arguments) == 1 else (320, 240)
        return game

    @contextlib.contextmanager
    def launched(self, *arguments, **options):
        """The game started for a `with` block, and ended when the block is left."""
        game = self.launch(*arguments, **options)
        try:
            yield game
        finally:
            game.stop()

    def play(self, game, table):
        """Plays the rows in order and stops at the first that fails."""
        for number, (keys, *checks) in enumerate(table, 1):
            if not any(isinstance(check, Printed) for check in checks):
                checks.append(Printed())
            try:
                for key in keys.split():
                    game.press(key)
                for check in checks:
                    check(self, game)
            except AssertionError as failure:
                raise AssertionError(f"row {number} (keys {keys!r}): {failure}") from None


class StartUp(Scenario):
    """The command line chooses the layout by its number of arguments alone; the banner is
    the first line, and the title waits in a window captioned "Tovrik"."""

    def test_layout_by_argument_count(self):
        for arguments, size in [((), (320, 240)), (("big",), (800, 600)), (("",), (800, 600)),
                                (("one", "two"), (320, 240))]:
            with self.subTest(arguments=arguments), self.launched(*arguments) as game:
                if game.wait_for_window() is None:
                    self.fail(f"no window captioned \"Tovrik\" ({game.describe_windows()}); "
                              f"the game {game.describe_exit()}")
                self.play(game, [("", Printed(BANNER), Window(*size), Title())])


class TitleScreen(Scenario):
    """The title takes no key but Return, costs nothing while it waits, and leads to the game
    menu with its arrow on Return to Game."""

    def test_title_waits_for_return(self):
        for arguments in [(), ("big",)]:
            with self.subTest(arguments=arguments), self.launched(*arguments) as game:
                self.play(game, [
                    ("", Printed(BANNER), Title(), IdleBelow(0.01)),
                    ("space Escape Down Up Left Right n", Title()),
                    ("Return", Menu(1), IdleBelow(0.01)),
                ])


class GameMenu(Scenario):
    """The first menu: the arrow wraps around both ends, and Return to Game draws the new
    game with the cursor on the top-left square."""

    def test_first_menu_and_return_to_game(self):
        for arguments in [(), ("big",)]:
            with self.subTest(arguments=arguments), self.launched(*arguments) as game:
                self.play(game, [
                    ("Return", Printed(BANNER), Menu(1)),
                    ("Up", Menu(6)),
                    ("Down", Menu(1)),
                    ("Down Down", Menu(3)),
                    ("Up Up", Menu(1)),
                    ("Return", Printed("Menu: Return to Game"),
                     Board(START, marks={(1, 1): "cursor"})),
                ])


class SinglePlayerTurn(Scenario):
    """White chooses and moves a man, is refused a move onto a light square and a second
    move, and after the end of the turn the missing computer hands the move straight back."""

    def test_choose_move_refuse_and_end_turn(self):
        game = self.launch()
        after_first = moved(START, (2, 3, "."), (3, 4, "w"))
        after_second = moved(after_first, (4, 3, "."), (5, 4, "w"))
        self.play(game, [
            (INTO_PLAY, Printed(BANNER, "Menu: Return to Game"),
             Board(START, marks={(1, 1): "cursor"})),
            ("Right Down Down", Board(START, marks={(2, 3): "cursor"})),
            ("n", Status("First move a unit!")),
            ("space", Board(START, marks={(2, 3): "cursor chosen"}), Status("Choosed unit!")),
            ("Down", Board(START, marks={(2, 3): "chosen", (2, 4): "cursor"})),
            ("Return", Board(START, marks={(2, 3): "chosen", (2, 4): "cursor"}),
             Status("No unit can enter this place!")),
            ("Right", Board(START, marks={(2, 3): "chosen", (3, 4): "cursor"})),
            ("Return", Board(after_first, marks={(3, 4): "cursor"}), Status("Moved Unit!")),
            ("Left", Board(after_first, marks={(3, 4): "chosen", (2, 4): "cursor"})),
            ("Return", Status("You have already done your move!")),
            ("Right n", Board(after_first, marks={(3, 4): "cursor"}),
             Status("Computer Player not supported!")),
            ("Up Right space", Board(after_first, marks={(4, 3): "cursor chosen"}),
             Status("Choosed unit!")),
            ("Down Right Return", Board(after_second, marks={(5, 4): "cursor"}),
             Status("Moved Unit!")),
        ])


class AgainstTheComputer(Scenario):
    """TOVRIK_COMPUTER=LEVEL puts the computer in Black's place in single-player mode. It
    answers each end of White's turn with one move, played as a player's (the capture line),
    marks the two squares of its move until White's next key, and hands the move back with
    "Player 1...", White's cursor where White left it. While it thinks, the window shows its
    picture again when uncovered, and keys pressed meanwhile all reach White's turn, one at a
    time. A level it does not know is refused in one line, and the game plays as without it."""

    # Black's one man has one move, a capture, and then one move, a step: every level plays
    # them, whatever it thinks of them.
    FORCED = ["...w...w",
              "..w.....",
              ".....w..",
              "..w.w...",
              "...b....",
              "........",
              "........",
              "........"]

    def against(self, level, position=None):
        """The game against the computer at `level`, in play: from the new game, or with
        `position` loaded."""
        environment = {"TOVRIK_COMPUTER": str(level), "TOVRIK_COMPUTER_SEED": "7"}
        if position is None:
            game = self.launch(environment=environment)
            self.play(game, [(INTO_PLAY, Printed(BANNER, "Menu: Return to Game"),
                              Board(START, marks={(1, 1): "cursor"}))])
            return game
        game = self.launch(environment=environment, saved_game=saved_game(position))
        self.play(game, [("Return Down Down Down Return", Printed(BANNER, "Menu: Load Game: OK!"),
                          Board(position, marks={(1, 1): "cursor"}))])
        return game

    def test_the_computer_answers_each_end_of_whites_turn(self):
        game = self.against(1, self.FORCED)
        white_moved = moved(self.FORCED, (8, 1, "."), (7, 2, "w"))
        black_took = moved(white_moved, (4, 5, "."), (3, 4, "."), (2, 3, "b"))
        white_again = moved(black_took, (7, 2, "."), (8, 3, "w"))
        black_stepped = moved(white_again, (2, 3, "."), (1, 2, "b"))
        self.play(game, [
            ("Left space Down Left Return", Board(white_moved, marks={(7, 2): "cursor"}),
             Status("Moved Unit!")),
            ("n", Printed("Game: Black [4,5] beats White [3,4]!"),
             Board(black_took, marks={(4, 5): "from", (2, 3): "to", (7, 2): "cursor"}),
             Status("Player 1...")),
            # White's next key takes the marks away.
            ("Left", Board(black_took, marks={(6, 2): "cursor"}), Status("Player 1...")),
            ("Right space Down Right Return", Board(white_again, marks={(8, 3): "cursor"})),
            ("n", Board(black_stepped, marks={(2, 3): "from", (1, 2): "to", (8, 3): "cursor"}),
             Status("Player 1...")),
        ])

    def test_keys_pressed_while_it_thinks_reach_whites_turn(self):
        stepped = moved(START, (2, 3, "."), (3, 4, "w"))
        # While the strongest level thinks (more than half a second here), four cursor keys
        # and Space: each one command of White's, from (3, 4) to the man on (3, 2). Black's
        # move changes no square of the top four rows. A machine busy with other work may let
        # the computer finish before the last key: then a new game tries again.
        for _ in range(3):
            with self.launched(environment={"TOVRIK_COMPUTER": "6"}) as game:
                self.play(game, [
                    (INTO_PLAY, Printed(BANNER, "Menu: Return to Game"),
                     Board(START, marks={(1, 1): "cursor"})),
                    ("Right Down Down space Down Right Return",
                     Board(stepped, marks={(3, 4): "cursor"}), Status("Moved Unit!")),
                ])
                pressed = PressedWhileBusy("n", Status("Computer..."), "Up Left Up Right space")
                if pressed(self, game):
                    self.play(game, [("", Board(stepped, marks={(3, 2): "cursor chosen"},
                                                top_rows=4),
                                      Status("Choosed unit!"), IdleBelow(0.01))])
                    return
        self.fail("in three games the keys were never all pressed while the computer thought")

    def test_shows_its_picture_again_while_it_thinks(self):
        stepped = moved(START, (2, 3, "."), (3, 4, "w"))
        # The strongest level thinks for more than half a second here (and no turn of the
        # computer's is shown sooner than 0.3 s); no capture is open to it. The board before
        # its move and "Computer..." show that it still thinks. A machine busy with other work
        # may let the computer finish before the window has been covered and looked at: then
        # a new game tries again.
        for _ in range(3):
            with self.launched(environment={"TOVRIK_COMPUTER": "6"}) as game:
                self.play(game, [
                    (INTO_PLAY, Printed(BANNER, "Menu: Return to Game"),
                     Board(START, marks={(1, 1): "cursor"})),
                    ("Right Down Down space Down Right Return",
                     Board(stepped, marks={(3, 4): "cursor"}), Status("Moved Unit!")),
                ])
                uncovered = UncoveredWhileBusy("n", Board(stepped), Status("Computer..."),
                                               done=Status("Player 1..."))
                if uncovered(self, game):
                    return
        self.fail("in three games the window was never seen showing its picture again while "
                  "the computer thought")

    def test_a_level_it_does_not_know_is_refused(self):
        game = self.launch(environment={"TOVRIK_COMPUTER": "9"})
        self.play(game, [
            (INTO_PLAY, Printed(BANNER, "Menu: Return to Game"),
             Board(START, marks={(1, 1): "cursor"})),
            ("Right Down Down space Down Right Return n",
             Board(moved(START, (2, 3, "."), (3, 4, "w")), marks={(3, 4): "cursor"}),
             Status("Computer Player not supported!")),
        ])
        self.assertEqual(game.errors().splitlines().count(
            'Tovrik: TOVRIK_COMPUTER is "9", not a level from 1 (weakest) to 6 (strongest); '
            'playing without the computer'), 1, game.errors())


class TwoPlayerCapture(Scenario):
    """Two people at one keyboard in the 800x600 layout: White steps, Black steps, and
    White's man jumps Black's, which is reported on standard output."""

    def test_capture_in_two_player_mode(self):
        game = self.launch("big")
        white_stepped = moved(START, (2, 3, "."), (3, 4, "w"))
        black_stepped = moved(white_stepped, (5, 6, "."), (4, 5, "b"))
        captured = moved(black_stepped, (3, 4, "."), (4, 5, "."), (5, 6, "w"))
        self.play(game, [
            ("Return", Printed(BANNER), Menu(1)),
            ("Down Down Down Down Return", Printed("Menu: Config"), Settings(1)),
            ("Return", Printed("Conf: Switch Mode to Multiplayer"), Settings(1, players=2)),
            ("Up Return", Printed("Conf: Exit"), Menu(5)),
            ("Up Up Up Up Return", Printed("Menu: Return to Game"),
             Board(START, marks={(1, 1): "cursor"})),
            ("Right Down Down space Right Down Return",
             Board(white_stepped, marks={(3, 4): "cursor"}), Status("Moved Unit!")),
            # Ending the turn takes the chosen piece's square back to plain, cursor and all.
            ("n", Board(white_stepped), Status("Player 2...")),
            ("Right Right Down Down space", Board(white_stepped, marks={(5, 6): "cursor chosen"}),
             Status("Choosed unit!")),
            ("Left Up Return", Board(black_stepped, marks={(4, 5): "cursor"}),
             Status("Moved Unit!")),
            ("n", Status("Player 1...")),
            ("Left Up space Right Right Down Down Return",
             Printed("Game: White [3,4] beats Black [4,5]!"),
             Board(captured, marks={(5, 6): "cursor"}), Status("Move unit!")),
            ("Left Return", Status("You have already done your move!")),
        ])


class KingSlide(Scenario):
    """A White king, loaded from a saved game, is refused a move off its diagonals and then
    slides the length of the board, taking two Black men on the way."""

    POSITION = [".......w",
                "W.......",
                "........",
                "..b.....",
                "........",
                "....b...",
                ".B......",
                "........"]

    def test_king_slides_and_captures_twice(self):
        game = self.launch(saved_game=saved_game(self.POSITION))
        after = moved(self.POSITION, (1, 2, "."), (3, 4, "."), (5, 6, "."), (7, 8, "W"))
        self.play(game, [
            ("Return", Printed(BANNER), Menu(1)),
            ("Down Down Down Return", Printed("Menu: Load Game: OK!"),
             Board(self.POSITION, marks={(1, 1): "cursor"})),
            ("Down space", Board(self.POSITION, marks={(1, 2): "cursor chosen"}),
             Status("Choosed unit!")),
            ("Right Right Down Return", Board(self.POSITION, marks={(1, 2): "chosen",
                                                                    (3, 3): "cursor"}),
             Status("Please move diagonally!")),
            ("Right Right Right Right Down Down Down Down Down Return",
             Printed("Game: White [1,2] beats Black [3,4]!",
                     "Game: White [1,2] beats Black [5,6]!"),
             Board(after, marks={(7, 8): "cursor"}), Status("Moved unit!")),
        ])


class SaveAndLoad(Scenario):
    """Save Game writes the new game's 79 bytes; Load Game brings the position back after a
    move, with the cursor where it is, also in the other layout."""

    def test_save_play_on_and_load_in_both_layouts(self):
        game = self.launch()
        after_move = moved(START, (2, 3, "."), (3, 4, "w"))
        self.play(game, [
            ("Return Down Down", Printed(BANNER), Menu(3)),
            ("Return", Printed("Menu: Save Game: OK!"), Saved(NEW_GAME_FILE),
             Board(START, marks={(1, 1): "cursor"})),
            ("Right Down Down space Down Right Return",
             Board(after_move, marks={(3, 4): "cursor"})),
            ("Escape", Menu(3)),
            ("Down Return", Printed("Menu: Load Game: OK!"), Saved(NEW_GAME_FILE),
             Board(START, marks={(3, 4): "cursor"})),
            ("Left Up space Down Right Return", Board(after_move, marks={(3, 4): "cursor"})),
            ("Escape Down Return", Printed("Menu: Config"), Settings(1)),
            ("Down Return", Printed("Conf: Switch Resolution to 800 * 600"), Window(800, 600),
             Settings(1)),
            ("Up Return", Printed("Conf: Exit"), Menu(5)),
            ("Up Return", Printed("Menu: Load Game: OK!"),
             Board(START, marks={(3, 4): "cursor"})),
        ])


class SettingsScreen(Scenario):
    """Every settings item: the mode, full screen on and off, the resolution (the window
    changes size), the arrow's wrap-around, and Exit back to the menu's Config item; the mode
    decides who plays after White."""

    def test_every_settings_item(self):
        game = self.launch()
        stepped = moved(START, (2, 3, "."), (3, 4, "w"))
        self.play(game, [
            ("Return Down Down Down Down", Printed(BANNER), Menu(5)),
            ("Return", Printed("Menu: Config"), Settings(1)),
            ("Return", Printed("Conf: Switch Mode to Multiplayer"), Settings(1, players=2)),
            ("Return", Printed("Conf: Switch Mode to Singleplayer"), Settings(1)),
            ("Return", Printed("Conf: Switch Mode to Multiplayer"), Settings(1, players=2)),
            ("Up", Settings(4, players=2)),
            ("Down", Settings(1, players=2)),
            ("Down Down Return", Printed("Conf: Switch Fullscreen On"),
             FullScreen(Settings(3, players=2, fullscreen=True))),
            ("Return", Printed("Conf: Switch Fullscreen Off"), Window(320, 240),
             Settings(3, players=2)),
            ("Up Return", Printed("Conf: Switch Resolution to 800 * 600"), Window(800, 600),
             Settings(1, players=2)),
            ("Up Return", Printed("Conf: Exit"), Menu(5)),
            ("Up Up Up Up Return", Printed("Menu: Return to Game"),
             Board(START, marks={(1, 1): "cursor"})),
            # In two-player mode the end of White's turn hands the move to Black.
            ("Right Down Down space Down Right Return n", Board(stepped), Status("Player 2...")),
            ("Escape Down Down Down Down Return", Printed("Menu: Config"), Settings(1, players=2)),
            ("Down Return", Printed("Conf: Switch Resolution to 320 * 240"), Window(320, 240),
             Settings(1, players=2)),
            ("Up Return", Printed("Conf: Exit"), Menu(5)),
        ])


class ExitGame(Scenario):
    """Exit Game ends the process with status 0, from the first menu and from play."""

    def test_exit_from_the_first_menu(self):
        game = self.launch()
        self.play(game, [
            ("Return Up", Printed(BANNER), Menu(6)),
            ("Return", Printed("Menu: Exit Game"), Exits(0)),
        ])

    def test_exit_from_play_in_the_large_layout(self):
        game = self.launch("big")
        self.play(game, [
            (INTO_PLAY, Printed(BANNER, "Menu: Return to Game"),
             Board(START, marks={(1, 1): "cursor"})),
            ("Escape", Menu(1)),
            ("Up Return", Printed("Menu: Exit Game"), Exits(0)),
        ])


class MissingPictures(Scenario):
    """Started in a folder without img/, the game says so and ends with status 1 instead of
    showing an empty window."""

    def test_start_without_pictures(self):
        for arguments in [(), ("big",)]:
            with self.subTest(arguments=arguments), \
                    self.launched(*arguments, with_pictures=False) as game:
                self.assertEqual(game.wait_exit(timeout=15), 1, game.describe_exit())
                errors = game.errors()
                self.assertIn("img/", errors)
                self.assertIn(str(game.start), errors, "the message names the current folder")
                self.assertEqual(game.output(), "")
                self.assertIsNone(game.window())


class Screenshots(Scenario):
    """Pictures of the running game for the README: written to screenshots/ in the build
    folder and compared with the ones committed under docs/screenshots/. After a change to
    the artwork, refresh them with
        TOVRIK_REFRESH_SCREENSHOTS=1 ctest --test-dir build -R acceptance.Screenshots
    """

    # A game in progress: kings on both sides and a few men.
    MIDGAME = [".w.w...w",
               "w.....w.",
               "...w.w..",
               "..w.b...",
               ".W......",
               "..b...b.",
               ".b.B.b.b",
               "b.b.....",
               ]

    def test_screenshots(self):
        shots = {}
        for arguments, size in [((), "320x240"), (("big",), "800x600")]:
            game = self.launch(*arguments,
                               saved_game=saved_game(self.MIDGAME, white=6, black=5))
            self.play(game, [("", Printed(BANNER), Title())])
            shots[f"title-{size}"] = game.screenshot()
            self.play(game, [("Return", Menu(1))])
            shots[f"menu-{size}"] = game.screenshot()
            self.play(game, [("Down Down Down Down Return", Printed("Menu: Config"),
                              Settings(1))])
            shots[f"settings-{size}"] = game.screenshot()
            self.play(game, [
                ("Down Down Down Return", Printed("Conf: Exit"), Menu(5)),
                ("Up Return", Printed("Menu: Load Game: OK!"),
                 Board(self.MIDGAME, marks={(1, 1): "cursor"})),
            ])
            if size == "320x240":
                self.play(game, [
                    ("Down Down Down Right Right space Down Right Return",
                     Board(moved(self.MIDGAME, (3, 4, "."), (4, 5, "w")),
                           marks={(4, 5): "cursor"}),
                     Status("Moved Unit!")),
                ])
            else:
                self.play(game, [
                    ("Down Down Down Down Right space", Status("Choosed unit!"),
                     Board(self.MIDGAME, marks={(2, 5): "cursor chosen"})),
                ])
            shots[f"board-{size}"] = game.screenshot()
            game.stop()

        built = BUILD / "screenshots"
        built.mkdir(exist_ok=True)
        committed = Path(os.environ.get("TOVRIK_SOURCE_DIR", Path(__file__).resolve().parents[2]))
        committed = committed / "docs" / "screenshots"
        refresh = os.environ.get("TOVRIK_REFRESH_SCREENSHOTS") == "1"
        for name, shot in shots.items():
            self.assertIsNotNone(shot, f"no screenshot of {name}")
            (built / f"{name}.png").write_bytes(shot.png())
            if refresh:
                committed.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(built / f"{name}.png", committed / f"{name}.png")
            with self.subTest(screenshot=name):
                path = committed / f"{name}.png"
                self.assertTrue(path.exists(), f"{path} is missing; {self.__doc__.strip()}")
                fraction = differing_fraction(shot, Picture.from_png(path.read_bytes()))
                self.assertEqual(fraction, 0.0,
                                 f"{path} no longer shows the game ({fraction:.1%} of the pixels "
                                 f"differ); {self.__doc__.strip()}")


class CoveredWindow(Scenario):
    """Another window put over the game's window and taken away again: without a key the
    game shows the same picture again, at the title, in the menu, on the settings screen and
    in play, in both layouts; it writes nothing, waits as cheaply as before and plays on."""

    def test_cover_and_uncover_everywhere(self):
        chosen = {(2, 3): "cursor chosen"}
        after_move = moved(START, (2, 3, "."), (3, 4, "w"))
        for arguments in [(), ("big",)]:
            with self.subTest(arguments=arguments), self.launched(*arguments) as game:
                self.play(game, [
                    ("", Printed(BANNER), Title(), CoveredAndUncovered(), Title()),
                    ("Return Down Down", Menu(3), CoveredAndUncovered(), Menu(3)),
                    ("Down Down Return", Printed("Menu: Config"), Settings(1)),
                    ("Down", Settings(2), CoveredAndUncovered(), Settings(2)),
                    ("Down Down Return", Printed("Conf: Exit"), Menu(5)),
                    ("Up Up Up Up Return", Printed("Menu: Return to Game"),
                     Board(START, marks={(1, 1): "cursor"})),
                    ("Right Down Down space", Board(START, marks=chosen), Status("Choosed unit!"),
                     CoveredAndUncovered(), Board(START, marks=chosen), Status("Choosed unit!"),
                     IdleBelow(0.01)),
                    ("Down Right Return", Board(after_move, marks={(3, 4): "cursor"}),
                     Status("Moved Unit!")),
                ])


# From the game menu's Config item to the settings screen of the 320x240 layout.
INTO_SETTINGS = [("Return Down Down Down Down", Printed(BANNER), Menu(5)),
                 ("Return", Printed("Menu: Config"), Settings(1))]


def switching_rows(full_screen_in_800x600=True, window_manager_waits=False):
    """From the settings screen of the 320x240 layout with its arrow on Mode: full screen on
    and off, the switch to 800x600, (with `full_screen_in_800x600`) full screen on and off
    there, and the switch back. With `window_manager_waits` the keys that ask for a switch are
    pressed while the window manager is stopped."""
    def switch(keys, *checks):
        if window_manager_waits:
            return ("", PressedWhileWindowManagerWaits(keys), *checks)
        return (keys, *checks)

    def full_screen_on_and_off(size):
        return [("Down Down", Settings(3)),
                switch("Return", Printed("Conf: Switch Fullscreen On"),
                       FullScreen(Settings(3, fullscreen=True))),
                switch("Return", Printed("Conf: Switch Fullscreen Off"), Window(*size),
                       Settings(3))]

    def resolution(keys, size):
        return switch(keys, Printed(f"Conf: Switch Resolution to {size[0]} * {size[1]}"),
                      Window(*size), Settings(1))

    rows = full_screen_on_and_off((320, 240)) + [resolution("Up Return", (800, 600))]
    if full_screen_in_800x600:
        return rows + full_screen_on_and_off((800, 600)) + [resolution("Up Return", (320, 240))]
    return rows + [resolution("Down Return", (320, 240))]


class SwitchesWhileWindowManagerWaits(Scenario):
    """Full-screen and resolution switches that the window manager carries out only after
    the game has drawn the settings screen and waits for a key: once the window has its new
    size it shows the settings screen at that size, without a key."""

    def test_window_manager_finishes_each_switch_late(self):
        game = self.launch()
        self.play(game, INTO_SETTINGS + switching_rows(window_manager_waits=True) +
                  [("Up Return", Printed("Conf: Exit"), Menu(5))])


class SwitchesUnderLoad(Scenario):
    """The settings screen's full-screen and resolution switches, round after round, while
    every core is busy with other work: each time the window settles showing the settings
    screen at its size."""

    ROUNDS = 3

    def test_switches_with_every_core_busy(self):
        load = contextlib.ExitStack()
        self.addCleanup(load.close)
        load.enter_context(busy_cores())
        game = self.launch()
        self.play(game, INTO_SETTINGS)
        for round_number in range(1, self.ROUNDS + 1):
            try:
                self.play(game, switching_rows(full_screen_in_800x600=False))
            except AssertionError as failure:
                raise AssertionError(f"round {round_number}: {failure}") from None
        self.play(game, [("Up Return", Printed("Conf: Exit"), Menu(5))])


class StopSignals(Scenario):
    """Ctrl+C (SIGINT) and kill (SIGTERM) end the game at the title and in play, by the signal
    itself: the harness ends a game that outlives SIGTERM with SIGKILL, which would hide a game
    that ignores them."""

    def test_interrupt_and_terminate(self):
        for stop in (signal.SIGINT, signal.SIGTERM):
            for keys, *waiting in [("", Printed(BANNER), Title()),
                                   (INTO_PLAY, Printed(BANNER, "Menu: Return to Game"),
                                    Board(START, marks={(1, 1): "cursor"}))]:
                with self.subTest(signal=stop.name, keys=keys), self.launched() as game:
                    self.play(game, [(keys, *waiting)])
                    game.process.send_signal(stop)
                    Exits(-stop)(self, game)

# A sound device that always opens: SDL's dummy driver runs a sound thread as a sound card does.
SOUND_DEVICE = {"SDL_AUDIODRIVER": "dummy"}


class SilentWithoutSound(Scenario):
    """A sound system that does not start (no sound server to reach) or that has no device (no
    OSS device file, as on any current Linux) leaves the game playing, silent, exactly as it
    plays with sound: the same window, the same lines on standard output. Only standard error
    tells why there is no sound."""

    # SDL 1.2.15 calls its PulseAudio driver "pulse", sdl12-compat (SDL 2) "pulseaudio".
    PULSE = "pulse" if SDL_LIBRARY == "classic-sdl" else "pulseaudio"
    FAILING = [("pulseaudio", {"SDL_AUDIODRIVER": PULSE,
                               "PULSE_SERVER": "unix:/nonexistent/tovrik-no-sound-server"}),
               ("dsp", {"SDL_AUDIODRIVER": "dsp"})]

    def test_plays_silent_when_the_sound_system_fails(self):
        stepped = moved(START, (2, 3, "."), (3, 4, "w"))
        for arguments in [(), ("big",)]:
            for driver, environment in self.FAILING:
                with self.subTest(driver=driver, arguments=arguments), \
                        self.launched(*arguments, environment=environment) as game:
                    self.play(game, [
                        ("", Printed(BANNER), Title()),
                        (INTO_PLAY, Printed("Menu: Return to Game"),
                         Board(START, marks={(1, 1): "cursor"})),
                        ("Right Down Down space Down Right Return",
                         Board(stepped, marks={(3, 4): "cursor"}), Status("Moved Unit!")),
                    ])
                    if driver != "dsp" or not os.path.exists("/dev/dsp"):
                        self.assertIn("Tovrik: playing without sound: ", game.errors())


class IdleWhileWaiting(Scenario):
    """The game waiting for a key, at the title and in play, in both layouts, uses less than
    half a percent of a core, and all its threads together wake fewer than 30 times a second:
    with SDL's dummy sound driver (a device that always opens, its thread running as a sound
    card's does) and with the player's default sound driver (on a machine without sound, none
    that opens). Windows of 10 s with a sound device: its thread, opened for 128-sample
    chunks, cost 1.4 % of a core, which such a window tells from 0.5 % beyond doubt; 5 s
    without one. SDL 1.2.15's event thread (or its timer thread) woke about 900 times a
    second."""

    AUDIO = [("dummy", SOUND_DEVICE, 10), ("default", {"SDL_AUDIODRIVER": None}, 5)]

    def test_idle_at_the_title_and_in_play(self):
        for arguments in [(), ("big",)]:
            for audio, environment, seconds in self.AUDIO:
                with self.subTest(arguments=arguments, audio=audio), \
                        self.launched(*arguments, environment=environment) as game:
                    idle = IdleBelow(0.005, seconds=seconds, wakeups=30)
                    self.play(game, [
                        ("", Printed(BANNER), Title(), idle),
                        (INTO_PLAY, Printed("Menu: Return to Game"),
                         Board(START, marks={(1, 1): "cursor"}), idle),
                    ])


def lose_display(test, rows, times=10):
    """Plays `rows`, then ends the game's X server under it, `times` times, each time on an X
    server of its own without a window manager (quick to start) and with a sound device open
    (its thread once crashed the process on its way out); both layouts in turn, the server
    killed outright or told to end in turn. The game must end with status 1 and one line on
    standard error, never by a signal."""
    for attempt in range(times):
        arguments = ("big",) if attempt % 2 else ()
        how = signal.SIGTERM if attempt % 4 >= 2 else signal.SIGKILL
        desktop = Desktop(window_manager=False)
        try:
            game = Game(desktop, arguments, environment=SOUND_DEVICE)
            game.layout = (800, 600) if arguments else (320, 240)
            try:
                with test.subTest(attempt=attempt + 1, arguments=arguments, signal=how.name):
                    test.play(game, rows)
                    desktop.end_x_server(how)
                    status = game.wait_exit(timeout=15)
                    test.assertEqual(status, 1, f"the game {game.describe_exit()}")
                    message = (f"Tovrik: lost the connection to the display {desktop.display}; "
                               f"the game ends")
                    errors = game.errors().splitlines()
                    test.assertEqual(errors[-1:], [message], game.errors())
                    test.assertEqual(errors.count(message), 1, game.errors())
                    Printed()(test, game)
            finally:
                game.stop()
        finally:
            desktop.stop()


class DisplayLossAtTitle(Scenario):
    """The X server ends under the game waiting at the title (a session that ends, an ssh
    connection with X forwarding that drops): the game ends with status 1 and says so."""

    OWN_DESKTOP = False

    def test_display_lost_at_the_title(self):
        lose_display(self, [("", Printed(BANNER), Title())])


class DisplayLossInPlay(Scenario):
    """The X server ends under the game waiting for a move: it ends with status 1 and says
    so."""

    OWN_DESKTOP = False

    def test_display_lost_in_play(self):
        lose_display(self, [("", Printed(BANNER), Title()),
                            (INTO_PLAY, Printed("Menu: Return to Game"))])


class StartsAsFastAsABareWindow(Scenario):
    """From its launch until its title is on the screen, the game takes at most 1.3 times as
    long as a bare window of the same SDL library takes to show its first picture
    (tovrik_bare_window: SDL's video started, the video mode opened, filled and presented),
    in both layouts: the medians of 15 launches of each, taken in turn so that both meet the
    same load, on an X server of their own (bench/measure_process.py's way of measuring).
    On this machine the ratio of the medians was 1.10 to 1.29 over 20 such rounds, 1.17 in the
    middle: a launch varies by a tenth even on a quiet machine. A ratio above the limit is
    measured again, 15 more launches of each, and the medians of all 30 decide. Not in the
    sanitizer build, whose bookkeeping slows the game's start far more than the bare
    window's."""

    OWN_DESKTOP = False
    LIMIT = 1.3
    RUNS = 15

    def test_launch_to_title_beside_a_bare_window(self):
        if os.environ.get("TOVRIK_SANITIZED") == "1":
            self.skipTest("the sanitizer build's timings do not speak for the game")
        if EMULATOR:
            self.skipTest("timings under an emulator do not speak for the game")
        import measure_process  # on the path with the harness
        server, display, screen = measure_process.start_xvfb(None)
        try:
            environment = {name: value for name, value in os.environ.items()
                           if not name.startswith("SDL_")}
            environment["DISPLAY"] = display
            if GAME_LIBRARY_PATH is not None:
                environment["LD_LIBRARY_PATH"] = GAME_LIBRARY_PATH
            game = measure_process.Program("the game", str(BUILD / "tovrik"), str(BUILD))
            bare = measure_process.Program("the bare window", str(BUILD / "tovrik_bare_window"),
                                           str(BUILD))
            for layout in (320, 800):
                with self.subTest(layout=layout):
                    title = measure_process.reference_picture(screen, game, layout, environment)
                    fill = measure_process.reference_picture(screen, bare, layout, environment)
                    game_runs, bare_runs = [], []
                    for _ in range(2):
                        for _ in range(self.RUNS):
                            bare_runs.append(measure_process.launch_ms(screen, bare, layout,
                                                                       environment, fill))
                            game_runs.append(measure_process.launch_ms(screen, game, layout,
                                                                       environment, title))
                        game_ms, bare_ms = (statistics.median(runs)
                                            for runs in (game_runs, bare_runs))
                        if game_ms / bare_ms <= self.LIMIT:
                            break
                    self.assertLessEqual(
                        game_ms / bare_ms, self.LIMIT,
                        f"launch to title {game_ms:.1f} ms, a bare window {bare_ms:.1f} ms "
                        f"(medians; game {game_runs}, bare {bare_runs})")
        finally:
            server.terminate()
            server.wait()


class DisplayLossWhileSaving(Scenario):
    """The X server ends while Save Game forces the new file to disk (an fsync made to take
    its time): the save still finishes whole and says "OK!", the file holds the new game with
    no temporary file beside it, and only then, at the next drawing, does the game end with
    status 1 and its one line. Only the main thread talks to the X server, so the display's
    end cannot cut a save short on another thread."""

    OWN_DESKTOP = False

    def test_display_lost_during_a_save(self):
        for arguments in [(), ("big",)]:
            desktop = Desktop(window_manager=False)
            try:
                started = desktop.folder / "fsync-started"
                environment = dict(SOUND_DEVICE, LD_PRELOAD=os.environ["TOVRIK_SLOW_FSYNC"],
                                   TOVRIK_SLOW_FSYNC_MS="1500",
                                   TOVRIK_FSYNC_STARTED=str(started))
                if os.environ.get("TOVRIK_SANITIZED") == "1":
                    # The stand-in comes before the sanitizers' run-time library.
                    environment["ASAN_OPTIONS"] = "verify_asan_link_order=0"
                game = Game(desktop, arguments, environment=environment)
                game.layout = (800, 600) if arguments else (320, 240)
                try:
                    with self.subTest(arguments=arguments):
                        self.play(game, [("Return Down Down", Printed(BANNER), Menu(3))])
                        game.press("Return")
                        deadline = time.monotonic() + 10
                        while not started.exists() and time.monotonic() < deadline:
                            time.sleep(0.01)
                        self.assertTrue(started.exists(), "the save never reached its fsync")
                        desktop.end_x_server(signal.SIGKILL)
                        status = game.wait_exit(timeout=15)
                        self.assertEqual(status, 1, f"the game {game.describe_exit()}")
                        self.assertEqual(game.output(),
                                         f"{BANNER}\nMenu: Save Game: OK!\n")
                        self.assertEqual(game.saved_game(), NEW_GAME_FILE)
                        self.assertEqual([p.name for p in game.start.iterdir()
                                          if ".tmp-" in p.name], [])
                        self.assertEqual(game.errors().splitlines()[-1:],
                                         [f"Tovrik: lost the connection to the display "
                                          f"{desktop.display}; the game ends"], game.errors())
                finally:
                    game.stop()
            finally:
                desktop.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
