#!/usr/bin/env python3
"""The game as a player installs it: `cmake --install` into a temporary prefix, the launcher
making the player's own start directory, the installed game played through the launcher in a
real window, and the Debian package built, looked into and, as root, installed with apt-get,
started from the PATH and purged again.

    python3 tests/install/installed_game.py [TestClass ...]

runs against build/ (TOVRIK_BUILD_DIR names another build folder); ctest runs each class as a
test of its own. Everything is made in temporary folders and removed again, also when a test
fails half way; the package is installed only where no tovrik package is installed already.
"""

import email.utils
import gzip
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "acceptance"))

from scenarios import BANNER, NEW_GAME_FILE, Scenario  # noqa: E402
from window_harness import BUILD, Game  # noqa: E402
from window_checks import (START, Board, Exits, Menu, Printed, Saved,  # noqa: E402
                           ScreenCheck, Settings, Status, Title, Window, moved, saved_game)

SOURCE = Path(os.environ.get("TOVRIK_SOURCE_DIR", Path(__file__).resolve().parents[2]))
CMAKE = os.environ.get("TOVRIK_CMAKE", "cmake")
CPACK = os.environ.get("TOVRIK_CPACK", "cpack")
LAYOUTS = ("320x240", "800x600")
MENU_ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
# Debian's PATH for players, /usr/games included.
PLAYER_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games"
# A video driver that SDL does not have: the game cannot start its video system and ends
# with status 1, which is how these tests make a start fail without a display.
NO_VIDEO = {"SDL_VIDEODRIVER": "tovrik-no-such-driver", "SDL_AUDIODRIVER": "dummy"}
# The Debian architecture of the package under test: the build machine's, or that of a cross
# build (arm64, armhf), whose package is built with scripts/package.sh --host-arch.
BUILD_ARCH = subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                            text=True).stdout.strip()
PACKAGE_ARCH = os.environ.get("TOVRIK_PACKAGE_ARCH") or BUILD_ARCH
# What readelf calls each architecture's processor.
MACHINES = {"amd64": "Advanced Micro Devices X86-64", "arm64": "AArch64", "armhf": "ARM"}


def run(command, **options):
    """Runs a command to its end, with its output captured as text."""
    options.setdefault("timeout", 120)
    return subprocess.run([str(part) for part in command], capture_output=True, text=True,
                          **options)


def install(prefix):
    """`cmake --install` of the build into `prefix`; returns the paths it reported."""
    result = run([CMAKE, "--install", BUILD, "--prefix", prefix])
    if result.returncode != 0:
        raise AssertionError(f"cmake --install failed:\n{result.stdout}{result.stderr}")
    return [Path(line.split(": ", 1)[1]) for line in result.stdout.splitlines()
            if line.startswith(("-- Installing: ", "-- Up-to-date: "))]


def snapshot(folder):
    """Every entry below `folder` with its kind, size, time and link target: equal snapshots
    mean nothing there was written."""
    entries = {}
    for path in sorted(Path(folder).rglob("*")):
        info = path.lstat()
        target = os.readlink(path) if path.is_symlink() else None
        entries[str(path.relative_to(folder))] = (stat.S_IFMT(info.st_mode), info.st_size,
                                                  info.st_mtime_ns, target)
    return entries


def desktop_groups(text):
    """The groups of a desktop entry file, each a dictionary of its keys."""
    groups, group = {}, None
    for line in text.splitlines():
        if line.startswith("[") and line.endswith("]"):
            group = groups.setdefault(line[1:-1], {})
        elif "=" in line and group is not None:
            key, value = line.split("=", 1)
            group[key] = value
    return groups


def png_size(path):
    data = Path(path).read_bytes()[:24]
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is not a PNG picture")
    return struct.unpack(">II", data[16:24])


