#!/usr/bin/env python3
"""Whole-process figures of the game under Xvfb, in both layouts.

For each layout the game is started several times from the build directory. Each run
reports
  - launch: the time from starting the process until the window shows the title picture,
    read from the window's own pixels (the X server's copy, as a player would see it);
  - peak memory: the process's peak resident set (VmHWM) after the idle wait;
  - idle CPU: the CPU time of all the game's threads while it waits at the title for
    3 seconds, as a share of one core.
The table gives the median of the runs.

The title picture to wait for is taken from one extra run first: once the game has sat at
the title for a while, its window's pixels are the reference. It is written as a PNG next to
the --json file (or to /tmp) so that one can look at it.

Usage: bench/measure_process.py [--build build] [--runs 7] [--display :62]
                                [--layout 320|800] [--json out.json] [--env NAME=VALUE ...]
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

IDLE_SECONDS = 3.0
LAYOUTS = {320: (320, 240, []), 800: (800, 600, ["big"])}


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
    """CPU time of all threads of the process, from the scheduler's nanosecond counters."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                total += int(stat.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def peak_resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def stop(game):
    if game.poll() is None:
        game.send_signal(signal.SIGTERM)
        try:
            game.wait(timeout=5)
        except subprocess.TimeoutExpired:
            game.kill()
            game.wait()


# Rows of the window compared while waiting: a present reaches the X server as one request,
# so three bands tell whether the picture has arrived; the whole window is checked at the end.
def bands(height):
    return [(0, 4), (height // 2, 4), (height - 4, 4)]


def start_game(build, arguments, environment):
    return subprocess.Popen([os.path.join(build, "tovrik")] + arguments, cwd=build,
                            env=environment, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def reference_picture(screen, build, layout, environment):
    """The window's pixels once the game has waited at the title for a while."""
    width, height, arguments = LAYOUTS[layout]
    game = start_game(build, arguments, environment)
    try:
        deadline = time.monotonic() + 10
        window = None
        while window is None and time.monotonic() < deadline and game.poll() is None:
            time.sleep(0.05)
            window = screen.find_window(width, height)
        if window is None:
            stop(game)
            sys.exit("measure_process: the game showed no %dx%d window: %s"
                     % (width, height, game.stderr.read().decode(errors="replace")))
        time.sleep(1.5)
        picture = screen.pixels(window, 0, width, height)
    finally:
        stop(game)
    if picture is None or len(set(picture[i:i + 4] for i in range(0, len(picture), 4 * 97))) < 3:
        sys.exit("measure_process: the title picture could not be read from the window")
    return picture


def one_run(screen, build, layout, environment, picture):
    width, height, arguments = LAYOUTS[layout]
    expected = [picture[y * width * 4:(y + rows) * width * 4] for y, rows in bands(height)]
    started = time.monotonic()
    game = start_game(build, arguments, environment)
    try:
        shown_at = None
        while shown_at is None and time.monotonic() - started < 10 and game.poll() is None:
            # Looked up on every pass: SDL may map and destroy windows of its own on the way.
            window = screen.find_window(width, height)
            if window is None:
                time.sleep(0.0005)
                continue
            seen = [screen.pixels(window, y, width, rows) for y, rows in bands(height)]
            if seen == expected:
                shown_at = time.monotonic()
                if screen.pixels(window, 0, width, height) != picture:
                    shown_at = None
        if shown_at is None:
            raise RuntimeError("the title picture did not appear: "
                               + game.stderr.read().decode(errors="replace")
                               if game.poll() is not None else "the title did not appear")
        # The idle wait starts once the title is there and the game sits in its key reader.
        before = cpu_seconds(game.pid)
        time.sleep(IDLE_SECONDS)
        idle = cpu_seconds(game.pid) - before
        peak = peak_resident_kib(game.pid)
    finally:
        stop(game)
    return {"launch_ms": (shown_at - started) * 1000.0, "peak_rss_mib": peak / 1024.0,
            "idle_cpu_percent": idle / IDLE_SECONDS * 100.0}


def start_xvfb(display):
    server = subprocess.Popen(["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten",
                               "tcp", "-br"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if server.poll() is not None:
            sys.exit("measure_process: Xvfb %s did not start (display in use?)" % display)
        try:
            return server, Screen(display)
        except OSError:
            time.sleep(0.1)
    server.kill()
    sys.exit("measure_process: Xvfb %s did not answer" % display)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="build directory (a start directory)")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--display", default=":62", help="display number for Xvfb")
    parser.add_argument("--layout", type=int, choices=sorted(LAYOUTS), action="append")
    parser.add_argument("--json", help="write every run's figures here")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="extra environment for the game (e.g. SDL_RENDER_DRIVER=opengl)")
    options = parser.parse_args()

    build = os.path.abspath(options.build)
    if not os.access(os.path.join(build, "tovrik"), os.X_OK):
        sys.exit("measure_process: no game at %s/tovrik; build it first" % build)
    environment = {k: v for k, v in os.environ.items() if not k.startswith("SDL_")}
    environment["DISPLAY"] = options.display
    for setting in options.env:
        name, _, value = setting.partition("=")
        environment[name] = value

    server, screen = start_xvfb(options.display)
    report = {"runs": options.runs, "env": options.env, "layouts": {}}
    try:
        for layout in options.layout or sorted(LAYOUTS):
            picture = reference_picture(screen, build, layout, environment)
            width, height, _ = LAYOUTS[layout]
            shot_dir = os.path.dirname(os.path.abspath(options.json)) if options.json else "/tmp"
            write_png(os.path.join(shot_dir, "title-%d.png" % layout), width, height, picture)
            runs = [one_run(screen, build, layout, environment, picture)
                    for _ in range(options.runs)]
            medians = {key: statistics.median(run[key] for run in runs) for key in runs[0]}
            report["layouts"][layout] = {"median": medians, "runs": runs}
            print("%dx%d: launch to title %.1f ms, peak resident %.1f MiB, idle CPU %.2f %% "
                  "(median of %d runs)" % (width, height, medians["launch_ms"],
                                           medians["peak_rss_mib"],
                                           medians["idle_cpu_percent"], options.runs))
            sys.stdout.flush()
    finally:
        server.terminate()
        server.wait()
    if options.json:
        with open(options.json, "w") as out:
            json.dump(report, out, indent=2)


if __name__ == "__main__":
    main()
