#!/usr/bin/env python3
"""Whole-process figures of the game under Xvfb, beside a bare window of the same SDL stack.

For each audio setting (the player's default driver, SDL_AUDIODRIVER unset, and SDL's dummy
driver, a device that always opens) and each layout, the script starts the game and
tovrik_bare_window (built with the game: SDL_Init video, SetVideoMode, one fill, one flip)
alternately, several times each, and reports
  - launch: the time from starting the process until its window shows its first picture
    (the game's title picture, the bare window's fill), read from the window's own pixels
    (the X server's copy, as a player would see it); the median of each program and their
    ratio, game / bare;
  - idle CPU and wake-ups: from one more run of the game, the CPU time of all its threads
    while it waits at the title and then in play (Return at the title, Return on the menu's
    first item) for --idle-seconds each, as a share of one core, and how often its threads
    went to sleep and woke again meanwhile (voluntary context switches of all its threads,
    per second);
  - peak memory: that run's peak resident set (VmHWM) at its end;
  - menu to board: from Return on the game menu's first item (Return to Game) until the
    window shows the whole board again, a full redraw with its 67 presents as the player
    sees it (median of --redraws runs), beside one present of the whole window of the bare
    window (TOVRIK_BARE_PRESENTS), and their ratio: what the redraw costs in whole-window
    presents of the same library, in the same run.

The pictures to wait for are taken from one extra run of each program first: once it has sat
for a while, its window's pixels are the reference. The game's title is written as a PNG next
to the --json file (or to /tmp) so that one can look at it.

With --game given twice (say a build of the code before a change and one after it), both
games take turns with the bare window, so that both meet the same load. A game of a cross build
(build-arm64/, build-armhf/) runs under the emulator that its build names
(CMAKE_CROSSCOMPILING_EMULATOR in its CMakeCache.txt): --game build --game build-arm64 compares
the emulated game with the build machine's in one run.

--library chooses the SDL 1.2 library that both programs run on: sdl12-compat (the one the
build links) or classic-sdl (SDL 1.2.15, taken from Debian's package into the build folder's
classic-sdl/ by the tests' configuration, and put first on the library path); give it twice
for both, side by side.

Usage: bench/measure_process.py [--build build] [--game DIR ...] [--runs 7]
                                [--idle-seconds 20] [--redraws 7] [--audio default|dummy ...]
                                [--layout 320|800 ...] [--display :N] [--json out.json]
                                [--env NAME=VALUE ...]
                                [--library sdl12-compat|classic-sdl ...]
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import signal
import statistics
import struct
import subprocess
import sys
import time
import zlib

LAYOUTS = {320: (320, 240, []), 800: (800, 600, ["big"])}
AUDIO = {"default": None, "dummy": "dummy"}
LIBRARIES = ["sdl12-compat", "classic-sdl"]


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
    ]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
        ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


IS_VIEWABLE = 2
Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(0xFFFFFFFF)
REVERT_TO_PARENT = 2
CURRENT_TIME = 0


class Screen:
    """A connection to the X display that reads windows' pixels."""

    def __init__(self, display_name):
        path = ctypes.util.find_library("X11")
        if path is None:
            sys.exit("measure_process: libX11 is not installed")
        self.x = ctypes.CDLL(path)
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XQueryTree.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
            ctypes.POINTER(ctypes.c_uint)]
        self.x.XGetWindowAttributes.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                          ctypes.c_ulong]
        path = ctypes.util.find_library("Xtst")
        if path is None:
            sys.exit("measure_process: libXtst is not installed")
        self.xtst = ctypes.CDLL(path)
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        # A window that disappears between two requests must not end the measurement.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.ignore_errors = handler_type(lambda display, event: 0)
        self.x.XSetErrorHandler(self.ignore_errors)
        self.display = self.x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise OSError("cannot open display " + display_name)
        self.root = self.x.XDefaultRootWindow(self.display)

    def find_window(self, width, height):
        """The viewable top-level window of the given size, or None."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not self.x.XQueryTree(self.display, self.root, ctypes.byref(root),
                                 ctypes.byref(parent), ctypes.byref(children),
                                 ctypes.byref(count)):
            return None
        found = None
        for i in range(count.value):
            attributes = XWindowAttributes()
            if (self.x.XGetWindowAttributes(self.display, children[i], ctypes.byref(attributes))
                    and attributes.map_state == IS_VIEWABLE and attributes.width == width
                    and attributes.height == height):
                found = children[i]
        if children:
            self.x.XFree(children)
        return found

    def press(self, window, key):
        """Presses and releases a key (an X keysym name) in the window, as a keyboard does."""
        code = self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(key.encode()))
        self.x.XSetInputFocus(self.display, window, REVERT_TO_PARENT, CURRENT_TIME)
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x.XSync(self.display, 0)

    def pixels(self, window, y, width, height):
        """The window's rows y..y+height as 32-bit pixels, or None."""
        image = self.x.XGetImage(self.display, window, 0, y, width, height, ALL_PLANES,
                                 Z_PIXMAP)
        if not image:
            return None
        contents = image.contents
        if contents.bits_per_pixel != 32:
            sys.exit("measure_process: the display must have 24-bit colour (Xvfb -screen 0 WxHx24)")
        data = bytearray(ctypes.string_at(contents.data, contents.bytes_per_line * height))
        self.x.XFree(contents.data)
        self.x.XFree(image)
        # The fourth byte of a 24-bit pixel is padding that the server need not keep.
        data[3::4] = bytes(len(data) // 4)
        return bytes(data)


def write_png(path, width, height, bgrx):
    """Writes 32-bit BGRX rows as an RGB PNG."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        line = bgrx[y * width * 4:(y + 1) * width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3] = line[2::4]
        rgb[1::3] = line[1::4]
        rgb[2::3] = line[0::4]
        rows += rgb

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(bytes(rows))))
        out.write(chunk(b"IEND", b""))


def cpu_seconds(pid):
    """CPU time used so far by every thread of a process, from /proc: the scheduler's
    nanoseconds where the kernel keeps them, clock ticks otherwise; 0 once it is gone."""
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return 0.0
    if os.path.exists(f"/proc/{pid}/schedstat"):
        total = 0
        for task in tasks:
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat") as stats:
                    total += int(stats.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass  # a thread that ended in between
        return total / 1e9
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rpartition(")")[2].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, ValueError, IndexError):
        return 0.0


def wakeups(pid):
    """How often the threads of a process have gone to sleep of their own accord so far (and
    so woken again): voluntary context switches, from /proc; 0 once it is gone."""
    total = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return 0
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/status") as status:
                for line in status:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended in between
    return total


def peak_resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# Rows of the window compared while waiting: a present reaches the X server as one request,
# so three bands tell whether the picture has arrived; the whole window is checked at the end.
def bands(height):
    return [(0, 4), (height // 2, 4), (height - 4, 4)]


def emulator_of(directory):
    """The command line of the emulator that the build in `directory` runs its programs under
    (a cross build's CMAKE_CROSSCOMPILING_EMULATOR), or [] for none."""
    try:
        with open(os.path.join(directory, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("CMAKE_CROSSCOMPILING_EMULATOR:"):
                    value = line.split("=", 1)[1].strip()
                    return value.split(";") if value else []
    except OSError:
        pass
    return []


class Program:
    """A program to start: its path, its working directory and its name in the report."""

    def __init__(self, name, path, directory):
        self.name, self.path, self.directory = name, path, directory
        self.emulator = emulator_of(directory)

    def start(self, layout, environment):
        _, _, arguments = LAYOUTS[layout]
        return subprocess.Popen(self.emulator + [self.path] + arguments, cwd=self.directory,
                                env=environment,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)


def failure(process, what):
    if process.poll() is None:
        return what
    return "%s (it ended with status %s: %s)" % (
        what, process.returncode, process.stderr.read().decode(errors="replace").strip())


def reference_picture(screen, program, layout, environment):
    """The window's pixels once the program has sat for a while after its start."""
    width, height, _ = LAYOUTS[layout]
    process = program.start(layout, environment)
    try:
        deadline = time.monotonic() + 10
        window = None
        while window is None and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.05)
            window = screen.find_window(width, height)
        if window is None:
            sys.exit("measure_process: " + failure(
                process, "%s showed no %dx%d window" % (program.name, width, height)))
        time.sleep(1.5)
        picture = screen.pixels(window, 0, width, height)
    finally:
        stop(process)
    # Black is what an undrawn window shows on this X server; the first picture is not black.
    if picture is None or not any(picture):
        sys.exit("measure_process: the first picture of %s could not be read from its window"
                 % program.name)
    return picture


def wait_for_picture(screen, process, layout, picture, started, what="the first picture"):
    """The window showing `picture` and the moment it was seen; raises when it never does."""
    width, height, _ = LAYOUTS[layout]
    expected = [picture[y * width * 4:(y + rows) * width * 4] for y, rows in bands(height)]
    while time.monotonic() - started < 10 and process.poll() is None:
        # Looked up on every pass: SDL may map and destroy windows of its own on the way.
        window = screen.find_window(width, height)
        if window is None:
            time.sleep(0.0005)
            continue
        seen = [screen.pixels(window, y, width, rows) for y, rows in bands(height)]
        if seen == expected:
            shown_at = time.monotonic()
            if screen.pixels(window, 0, width, height) == picture:
                return window, shown_at
        # A short rest between reads, so that the reading leaves the two programs under
        # measurement (the program and the X server) the processor.
        time.sleep(0.001)
    raise RuntimeError(failure(process, what + " did not appear"))


def launch_ms(screen, program, layout, environment, picture):
    started = time.monotonic()
    process = program.start(layout, environment)
    try:
        _, shown_at = wait_for_picture(screen, process, layout, picture, started)
    finally:
        stop(process)
    return (shown_at - started) * 1000.0


def settle(process, window=0.3, busy_share=0.03, timeout=20):
    """Waits until the process has used less than `busy_share` of a core over `window`
    seconds: what a key or the start-up made it draw is done (an idle game uses far less;
    drawing uses a whole core)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and process.poll() is None:
        before = cpu_seconds(process.pid)
        time.sleep(window)
        if cpu_seconds(process.pid) - before < busy_share * window:
            return


def idle_share(process, seconds):
    """The share of one core in per cent, and the wake-ups per second, over `seconds`."""
    before, woken = cpu_seconds(process.pid), wakeups(process.pid)
    started = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - started
    return ((cpu_seconds(process.pid) - before) / elapsed * 100.0,
            (wakeups(process.pid) - woken) / elapsed)


def idle_run(screen, game, layout, environment, picture, seconds):
    """The game's idle CPU share at the title and in play, and its peak memory."""
    width, height, _ = LAYOUTS[layout]
    process = game.start(layout, environment)
    try:
        window, _ = wait_for_picture(screen, process, layout, picture, time.monotonic())
        # The sound device and the joystick are opened once the title is on the screen.
        settle(process)
        at_title, title_wakeups = idle_share(process, seconds)
        for _ in range(2):  # Return at the title, Return on the menu's first item
            screen.press(window, "Return")
            settle(process)
        if process.poll() is not None or screen.pixels(window, 0, width, height) == picture:
            raise RuntimeError(failure(process, "the game did not go from the title into play"))
        in_play, play_wakeups = idle_share(process, seconds)
        if process.poll() is not None:
            raise RuntimeError(failure(process, "the game ended while it waited"))
        peak = peak_resident_kib(process.pid)
    finally:
        stop(process)
    return {"idle_title_percent": at_title, "idle_play_percent": in_play,
            "wakeups_title_per_s": title_wakeups, "wakeups_play_per_s": play_wakeups,
            "peak_rss_mib": peak / 1024.0}


def at_game_menu(screen, game, layout, environment, title):
    """A fresh game waiting on its game menu (Return at the title), and its window."""
    process = game.start(layout, environment)
    try:
        window, _ = wait_for_picture(screen, process, layout, title, time.monotonic())
        settle(process)
        screen.press(window, "Return")
        settle(process)
    except BaseException:
        stop(process)
        raise
    return process, window


def board_picture(screen, game, layout, environment, title):
    """The window's pixels once the game has settled after Return to Game."""
    width, height, _ = LAYOUTS[layout]
    process, window = at_game_menu(screen, game, layout, environment, title)
    try:
        screen.press(window, "Return")
        settle(process)
        return screen.pixels(window, 0, width, height)
    finally:
        stop(process)


def menu_to_board_ms(screen, game, layout, environment, title, board):
    """Milliseconds from Return to Game on the game menu until the window shows the board."""
    process, window = at_game_menu(screen, game, layout, environment, title)
    try:
        started = time.monotonic()
        screen.press(window, "Return")
        _, shown_at = wait_for_picture(screen, process, layout, board, started, "the board")
    finally:
        stop(process)
    return (shown_at - started) * 1000.0


def whole_present_ms(bare, layout, environment, presents=50):
    """The median time of one present of the whole window, as the bare window measures it."""
    _, _, arguments = LAYOUTS[layout]
    process = subprocess.Popen([bare.path] + arguments, cwd=bare.directory,
                               env=dict(environment, TOVRIK_BARE_PRESENTS=str(presents)),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    try:
        line = process.stdout.readline().decode()
    finally:
        stop(process)
    if not line.startswith("whole-window present: "):
        sys.exit("measure_process: " + failure(process, "the bare window told no present time"))
    return float(line.split()[2])


def start_xvfb(display):
    """Xvfb on the given display, or on a free one that it picks itself."""
    command = ["Xvfb", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-br", "-noreset"]
    read_end, write_end = os.pipe()
    if display:
        command.insert(1, display)
    else:
        command[1:1] = ["-displayfd", str(write_end)]
    server = subprocess.Popen(command, pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    if not display:
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            number = pipe.readline().strip()
        if not number.isdigit():
            server.kill()
            sys.exit("measure_process: Xvfb did not start")
        display = ":" + number.decode()
    else:
        os.close(read_end)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if server.poll() is not None:
            sys.exit("measure_process: Xvfb %s did not start (display in use?)" % display)
        try:
            return server, display, Screen(display)
        except OSError:
            time.sleep(0.1)
    server.kill()
    sys.exit("measure_process: Xvfb %s did not answer" % display)


def measure(screen, games, bare, layout, environment, options, shot_dir):
    """Launch figures of each game beside the bare window, and each game's idle figures."""
    width, height, _ = LAYOUTS[layout]
    titles = []
    for number, game in enumerate(games):
        titles.append(reference_picture(screen, game, layout, environment))
        name = "title-%d%s.png" % (layout, "-%d" % (number + 1) if number else "")
        write_png(os.path.join(shot_dir, name), width, height, titles[-1])
    fill = reference_picture(screen, bare, layout, environment)
    game_runs, bare_runs = [[] for _ in games], []
    for _ in range(options.runs):  # in turn, so that a change of load hits all alike
        bare_runs.append(launch_ms(screen, bare, layout, environment, fill))
        for game, title, runs in zip(games, titles, game_runs):
            runs.append(launch_ms(screen, game, layout, environment, title))
    results = []
    for game, title, runs in zip(games, titles, game_runs):
        result = {"game": game.directory, "launch_ms": statistics.median(runs),
                  "bare_launch_ms": statistics.median(bare_runs), "game_runs_ms": runs,
                  "bare_runs_ms": bare_runs}
        result["ratio"] = result["launch_ms"] / result["bare_launch_ms"]
        result.update(idle_run(screen, game, layout, environment, title, options.idle_seconds))
        results.append(result)
    if options.redraws > 0:
        # In turn, as the launches: the same load for every game and the bare window's presents.
        boards = [board_picture(screen, game, layout, environment, title)
                  for game, title in zip(games, titles)]
        redraws, presents = [[] for _ in games], []
        for _ in range(options.redraws):
            presents.append(whole_present_ms(bare, layout, environment))
            for game, title, board, times in zip(games, titles, boards, redraws):
                times.append(menu_to_board_ms(screen, game, layout, environment, title, board))
        for result, times in zip(results, redraws):
            result["menu_to_board_ms"] = statistics.median(times)
            result["menu_to_board_runs_ms"] = times
            result["whole_present_ms"] = statistics.median(presents)
            result["whole_present_runs_ms"] = presents
            result["menu_to_board_presents"] = (result["menu_to_board_ms"]
                                                / result["whole_present_ms"])
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build",
                        help="build directory (holds tovrik_bare_window, and the game)")
    parser.add_argument("--game", action="append",
                        help="start directory of a game to measure, holding tovrik and img/ "
                             "(default: the build directory); give it twice to compare two "
                             "builds under the same load")
    parser.add_argument("--runs", type=int, default=7, help="launches of each program")
    parser.add_argument("--idle-seconds", type=float, default=20.0,
                        help="length of each idle measurement")
    parser.add_argument("--redraws", type=int, default=7,
                        help="menu-to-board runs of each game (0: none)")
    parser.add_argument("--audio", choices=sorted(AUDIO), action="append",
                        help="audio setting (default: both)")
    parser.add_argument("--layout", type=int, choices=sorted(LAYOUTS), action="append")
    parser.add_argument("--display", help="display for Xvfb (default: a free one)")
    parser.add_argument("--json", help="write every run's figures here")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="extra environment for both programs (e.g. SDL_RENDER_DRIVER=opengl)")
    parser.add_argument("--library", choices=LIBRARIES, action="append",
                        help="SDL 1.2 library to run both programs on (default: sdl12-compat)")
    options = parser.parse_args()

    build = os.path.abspath(options.build)
    games = []
    for directory in options.game or [options.build]:
        start = os.path.abspath(directory)
        games.append(Program("the game in " + start, os.path.join(start, "tovrik"), start))
    bare = Program("the bare window", os.path.join(build, "tovrik_bare_window"), build)
    for program in games + [bare]:
        if not os.access(program.path, os.X_OK):
            sys.exit("measure_process: no program at %s; build it first" % program.path)
    shot_dir = os.path.dirname(os.path.abspath(options.json)) if options.json else "/tmp"

    server, display, screen = start_xvfb(options.display)
    base = {k: v for k, v in os.environ.items() if not k.startswith("SDL_")}
    base["DISPLAY"] = display
    for setting in options.env:
        name, _, value = setting.partition("=")
        base[name] = value
    load = os.getloadavg()[0]
    report = {"runs": options.runs, "idle_seconds": options.idle_seconds, "env": options.env,
              "load_average_at_start": load, "results": {}}
    print("load average at the start: %.2f" % load)
    try:
        for library in options.library or ["sdl12-compat"]:
            with_library = dict(base)
            if library == "classic-sdl":
                classic = os.path.join(build, "classic-sdl")
                if not os.path.exists(os.path.join(classic, "libSDL-1.2.so.0")):
                    sys.exit("measure_process: no classic SDL in %s; configure the build with "
                             "its tests (or run scripts/classic_sdl.sh %s)" % (classic, classic))
                with_library["LD_LIBRARY_PATH"] = classic
            for audio in options.audio or ["default", "dummy"]:
                environment = dict(with_library)
                if AUDIO[audio] is not None:
                    environment["SDL_AUDIODRIVER"] = AUDIO[audio]
                for layout in options.layout or sorted(LAYOUTS):
                    width, height, _ = LAYOUTS[layout]
                    results = measure(screen, games, bare, layout, environment, options,
                                      shot_dir)
                    report["results"]["%s %s %d" % (library, audio, layout)] = results
                    for result in results:
                        print("%s, %s audio, %dx%d%s: launch to title %.1f ms, bare window "
                              "%.1f ms, ratio %.2f; idle %.2f %% at the title, %.2f %% in play, "
                              "%.1f and %.1f wake-ups a second (%g s each); peak resident "
                              "%.1f MiB (medians of %d launches)"
                              % (library, audio, width, height,
                                 ", " + result["game"] if len(games) > 1 else "",
                                 result["launch_ms"], result["bare_launch_ms"], result["ratio"],
                                 result["idle_title_percent"], result["idle_play_percent"],
                                 result["wakeups_title_per_s"], result["wakeups_play_per_s"],
                                 options.idle_seconds, result["peak_rss_mib"], options.runs))
                        if options.redraws > 0:
                            print("    menu to board %.1f ms, whole-window present %.2f ms "
                                  "(bare window): %.1f whole-window presents (medians of %d)"
                                  % (result["menu_to_board_ms"], result["whole_present_ms"],
                                     result["menu_to_board_presents"], options.redraws))
                    sys.stdout.flush()
    finally:
        server.terminate()
        server.wait()
    if options.json:
        with open(options.json, "w") as out:
            json.dump(report, out, indent=2)


if __name__ == "__main__":
    main()