def cache_value(name):
    """A variable of the build's CMakeCache.txt."""
    for line in (BUILD / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    raise AssertionError(f"{name} is not in the build's CMakeCache.txt")


def system_font():
    """The DejaVu Sans Bold of the system, as the build found it."""
    return Path(cache_value("TOVRIK_FONT_FILE"))


def project_version():
    return cache_value("CMAKE_PROJECT_VERSION")


def built_pictures(layout):
    """The names of a layout's pictures in the build's start directory, font.ttf aside."""
    return sorted(path.name for path in (BUILD / "img" / layout).iterdir()
                  if path.name != "font.ttf")


def temporary_folder(test, prefix):
    folder = Path(tempfile.mkdtemp(prefix=prefix))
    test.addCleanup(shutil.rmtree, folder, ignore_errors=True)
    return folder


class InstalledFiles(unittest.TestCase):
    """`cmake --install` into a temporary prefix: the game's files where a Debian game keeps
    them, nothing outside the prefix, the font linked rather than copied, and the menu entry,
    metainfo and man page accepted by Debian's validators."""

    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="tovrik-install-"))
        cls.prefix = cls.folder / "prefix"
        cls.installed = install(cls.prefix)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def only(self, pattern):
        matches = sorted(self.prefix.glob(pattern))
        self.assertEqual(len(matches), 1, f"one file {pattern} under the prefix: {matches}")
        return matches[0]

    def test_files_are_where_a_debian_game_keeps_them(self):
        for path in self.installed:
            self.assertTrue(path.is_relative_to(self.prefix), f"{path} is outside the prefix")
        launcher = self.prefix / "bin" / "tovrik"
        game = self.prefix / "libexec" / "tovrik" / "tovrik"
        for program in (launcher, game):
            self.assertTrue(program.is_file() and os.access(program, os.X_OK), program)
        self.assertTrue(launcher.read_bytes().startswith(b"#!/bin/sh\n"))
        self.assertTrue(game.read_bytes().startswith(b"\x7fELF"))
        self.assertEqual(sorted(path.name for path in (self.prefix / "bin").iterdir()),
                         ["tovrik"], "only the launcher is on the PATH")
        data = self.prefix / "share" / "tovrik" / "img"
        self.assertEqual((data / "icon.bmp").read_bytes(),
                         (BUILD / "img" / "icon.bmp").read_bytes())
        font = system_font()
        for layout in LAYOUTS:
            with self.subTest(layout=layout):
                pictures = built_pictures(layout)
                self.assertEqual(sorted(path.name for path in (data / layout).iterdir()),
                                 sorted(pictures + ["font.ttf"]))
                for name in pictures:
                    self.assertEqual((data / layout / name).read_bytes(),
                                     (BUILD / "img" / layout / name).read_bytes(), name)
                link = data / layout / "font.ttf"
                self.assertTrue(link.is_symlink(), "font.ttf is a link, not a copy")
                self.assertEqual(Path(os.readlink(link)), font)

    def test_menu_entry_passes_desktop_file_validate(self):
        entry = self.only("share/applications/*.desktop")
        result = run(["desktop-file-validate", entry])
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        groups = desktop_groups(entry.read_text())
        keys = groups["Desktop Entry"]
        self.assertEqual(keys["Actions"], "computer;")
        self.assertEqual(groups["Desktop Action computer"],
                         {"Name": "Play against the computer",
                          "Exec": "env TOVRIK_COMPUTER=3 tovrik"})
        self.assertEqual(set(keys["Categories"].rstrip(";").split(";")), {"Game", "BoardGame"})
        self.assertEqual(keys["Terminal"], "false")
        self.assertEqual(keys["Exec"], "tovrik")
        self.assertEqual(keys["TryExec"], "tovrik")
        for size in MENU_ICON_SIZES:
            icon = self.prefix / f"share/icons/hicolor/{size}x{size}/apps/{keys['Icon']}.png"
            self.assertEqual(png_size(icon), (size, size), icon)

    def test_metainfo_passes_appstreamcli_validate(self):
        metainfo = self.only("share/metainfo/*.metainfo.xml")
        result = run(["appstreamcli", "validate", "--no-net", metainfo])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        component = ElementTree.parse(metainfo).getroot()
        entry = self.only("share/applications/*.desktop")
        self.assertEqual(component.findtext("launchable"), entry.name)
        self.assertEqual(metainfo.name, f"{component.findtext('id')}.metainfo.xml")
        keys = " ".join(item.text for item in component.iter("li"))
        for key in ("Arrow keys", "Space", "Return", "N:", "Escape"):
            self.assertIn(key, keys, "the description lists the keys")
        image = component.find("screenshots/screenshot/image")
        self.assertIsNotNone(image, "a screenshot")
        self.assertRegex(image.text, r"^https://\S+\.png$")
        self.assertEqual(component.findtext("provides/binary"), "tovrik")
        self.assertEqual(component.findtext("project_license"), "MIT")
        self.assertTrue(component.findtext("developer_name"), "a developer name")
        self.assertEqual(component.findtext("requires/control"), "keyboard")

    def test_copyright_file_carries_the_licence(self):
        """The installed copyright file in Debian's machine-readable format: every file under
        the Expat licence (SPDX MIT), with the very text of the LICENSE file."""
        copyright_file = self.only("share/doc/tovrik/copyright")
        paragraphs = [dict(re.findall(r"^([A-Za-z-]+): ?(.*(?:\n .*)*)", paragraph, re.M))
                      for paragraph in copyright_file.read_text().split("\n\n")]
        self.assertEqual(paragraphs[0]["Format"],
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        files = [paragraph for paragraph in paragraphs if paragraph.get("Files") == "*"]
        self.assertEqual(len(files), 1)
        self.assertIn("the Tovrik developers", files[0]["Copyright"])
        self.assertEqual(files[0]["License"], "Expat")
        text = [paragraph["License"] for paragraph in paragraphs
                if paragraph.get("License", "").startswith("Expat\n")]
        self.assertEqual(len(text), 1, "one paragraph with the licence's text")
        words = re.sub(r"(?m)^ \.$", "", text[0].split("\n", 1)[1]).split()
        licence = (SOURCE / "LICENSE").read_text()
        self.assertIn("Copyright (c) 2026 the Tovrik developers", licence)
        self.assertEqual(words, licence.split("the Tovrik developers", 1)[1].split())

    def test_man_page_passes_man_warnings(self):
        page = self.only("share/man/man6/tovrik.6.gz")
        result = run(["man", "--warnings", "-l", page], env=dict(os.environ, MANWIDTH="80",
                                                                  LC_ALL="C.UTF-8"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "", "man --warnings has no complaint")
        text = re.sub(".\b", "", result.stdout)
        sections = dict(re.findall(r"^([A-Z][A-Z ]+)\n((?:(?:[ \t].*)?\n)*)", text, re.M))
        for section in ("NAME", "SYNOPSIS", "KEYS", "FILES", "ENVIRONMENT", "EXIT STATUS"):
            self.assertIn(section, sections)
        # Every variable that the game or its launcher reads is documented.
        sources = [path.read_text() for path in (SOURCE / "app").glob("*.cpp")]
        sources.append((SOURCE / "packaging" / "tovrik.in").read_text())
        variables = set()
        for source in sources:
            variables |= set(re.findall(r'(?:getenv|setenv)\("([A-Z_]+)"', source))
            variables |= set(re.findall(r"\$\{([A-Z][A-Z0-9_]*)\b", source))
        self.assertTrue({"SDL_VIDEODRIVER", "XDG_DATA_HOME", "HOME", "SDL_VIDEO_X11_WMCLASS"}
                        <= variables, variables)
        for variable in sorted(variables):
            self.assertIn(variable, sections["ENVIRONMENT"])
        for status in ("0", "1"):
            self.assertRegex(sections["EXIT STATUS"], rf"(?m)^\s+{status}\s")
        self.assertIn("tovrik.sav", sections["FILES"])


class SourceDateEpoch(unittest.TestCase):
    """The time of every file in the package where SOURCE_DATE_EPOCH is not set and the
    sources are not kept in git (an unpacked source archive): the date of the changelog's
    latest entry, as Debian's package builds take it. A SOURCE_DATE_EPOCH that is set wins."""

    def test_without_git_the_changelogs_date(self):
        folder = temporary_folder(self, "tovrik-no-git-")
        (folder / "packaging").mkdir()
        changelog = shutil.copy(SOURCE / "packaging" / "changelog.in", folder / "packaging")
        for value, expected in [(None, changelog_time(changelog)), ("1234567890", 1234567890)]:
            with self.subTest(SOURCE_DATE_EPOCH=value):
                environment = dict(os.environ)
                environment.pop("SOURCE_DATE_EPOCH", None)
                if value is not None:
                    environment["SOURCE_DATE_EPOCH"] = value
                result = run([CMAKE, f"-DTOVRIK_SOURCE_DIR={folder}", "-P",
                              SOURCE / "packaging" / "source_date_epoch.cmake"],
                             env=environment)
                self.assertEqual((result.returncode, result.stdout), (0, f"{expected}\n"),
                                 result.stderr)


class StartDirectory(unittest.TestCase):
    """The launcher's per-user start directory, with a game that cannot open its window (no
    display needed): real picture directories of links to every installed picture, made
    afresh at each start, the XDG rules, the game's status passed through, and one clear
    line when the directory cannot be made."""

    def setUp(self):
        self.folder = temporary_folder(self, "tovrik-start-")
        # Blanks in the paths, as a player's folder names may have them.
        self.prefix = self.folder / "the prefix"
        install(self.prefix)
        self.home = self.folder / "a home"
        self.home.mkdir()
        self.elsewhere = self.folder / "elsewhere"
        self.elsewhere.mkdir()

    def start(self, *arguments, launcher=None, **variables):
        """Runs the installed launcher from another folder with HOME in the test's folder
        and XDG_DATA_HOME unset unless given."""
        environment = dict(os.environ, HOME=str(self.home), **NO_VIDEO)
        environment.pop("XDG_DATA_HOME", None)
        for name, value in variables.items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        launcher = launcher or self.prefix / "bin" / "tovrik"
        return run([launcher, *arguments], cwd=self.elsewhere, env=environment, timeout=30)

    def assertStartedIn(self, result, start):
        """The game ran in `start` and failed to open its window: status 1 passed through."""
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"(current directory: {start})", result.stderr, "the game's own message")

    def assertLinkedTo(self, start, prefix):
        """`start` holds real picture directories with a link to each installed picture and
        the font, and a link to the icon, all into `prefix`."""
        data = prefix / "share" / "tovrik" / "img"
        for directory in (start / "img", *(start / "img" / layout for layout in LAYOUTS)):
            self.assertTrue(directory.is_dir() and not directory.is_symlink(),
                            f"{directory} is a real directory")
        for layout in LAYOUTS:
            installed = sorted(path.name for path in (data / layout).iterdir())
            mine = sorted(path.name for path in (start / "img" / layout).iterdir())
            self.assertEqual(mine, installed, layout)
            for name in installed:
                link = start / "img" / layout / name
                self.assertTrue(link.is_symlink(), link)
                self.assertTrue(link.resolve().samefile((data / layout / name).resolve()), link)
        self.assertTrue((start / "img" / "icon.bmp").samefile(data / "icon.bmp"))

    def test_first_start_makes_the_start_directory_and_passes_the_status(self):
        installed = snapshot(self.prefix)
        for arguments in [(), ("big",)]:
            with self.subTest(arguments=arguments):
                result = self.start(*arguments)
                start = self.home / ".local" / "share" / "tovrik"
                self.assertStartedIn(result, start)
                self.assertLinkedTo(start, self.prefix)
        self.assertEqual(sorted(path.name for path in start.iterdir()), ["img"])
        self.assertEqual(list(self.elsewhere.iterdir()), [], "nothing in the current folder")
        self.assertEqual(snapshot(self.prefix), installed, "nothing written into the install")

    def test_the_arguments_reach_the_game(self):
        # The player's own font files, empty, in place of the links: the game opens the window
        # of the layout its arguments choose, and stops at that layout's font.
        self.start()
        start = self.home / ".local" / "share" / "tovrik"
        for layout in LAYOUTS:
            font = start / "img" / layout / "font.ttf"
            font.unlink()
            font.write_bytes(b"")
        for arguments, layout in [((), "320x240"), (("big",), "800x600"), (("a", "b"), "320x240")]:
            with self.subTest(arguments=arguments):
                result = self.start(*arguments, SDL_VIDEODRIVER="dummy")
                self.assertStartedIn(result, start)
                self.assertIn(f'couldn\'t open the font "img/{layout}/font.ttf"', result.stderr)

    def test_xdg_data_home_when_absolute(self):
        for value, start in [(str(self.folder / "data"), self.folder / "data" / "tovrik"),
                             ("", self.home / ".local" / "share" / "tovrik"),
                             ("data", self.home / ".local" / "share" / "tovrik")]:
            with self.subTest(XDG_DATA_HOME=value):
                self.assertStartedIn(self.start(XDG_DATA_HOME=value), start)
                self.assertLinkedTo(start, self.prefix)
        self.assertFalse((self.elsewhere / "data").exists())

    def test_every_start_brings_the_links_up_to_date(self):
        start = self.home / ".local" / "share" / "tovrik"
        self.start()
        (start / "tovrik.sav").write_bytes(NEW_GAME_FILE)
        notes = start / "img" / "320x240" / "notes.txt"
        notes.write_text("the player's own file")
        # An upgrade adds a picture and drops one.
        data = self.prefix / "share" / "tovrik" / "img"
        shutil.copy(data / "800x600" / "title.png", data / "800x600" / "new.png")
        (data / "320x240" / "on.png").unlink()
        self.assertStartedIn(self.start(), start)
        self.assertTrue((start / "img" / "800x600" / "new.png").samefile(
            data / "800x600" / "new.png"))
        self.assertFalse(os.path.lexists(start / "img" / "320x240" / "on.png"))
        self.assertEqual(notes.read_text(), "the player's own file")

        # The install is moved.
        moved_prefix = self.folder / "moved"
        self.prefix.rename(moved_prefix)
        self.assertStartedIn(self.start(launcher=moved_prefix / "bin" / "tovrik"), start)
        notes.unlink()
        self.assertLinkedTo(start, moved_prefix)
        self.assertEqual((start / "tovrik.sav").read_bytes(), NEW_GAME_FILE)

    def test_the_players_own_pictures_stay(self):
        """A real file, or a link that leads anywhere but to the installed picture of its name,
        is the player's own picture: it stays as it is, also a link to a stick that is not
        plugged in; the other pictures are still the installed ones."""
        start = self.home / ".local" / "share" / "tovrik"
        self.assertStartedIn(self.start(), start)
        data = self.prefix / "share" / "tovrik" / "img"
        own_folder = self.folder / "my pictures"
        own_folder.mkdir()
        (own_folder / "board.png").write_bytes(b"the player's board")
        own = {  # entry below img/: a file's bytes, or a link's target
            "320x240/title.png": b"the player's title",
            "icon.bmp": b"the player's icon",
            "800x600/title.png": own_folder / "board.png",
            "800x600/menu.png": self.folder / "usb stick" / "menu.png",
            "320x240/cursor.png": data / "800x600" / "cursor.png",
            "320x240/arrow.png": Path("arrow of my own.png"),
        }
        for name, content in own.items():
            entry = start / "img" / name
            entry.unlink()
            if isinstance(content, bytes):
                entry.write_bytes(content)
            else:
                entry.symlink_to(content)
        before = snapshot(start / "img")
        self.assertStartedIn(self.start(), start)
        after = snapshot(start / "img")
        for name, content in own.items():
            with self.subTest(name):
                self.assertEqual(after[name], before[name])
                if isinstance(content, bytes):
                    self.assertEqual((start / "img" / name).read_bytes(), content)
        for layout in LAYOUTS:
            for picture in (data / layout).iterdir():
                if f"{layout}/{picture.name}" not in own:
                    self.assertEqual(Path(os.readlink(start / "img" / layout / picture.name)),
                                     picture.parent.resolve() / picture.name)

    def test_launcher_reached_through_a_link(self):
        link = self.folder / "bin" / "tovrik"
        link.parent.mkdir()
        link.symlink_to(self.prefix / "bin" / "tovrik")
        start = self.home / ".local" / "share" / "tovrik"
        self.assertStartedIn(self.start(launcher=link), start)
        self.assertLinkedTo(start, self.prefix)

    def test_a_start_directory_that_cannot_be_made(self):
        """One line that names the directory that cannot be made and, where a file or a link
        stands in its way, that file or link; it stays as it is. A picture directory that is a
        link would lead the game's way back to its saved game ("../../") astray."""
        in_the_way = self.folder / "a-file"
        blocked = self.folder / "blocked"
        layout_blocked = self.folder / "layout-blocked"
        files = {in_the_way: "not a directory",
                 blocked / "tovrik" / "img": "not a directory either",
                 layout_blocked / "tovrik" / "img" / "320x240": "a picture directory it is not"}
        for path, text in files.items():
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        astray = self.folder / "astray"
        astray.mkdir()
        layout_linked = self.folder / "layout-linked"
        linked = layout_linked / "tovrik" / "img" / "800x600"
        linked.parent.mkdir(parents=True)
        linked.symlink_to(astray)
        read_only = self.folder / "read-only"
        read_only.mkdir(mode=0o555)
        in_the_way_start = in_the_way / ".local" / "share" / "tovrik"
        cases = [("a file in the way", {"HOME": str(in_the_way)}, in_the_way_start,
                  f"{in_the_way} is not a directory"),
                 ("img is a file", {"XDG_DATA_HOME": str(blocked)}, blocked / "tovrik" / "img",
                  f"{blocked / 'tovrik' / 'img'} is not a directory"),
                 ("a picture directory is a file", {"XDG_DATA_HOME": str(layout_blocked)},
                  layout_blocked / "tovrik" / "img" / "320x240",
                  f"{layout_blocked / 'tovrik' / 'img' / '320x240'} is not a directory"),
                 ("a picture directory is a link", {"XDG_DATA_HOME": str(layout_linked)}, linked,
                  f"{linked} is a link, not a directory")]
        if os.geteuid() != 0:  # root writes into a read-only directory all the same
            cases.append(("a read-only home", {"HOME": str(read_only)},
                          read_only / ".local" / "share" / "tovrik", "Permission denied"))
        for name, variables, directory, reason in cases:
            with self.subTest(name):
                result = self.start(**variables)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, "", "the game did not start")
                self.assertEqual(result.stderr,
                                 f"tovrik: cannot make the directory {directory}: {reason}\n")
        for path, text in files.items():
            self.assertEqual(path.read_text(), text, "the file in the way stays")
        self.assertEqual(os.readlink(linked), str(astray), "the link in the way stays")
        self.assertEqual(list(astray.iterdir()), [], "nothing written where the link leads")
        result = self.start(HOME=None)
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertRegex(result.stderr, r"^tovrik: [^\n]*HOME[^\n]*\n$")


class Shows(ScreenCheck):
    """The whole window shows one picture of the layout's build directory."""

    def __init__(self, picture):
        self.picture = picture

    def items(self, layout):
        return [("picture", self.picture, 0, 0)]

    def __repr__(self):
        return self.picture


class PlayInstalled(Scenario):
    """The installed game played through its launcher in a real window, started from another
    folder: the saved game lands in the player's start directory, the next start loads it in
    both layouts, and Exit Game's status comes through the launcher."""

    def setUp(self):
        self.folder = temporary_folder(self, "tovrik-play-installed-")
        self.prefix = self.folder / "prefix"
        install(self.prefix)
        self.home = self.folder / "home"
        self.home.mkdir()

    def launch_installed(self, *arguments, data_home=None):
        start = Path(data_home or self.home / ".local" / "share") / "tovrik"
        game = Game(self.desktop, arguments, command=[self.prefix / "bin" / "tovrik"],
                    environment={"HOME": str(self.home), "XDG_DATA_HOME": data_home,
                                 "XDG_CONFIG_HOME": None, "SDL_VIDEO_X11_WMCLASS": None},
                    start=start)
        self.addCleanup(game.stop)
        game.layout = (800, 600) if len(arguments) == 1 else (320, 240)
        return game

    def test_save_and_load_in_the_players_start_directory(self):
        installed = snapshot(self.prefix)
        after_move = moved(START, (2, 3, "."), (3, 4, "w"))
        saved = saved_game(after_move, last=(3, 4), moved_flag=1)
        game = self.launch_installed()
        self.play(game, [
            ("", Printed(BANNER), Window(320, 240), Title()),
            ("Return", Menu(1)),
            ("Down Return", Printed("Menu: New Game"), Board(START, marks={(1, 1): "cursor"})),
            ("Right Down Down space Down Right Return",
             Board(after_move, marks={(3, 4): "cursor"})),
            ("Escape", Menu(2)),
            ("Down Return", Printed("Menu: Save Game: OK!"), Saved(saved)),
            ("Escape Up Up Up", Menu(6)),
            ("Return", Printed("Menu: Exit Game"), Exits(0)),
        ])
        game.stop()

        game = self.launch_installed()
        self.play(game, [
            ("Return Down Down Down", Printed(BANNER), Menu(4)),
            ("Return", Printed("Menu: Load Game: OK!"),
             Board(after_move, marks={(1, 1): "cursor"})),
            ("Escape Down Return", Printed("Menu: Config"), Settings(1)),
            ("Down Return", Printed("Conf: Switch Resolution to 800 * 600"), Window(800, 600),
             Settings(1)),
            ("Up Return", Printed("Conf: Exit"), Menu(5)),
            ("Up Return", Printed("Menu: Load Game: OK!"),
             Board(after_move, marks={(1, 1): "cursor"})),
            ("Escape Up Up Up Up", Menu(6)),
            ("Return", Printed("Menu: Exit Game"), Exits(0)),
        ])
        start = self.home / ".local" / "share" / "tovrik"
        self.assertEqual(sorted(path.name for path in start.iterdir()), ["img", "tovrik.sav"])
        self.assertEqual(snapshot(self.prefix), installed, "nothing written into the install")
        # Under the home only the start directory, and what the system's libraries keep for
        # themselves, as the man page says: the default sound driver's (PulseAudio's client),
        # and D-Bus's note of the session bus that it starts where none runs (SDL asks for one).
        written = [name for name, (kind, *_) in snapshot(self.home).items()
                   if not stat.S_ISDIR(kind)]
        self.assertTrue(written)
        for name in written:
            self.assertTrue(name.startswith((".local/share/tovrik/", ".config/pulse/", ".dbus/")),
                            name)

    def test_the_menu_entrys_action_plays_against_the_computer(self):
        """The menu entry's action runs the launcher with TOVRIK_COMPUTER set, and the launcher
        passes it on: the computer answers White's move."""
        entry = next((self.prefix / "share" / "applications").glob("*.desktop")).read_text()
        command = desktop_groups(entry)["Desktop Action computer"]["Exec"].split()
        game = Game(self.desktop, (), command=command,
                    environment={"PATH": f"{self.prefix / 'bin'}:{os.environ['PATH']}",
                                 "HOME": str(self.home), "XDG_DATA_HOME": None,
                                 "TOVRIK_COMPUTER": None, "TOVRIK_COMPUTER_SEED": "3"},
                    start=self.home / ".local" / "share" / "tovrik")
        self.addCleanup(game.stop)
        game.layout = (320, 240)
        self.play(game, [
            ("Return Return", Printed(BANNER, "Menu: Return to Game"),
             Board(START, marks={(1, 1): "cursor"})),
            # No capture is open to Black after this move.
            ("Right Down Down space Down Right Return n", Status("Player 1...")),
        ])

    def test_xdg_data_home_holds_the_saved_game_and_the_players_title(self):
        """Also: the player's own title picture is what the game shows, and the window's class
        is the one that the menu entry names."""
        data_home = self.folder / "data"
        own_title = data_home / "tovrik" / "img" / "800x600" / "title.png"
        own_title.parent.mkdir(parents=True)
        shutil.copy(BUILD / "img" / "800x600" / "background.png", own_title)
        game = self.launch_installed("big", data_home=str(data_home))
        self.play(game, [("", Printed(BANNER), Window(800, 600), Shows("background.png"))])
        entry = next((self.prefix / "share" / "applications").glob("*.desktop")).read_text()
        window_class = re.search(r"(?m)^StartupWMClass=(.+)$", entry).group(1)
        wm_class = self.desktop.run("xprop", "-id", game.window(), "WM_CLASS").stdout.decode()
        self.assertEqual(re.findall(r'"([^"]*)"', wm_class), [window_class, window_class])
        self.play(game, [
            ("Return Down Down", Menu(3)),
            ("Return", Printed("Menu: Save Game: OK!"), Saved(NEW_GAME_FILE)),
            ("Escape Up Up Up", Menu(6)),
            ("Return", Printed("Menu: Exit Game"), Exits(0)),
        ])
        self.assertEqual((data_home / "tovrik" / "tovrik.sav").read_bytes(), NEW_GAME_FILE)
        self.assertFalse((self.home / ".local").exists(), "no start directory under HOME")


def depends_names(field):
    """The package names of a Depends field, versions and alternatives aside."""
    return {re.match(r"\s*([a-z0-9][a-z0-9+.-]*)", alternative).group(1)
            for relation in field.split(",") for alternative in relation.split("|")}


def package_of_file(path):
    """The Debian package that owns a file, by dpkg's record; None if none does. A library's
    name may be recorded below /lib or /usr/lib (the two are one on Debian), and a link may be
    recorded where the file it leads to is not."""
    path = str(path)
    candidates = [path, "/usr" + path if path.startswith("/lib") else path,
                  str(Path(path).resolve())]
    for candidate in candidates:
        result = run(["dpkg-query", "--search", candidate])
        if result.returncode == 0:
            return result.stdout.split(":", 1)[0].split(",")[0].strip()
    return None


def installed_version(package):
    result = run(["dpkg-query", "--show", "--showformat=${db:Status-Abbrev}${Version}", package])
    if result.returncode != 0 or not result.stdout.startswith("ii"):
        return None
    return result.stdout[3:].strip()


# The commit date of both source copies that DebianPackage builds where git is installed: the
# time of every file in the packages (Wed, 20 Jan 2027 08:00:00 UTC).
COMMIT_TIME = 1800432000
GIT = shutil.which("git")


def changelog_time(changelog):
    """The date of the latest entry of the package's changelog, in seconds since 1970."""
    trailer = re.search(r"(?m)^ -- .*  (.+)$", Path(changelog).read_text()).group(1)
    return int(email.utils.parsedate_to_datetime(trailer).timestamp())


def source_copy(folder):
    """A copy of the source tree's files (those git keeps or would keep, uncommitted changes
    included; in a tree without git, or where git is not installed, all but the build folders)
    in `folder`. Where git is installed the copy is made a git repository of one commit at
    COMMIT_TIME; otherwise it is an unpacked source archive. Returns the time that a package
    built from it gives its files: the commit's, or the changelog's without git."""
    listed = run([GIT, "-C", SOURCE, "ls-files", "-z", "--cached", "--others",
                  "--exclude-standard"]) if GIT else None
    if listed is not None and listed.returncode == 0:
        for name in listed.stdout.split("\0"):
            path = SOURCE / name
            if name and (path.is_file() or path.is_symlink()):
                (folder / name).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(path, folder / name, follow_symlinks=False)
    else:
        def builds(directory, names):
            return [name for name in names if Path(directory) == SOURCE
                    and name.startswith(("build", ".git"))]
        shutil.copytree(SOURCE, folder, symlinks=True, ignore=builds, dirs_exist_ok=True)
    if not GIT:
        return changelog_time(folder / "packaging" / "changelog.in")
    dated = dict(os.environ, GIT_AUTHOR_DATE=f"@{COMMIT_TIME} +0000",
                 GIT_COMMITTER_DATE=f"@{COMMIT_TIME} +0000")
    identity = ["-c", "user.name=Tovrik test", "-c", "user.email=test@tovrik.example.org"]
    for command in (["init", "-q"], ["add", "-A"], [*identity, "commit", "-q", "-m", "copy"]):
        result = run([GIT, "-C", folder, *command], env=dated)
        if result.returncode != 0:
            raise AssertionError(f"git {command}: {result.stderr}")
    return COMMIT_TIME


class DebianPackage(Scenario):
    """The package as scripts/package.sh builds it: twice, from two copies of the sources in
    different folders, byte for byte the same, with its times from the last commit (from the
    changelog where git is not installed); lintian
    --pedantic finds no error or warning and the program is hardened; the right control fields
    and contents; as root it installs with apt-get, `tovrik` starts from the PATH in a window,
    and a purge leaves nothing behind."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.folder = Path(tempfile.mkdtemp(prefix="tovrik-package-"))
        try:
            cls.package, cls.twin = cls.build_twice()
        except BaseException:
            shutil.rmtree(cls.folder, ignore_errors=True)
            super().tearDownClass()
            raise
        fields = run(["dpkg-deb", "--field", cls.package]).stdout
        cls.fields = dict(re.findall(r"^([A-Za-z-]+): ?(.*(?:\n .*)*)", fields, re.M))
        tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(cls.package)], check=True,
                             capture_output=True, timeout=60).stdout
        cls.folder.joinpath("contents.tar").write_bytes(tar)
        with tarfile.open(cls.folder / "contents.tar") as contents:
            cls.members = {member.name.lstrip("."): member for member in contents.getmembers()
                           if member.name not in (".", "./")}

    @classmethod
    def build_twice(cls):
        """Builds the package from two copies of the sources at once, one build folder inside
        its sources and one elsewhere, one compile job each; returns the two packages."""
        # apt reads a local package as its own unprivileged user.
        cls.folder.chmod(0o755)
        sources = [cls.folder / "one" / "tovrik", cls.folder / "two" / "deeper" / "sources"]
        builds = [sources[0] / "build-package", cls.folder / "two" / "a build"]
        environment = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL="1")
        environment.pop("SOURCE_DATE_EPOCH", None)
        processes = []
        packages = []
        try:
            for source, build in zip(sources, builds):
                source.mkdir(parents=True)
                cls.file_time = source_copy(source)
                log = build.parent / f"{build.name}.log"
                with open(log, "w") as output:
                    # A session of its own, so that the whole build can be ended at once.
                    host_arch = ["--host-arch", PACKAGE_ARCH] if PACKAGE_ARCH != BUILD_ARCH else []
                    processes.append(subprocess.Popen(
                        [source / "scripts" / "package.sh", *host_arch, build], cwd=cls.folder,
                        env=environment, stdout=output, stderr=subprocess.STDOUT,
                        start_new_session=True))
            deadline = time.monotonic() + 1200
            for process, build in zip(processes, builds):
                status = process.wait(timeout=max(1.0, deadline - time.monotonic()))
                found = sorted(build.glob("*.deb"))
                if status != 0 or len(found) != 1:
                    log = build.parent / f"{build.name}.log"
                    tail = "".join(log.read_text().splitlines(True)[-30:])
                    raise AssertionError(f"scripts/package.sh made {found}:\n{tail}")
                packages.append(found[0])
        finally:
            for process in processes:
                if process.poll() is None:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        return packages

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)
        super().tearDownClass()

    def test_two_builds_in_two_folders_are_the_same(self):
        self.assertNotEqual(self.package.parent, self.twin.parent)
        self.assertEqual(self.package.read_bytes(), self.twin.read_bytes())
        # Every file's time is the last commit's (without git the changelog's), none later.
        times = {member.mtime for member in self.members.values()}
        self.assertEqual(max(times), self.file_time, "the times come from the sources")

    def test_lintian_finds_no_error_or_warning_and_the_program_is_hardened(self):
        result = run(["lintian", "--pedantic", "--display-info", "--display-experimental",
                      self.package], timeout=300)
        self.assertIn(result.returncode, (0, 1), result.stderr)
        tags = [line for line in result.stdout.splitlines() if re.match(r"^[A-Z]: ", line)]
        self.assertEqual([tag for tag in tags if tag.startswith(("E:", "W:"))], [])
        # Some of lintian's tags about hardening are only informational: none is allowed.
        self.assertEqual([tag for tag in tags
                          if re.search(r": (hardening-|binary-has-unneeded-section)", tag)], [])
        game = self.folder / "game"
        game.mkdir()
        run(["dpkg-deb", "-x", self.package, game])
        program = game / "usr" / "libexec" / "tovrik" / "tovrik"
        header = run(["readelf", "--file-header", "--wide", program]).stdout
        self.assertRegex(header, rf"Machine:\s+{re.escape(MACHINES[PACKAGE_ARCH])}\n",
                         f"a program for {PACKAGE_ARCH}")
        dynamic = run(["readelf", "--dynamic", "--wide", program]).stdout
        self.assertRegex(dynamic, r"\(FLAGS_1\).*\bNOW\b.*\bPIE\b",
                         "bound at start and position-independent")
        symbols = run(["readelf", "--dyn-syms", "--wide", program]).stdout
        self.assertIn("__stack_chk_fail", symbols, "a stack protector")
        self.assertRegex(symbols, r"\b__(?!stack)\w+_chk\b", "fortified functions")
        self.assertNotIn(".comment", run(["readelf", "--sections", "--wide", program]).stdout)
        self.assertNotIn(str(self.folder), run(["strings", "-a", program]).stdout,
                         "no build folder in the program")

    def test_warnings_do_not_stop_the_build(self):
        """A newer compiler's new warning must not keep a distribution from building the
        package: the package build compiles without -Werror."""
        flag_files = sorted(self.package.parent.glob("**/flags.make"))
        self.assertTrue(flag_files, f"the compile flags in {self.package.parent}")
        for flags in flag_files:
            # Debian's own -Werror=format-security stays: it names the one warning it stops at.
            self.assertNotRegex(flags.read_text(), r"-Werror(?!=)", flags)

    def test_control_fields(self):
        architecture = PACKAGE_ARCH
        self.assertEqual(self.package.name,
                         f"tovrik_{project_version()}_{architecture}.deb")
        for field, value in [("Package", "tovrik"), ("Version", project_version()),
                             ("Section", "games"), ("Architecture", architecture)]:
            self.assertEqual(self.fields.get(field), value, field)
        self.assertRegex(self.fields["Maintainer"], r"^[^<>\n]+ <[^@<>\s]+@[^@<>\s]+>$")
        summary, *extended = self.fields["Description"].split("\n")
        self.assertTrue(summary and extended, "a summary and a long description")
        for line in extended:
            self.assertTrue(line.startswith(" ") and len(line) <= 80, repr(line))

    def test_depends_on_the_font_and_every_library_and_recommends_sdl_mixer(self):
        depends = depends_names(self.fields["Depends"])
        self.assertIn("fonts-dejavu-core", depends)
        # SDL_mixer: recommended by name, as the game opens it at run time, where no linker
        # sees it, and plays silent without it: the library of the name the game loads, in the
        # package's architecture's library directory.
        multiarch = run(["dpkg-architecture", "--host-arch", PACKAGE_ARCH,
                         "-qDEB_HOST_MULTIARCH"]).stdout.strip()
        mixer = Path("/usr/lib") / multiarch / cache_value("TOVRIK_MIXER_SONAME")
        self.assertTrue(mixer.exists(), f"SDL_mixer's library {mixer}")
        mixer_package = package_of_file(mixer.resolve())
        self.assertIn(mixer_package, depends_names(self.fields.get("Recommends", "")))
        self.assertNotIn(mixer_package, depends)
        # Speech is opened at run time too, and only when asked for: suggested, never required.
        suggests = depends_names(self.fields.get("Suggests", ""))
        self.assertLessEqual({"libspeechd2", "speech-dispatcher"}, suggests)
        self.assertFalse({"libspeechd2", "speech-dispatcher"} & depends)
        # dpkg-shlibdeps: each library that the game links lies in a package that the
        # package depends on, by its name or by a name that it provides.
        # The packaged program's, read by readelf and found in the architecture's library
        # directory, as ldd runs no other processor's program.
        unpacked = self.folder / "depends"
        unpacked.mkdir()
        run(["dpkg-deb", "-x", self.package, unpacked])
        program = unpacked / "usr" / "libexec" / "tovrik" / "tovrik"
        needed = re.findall(r"\(NEEDED\).*\[(\S+)\]",
                            run(["readelf", "--dynamic", "--wide", program]).stdout)
        found = {library: f"/lib/{multiarch}/{library}" for library in needed}
        self.assertIn("libSDL-1.2.so.0", needed)
        for library in needed:
            with self.subTest(library=library):
                owner = package_of_file(found[library])
                self.assertIsNotNone(owner, f"no package holds {found[library]}")
                provided = run(["dpkg-query", "--show", "--showformat=${Provides}", owner]).stdout
                names = {owner} | (depends_names(provided) if provided.strip() else set())
                self.assertTrue(names & depends, f"{library} of {owner} ({names})")

    def test_contents(self):
        names = set(self.members)
        for member in self.members.values():
            self.assertTrue(member.name == "./usr" or member.name.startswith("./usr/"),
                            member.name)
            self.assertEqual((member.uid, member.gid), (0, 0), member.name)
        self.assertEqual(sorted(name for name in names if name.startswith("/usr/games/")),
                         ["/usr/games/tovrik"])
        self.assertFalse(any(name.startswith("/usr/bin") for name in names))
        for program in ("/usr/games/tovrik", "/usr/libexec/tovrik/tovrik"):
            self.assertTrue(self.members[program].isfile())
            self.assertEqual(self.members[program].mode, 0o755, program)
        font = system_font()
        for layout in LAYOUTS:
            data = f"/usr/share/tovrik/img/{layout}"
            for name in built_pictures(layout):
                self.assertTrue(self.members[f"{data}/{name}"].isfile(), name)
            link = self.members[f"{data}/font.ttf"]
            self.assertTrue(link.issym())
            self.assertFalse(link.linkname.startswith("/"), "a link within /usr is relative")
            self.assertEqual(os.path.normpath(os.path.join(data, link.linkname)), str(font))
        self.assertIn("data.tar.xz", run(["ar", "t", self.package]).stdout.split())
        for name in ["/usr/share/tovrik/img/icon.bmp", "/usr/share/man/man6/tovrik.6.gz",
                     "/usr/share/doc/tovrik/copyright", "/usr/share/doc/tovrik/changelog.gz",
                     *(f"/usr/share/icons/hicolor/{size}x{size}/apps/tovrik.png"
                       for size in MENU_ICON_SIZES)]:
            self.assertIn(name, names)
        for pattern in (r"/usr/share/applications/[^/]+\.desktop",
                        r"/usr/share/metainfo/[^/]+\.xml"):
            self.assertEqual(len([name for name in names if re.fullmatch(pattern, name)]), 1,
                             pattern)
        for member in self.members.values():
            if member.isfile() and member.name not in ("./usr/games/tovrik",
                                                       "./usr/libexec/tovrik/tovrik"):
                self.assertEqual(member.mode, 0o644, member.name)
            elif member.isdir():
                self.assertEqual(member.mode, 0o755, member.name)

    def test_apt_installs_it_tovrik_starts_from_the_path_and_purge_removes_it(self):
        if PACKAGE_ARCH != BUILD_ARCH:
            self.skipTest(f"a package for {PACKAGE_ARCH} does not run on {BUILD_ARCH}")
        if os.geteuid() != 0:
            self.skipTest("installing a package needs root")
        if installed_version("tovrik") is not None:
            self.skipTest("a tovrik package is installed already; the test leaves it alone")
        existed = {name for name in self.members if os.path.lexists(name)}
        apt = {**os.environ, "DEBIAN_FRONTEND": "noninteractive",
               "APT_LISTCHANGES_FRONTEND": "none"}
        # Each step waits less than ctest gives the whole test, so that the purge below
        # always gets its turn.
        lock = ["-o", "DPkg::Lock::Timeout=120"]
        self.addCleanup(self.purge, apt, lock)
        result = run(["apt-get", "install", "-y", "--no-install-recommends", *lock,
                      self.package], env=apt, timeout=420)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(installed_version("tovrik"), project_version())

        self.assertEqual(shutil.which("tovrik", path=PLAYER_PATH), "/usr/games/tovrik")
        home = temporary_folder(self, "tovrik-package-home-")
        start = home / ".local" / "share" / "tovrik"
        game = Game(self.desktop, command=["tovrik"], start=start,
                    environment={"PATH": PLAYER_PATH, "HOME": str(home), "XDG_DATA_HOME": None})
        self.addCleanup(game.stop)
        self.play(game, [
            ("", Printed(BANNER), Window(320, 240), Title()),
            ("Return Up", Menu(6)),
            ("Return", Printed("Menu: Exit Game"), Exits(0)),
        ])
        for layout in LAYOUTS:
            self.assertTrue((start / "img" / layout / "font.ttf").samefile(system_font()))
            self.assertTrue((start / "img" / layout / "title.png").samefile(
                f"/usr/share/tovrik/img/{layout}/title.png"))

        self.purge(apt, lock)
        self.assertIsNone(installed_version("tovrik"))
        left = sorted(name for name in self.members
                      if name not in existed and os.path.lexists(name))
        self.assertEqual(left, [], "the purge left these behind")

    def purge(self, apt, lock):
        if run(["dpkg-query", "--show", "tovrik"]).returncode == 0:
            result = run(["apt-get", "purge", "-y", *lock, "tovrik"], env=apt, timeout=420)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
