"""The acceptance suite's harness: a real X server, the real game in a window, real key presses.

Xvfb gives the suite an X server of its own on a display it picks itself, with openbox as the
window manager that a player's desktop has. The game runs from a copy of the built start
directory with its standard output and error captured in files. Keys reach it through the XTEST
extension, with the window focused by xdotool, and its pixels come back through xwd. What the
window should show is drawn by `reference_screen` from the game's own pictures, font and layout
numbers, and compared region by region within the colour loss of a 16-bit screen.

Everything here waits with a time limit and ends only the processes it started, by their ids.
"""

import contextlib
import ctypes
import json
import os
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

# The benchmark's readings of a process's CPU time and wake-ups serve the suite as well.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench"))
from measure_process import cpu_seconds, idle_share  # noqa: E402

BUILD = Path(os.environ.get("TOVRIK_BUILD_DIR", Path(__file__).resolve().parents[2] / "build"))
REFERENCE_SCREEN = Path(os.environ.get("TOVRIK_REFERENCE_SCREEN",
                                       BUILD / "tests" / "acceptance" / "reference_screen"))
# Failed checks leave what the window showed and what it should have shown here.
FAILURES = BUILD / "acceptance-failures"

# A cross build's programs (the game, the reference drawing) run under the emulator that its
# build names (qemu's user mode), given here as a command line. The sanitizers' bookkeeping and
# the emulator's translation make every wake-up of the game dearer, by this much at most.
EMULATOR = shlex.split(os.environ.get("TOVRIK_EMULATOR", ""))
SLOWED = 5 if EMULATOR else 3 if os.environ.get("TOVRIK_SANITIZED") == "1" else 1


def target_command(command, variables=None):
    """The command line that runs `command`, a program built for the target. The dynamic
    loader's variables in `variables` (taken out of it) go to the emulated program alone, with
    qemu's -E: the emulator is a program of the build machine, whose loader would try to load
    the target's libraries into it."""
    if not EMULATOR:
        return list(command)
    loader = []
    for name in ("LD_PRELOAD", "LD_LIBRARY_PATH"):
        if variables is not None and name in variables:
            loader += ["-E", f"{name}={variables.pop(name)}"]
    return [*EMULATOR, *loader, *command]

# The SDL library the game runs on (see cmake/SdlLibraries.cmake): "classic-sdl" runs it with
# the library path that the test was given, on classic SDL 1.2.15; the suite's own programs
# (the reference drawing, the X server and its tools) keep the system's libraries.
SDL_LIBRARY = os.environ.get("TOVRIK_SDL_LIBRARY")
GAME_LIBRARY_PATH = os.environ.pop("LD_LIBRARY_PATH", None) if SDL_LIBRARY else None

# Largest difference of one colour channel between the window and the reference: a 16-bit
# screen keeps five or six bits per channel, and blending on the way adds a little more.
TOLERANCE = 16
# The desktop's screen. A window that grows stays where it stood, and the window manager
# shrinks whatever would reach past the screen's edge: the game's window, centred at 320x240
# and then switched to 800x600, needs more than 1280 pixels of width to keep its size.
X_SCREEN = "1600x1200x24"


# ---------------------------------------------------------------------------------------------
# Pictures: 24-bit RGB in memory, read from xwd, PPM and PNG, written as PNG.

class Picture:
    def __init__(self, width, height, rgb):
        assert len(rgb) == width * height * 3, "picture data does not match its size"
        self.width, self.height, self.rgb = width, height, bytes(rgb)

    @property
    def size(self):
        return (self.width, self.height)

    def crop(self, x, y, width, height):
        width = max(0, min(width, self.width - x))
        height = max(0, min(height, self.height - y))
        rows = [self.rgb[((y + r) * self.width + x) * 3:((y + r) * self.width + x + width) * 3]
                for r in range(height)]
        return Picture(width, height, b"".join(rows))

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    @staticmethod
    def from_ppm(data):
        """A binary PPM picture as reference_screen writes it: "P6\nW H\n255\n" and pixels."""
        magic, size, maximum, pixels = data.split(b"\n", 3)
        if magic != b"P6" or maximum != b"255":
            raise ValueError("not a binary 8-bit PPM picture")
        width, height = (int(n) for n in size.split())
        return Picture(width, height, pixels[:width * height * 3])

    @staticmethod
    def from_xwd(data):
        """A window dump of a 24- or 32-bit TrueColor or DirectColor visual."""
        header = struct.unpack(">25I", data[:100])
        header_size, width, height = header[0], header[4], header[5]
        byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
        masks, colour_count = header[14:17], header[19]
        if bits_per_pixel not in (24, 32):
            raise ValueError(f"window dump with {bits_per_pixel} bits per pixel")
        pixels = data[header_size + 12 * colour_count:]
        shifts = [(mask & -mask).bit_length() - 1 for mask in masks]
        step = bits_per_pixel // 8
        order = "little" if byte_order == 0 else "big"
        out = bytearray(width * height * 3)
        if step == 4 and order == "little" and masks == (0xff0000, 0xff00, 0xff):
            # Blue, green, red and a spare byte per pixel, as Xvfb's 24-bit screen gives them:
            # each channel taken by slicing, much faster than pixel by pixel.
            rows = b"".join(pixels[y * bytes_per_line:y * bytes_per_line + width * 4]
                            for y in range(height))
            out[0::3], out[1::3], out[2::3] = rows[2::4], rows[1::4], rows[0::4]
            return Picture(width, height, out)
        i = 0
        for y in range(height):
            row = pixels[y * bytes_per_line:y * bytes_per_line + width * step]
            for x in range(0, width * step, step):
                value = int.from_bytes(row[x:x + step], order)
                out[i] = (value & masks[0]) >> shifts[0]
                out[i + 1] = (value & masks[1]) >> shifts[1]
                out[i + 2] = (value & masks[2]) >> shifts[2]
                i += 3
        return Picture(width, height, out)

    @staticmethod
    def from_png(data):
        """An 8-bit RGB or RGBA PNG picture (alpha is dropped), as the suite writes them."""
        if data[:8] != b"\x89PNG\r\n\x1a\n":
            raise ValueError("not a PNG picture")
        pos, idat, header = 8, [], None
        while pos < len(data):
            length, kind = struct.unpack(">I4s", data[pos:pos + 8])
            body = data[pos + 8:pos + 8 + length]
            pos += 12 + length
            if kind == b"IHDR":
                header = struct.unpack(">IIBBBBB", body)
            elif kind == b"IDAT":
                idat.append(body)
        width, height, depth, colour, _, _, interlace = header
        if depth != 8 or colour not in (2, 6) or interlace:
            raise ValueError("only 8-bit RGB or RGBA PNG pictures without interlacing are read")
        channels = 3 if colour == 2 else 4
        raw = zlib.decompress(b"".join(idat))
        stride = width * channels
        previous = bytearray(stride)
        out = bytearray()
        for y in range(height):
            kind = raw[y * (stride + 1)]
            line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
            _unfilter(kind, line, previous, channels)
            out += line if channels == 3 else b"".join(
                line[i:i + 3] for i in range(0, stride, 4))
            previous = line
        return Picture(width, height, out)

    def png(self):
        stride = self.width * 3
        raw = b"".join(b"\0" + self.rgb[y * stride:(y + 1) * stride] for y in range(self.height))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))
        return (b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def _unfilter(kind, line, previous, step):
    for i in range(len(line)):
        left = line[i - step] if i >= step else 0
        up = previous[i]
        corner = previous[i - step] if i >= step else 0
        if kind == 1:
            line[i] = (line[i] + left) & 255
        elif kind == 2:
            line[i] = (line[i] + up) & 255
        elif kind == 3:
            line[i] = (line[i] + (left + up) // 2) & 255
        elif kind == 4:
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
            line[i] = (line[i] + predictor) & 255


def centred_on_black(picture, size):
    """A picture of `size`, black but for `picture` in its middle."""
    width, height = size
    left, top = (width - picture.width) // 2, (height - picture.height) // 2
    rows = []
    for y in range(height):
        if top <= y < top + picture.height:
            line = picture.rgb[(y - top) * picture.width * 3:(y - top + 1) * picture.width * 3]
            rows.append(bytes(left * 3) + line + bytes((width - left - picture.width) * 3))
        else:
            rows.append(bytes(width * 3))
    return Picture(width, height, b"".join(rows))


def largest_difference(a, b):
    """The largest difference of one colour channel between two pictures of one size."""
    if a.size != b.size:
        return 256
    if a.rgb == b.rgb:
        return 0
    return max(abs(x - y) for x, y in zip(a.rgb, b.rgb))


def differing_fraction(a, b, tolerance=TOLERANCE):
    """The share of pixels of which a channel differs by more than `tolerance`."""
    if a.size != b.size:
        return 1.0
    bad = 0
    for i in range(0, len(a.rgb), 3):
        if (abs(a.rgb[i] - b.rgb[i]) > tolerance or abs(a.rgb[i + 1] - b.rgb[i + 1]) > tolerance
                or abs(a.rgb[i + 2] - b.rgb[i + 2]) > tolerance):
            bad += 1
    return bad / max(1, a.width * a.height)


# ---------------------------------------------------------------------------------------------
# The reference: the game's layouts, and pictures drawn as the game draws them.

_layouts = None


def layouts():
    """Both screen layouts, keyed by window size: (320, 240) and (800, 600)."""
    global _layouts
    if _layouts is None:
        text = subprocess.run(target_command([str(REFERENCE_SCREEN), "layouts"]), check=True,
                              capture_output=True, timeout=30).stdout
        _layouts = {}
        for layout in json.loads(text).values():
            layout["directory"] = BUILD / layout["pictureDirectory"]
            _layouts[(layout["screenWidth"], layout["screenHeight"])] = layout
    return _layouts


def reference(layout, width, height, items):
    """A width x height picture with `items` drawn in order onto a black 16-bit screen: each
    item is ("picture", file name, x, y) or ("text", status message, x, y)."""
    command = [str(REFERENCE_SCREEN), "draw", str(layout["directory"]),
               str(layout["fontPointSize"]), str(width), str(height)]
    for kind, value, x, y in items:
        command += [kind, value, str(x), str(y)]
    result = subprocess.run(target_command(command), capture_output=True, timeout=30)
    if result.returncode != 0:
        raise RuntimeError(f"reference_screen failed: {result.stderr.decode(errors='replace')}")
    return Picture.from_ppm(result.stdout)


# ---------------------------------------------------------------------------------------------
# Processes: each child gets SIGTERM when the suite's process dies, so nothing outlives a run
# that was cut short.

_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    try:
        ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


def stop_process(process, grace=3.0):
    """Ends a process that the suite started, by its id: SIGTERM, then SIGKILL."""
    if process.poll() is not None:
        return process.returncode
    process.send_signal(signal.SIGTERM)
    try:
        return process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait(timeout=grace)


def running(pid):
    """Whether a thread of a process is on a CPU or waiting for one (or for the disk). On a
    loaded machine a process that has work to do may get no CPU for a while: its CPU time
    alone would take it for idle."""
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return False
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/stat") as stat:
                state = stat.read().rpartition(")")[2].split()[0]
        except (OSError, IndexError):
            continue  # a thread that ended in between
        if state in ("R", "D"):
            return True
    return False


class Desktop:
    """An X server (Xvfb) on a free display, with a screen larger than the game's largest
    window, and a window manager (openbox), as a player's desktop has one: it is what gives a
    window the whole screen when the game asks for full screen. `window_manager=False` gives
    the bare X server, quicker to start where a scenario needs many of them."""

    def __init__(self, window_manager=True):
        self.folder = Path(tempfile.mkdtemp(prefix="tovrik-desktop-"))
        self.x_server = self._start_x_server()
        self.environment = dict(os.environ, DISPLAY=self.display)
        self.window_manager = self._start_window_manager() if window_manager else None

    def _start_x_server(self):
        read_end, write_end = os.pipe()
        process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", X_SCREEN, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=_die_with_parent)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = pipe.read(16)
                if not chunk:
                    break
                number += chunk
        if not number.strip().isdigit():
            stop_process(process)
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.strip().decode()
        return process

    def _start_window_manager(self):
        ready = self.folder / "window-manager-ready"
        environment = dict(self.environment, XDG_CONFIG_HOME=str(self.folder / "config"),
                           XDG_CACHE_HOME=str(self.folder / "cache"))
        process = subprocess.Popen(
            ["openbox", "--sm-disable", "--startup", f"touch {ready}"], env=environment,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        deadline = time.monotonic() + 20
        while not ready.exists():
            if process.poll() is not None or time.monotonic() > deadline:
                stop_process(process)
                self.stop()
                raise RuntimeError("the window manager (openbox) did not start")
            time.sleep(0.02)
        return process

    @property
    def screen_size(self):
        width, height, _ = X_SCREEN.split("x")
        return (int(width), int(height))

    def running(self):
        """Whether the X server or the window manager has work in hand (see `running`)."""
        return running(self.x_server.pid) or (
            self.window_manager is not None and running(self.window_manager.pid))

    def busy_seconds(self):
        busy = cpu_seconds(self.x_server.pid)
        if self.window_manager is not None:
            busy += cpu_seconds(self.window_manager.pid)
        return busy

    def end_x_server(self, how=signal.SIGKILL):
        """Ends the X server under whatever runs on it, as a lost connection or the end of a
        session does: SIGKILL drops it at once, SIGTERM lets it close its connections."""
        self.x_server.send_signal(how)
        self.x_server.wait(timeout=10)

    def geometry(self, window):
        """(x, y, width, height) of a window's inside on the screen."""
        result = self.run("xdotool", "getwindowgeometry", "--shell", window)
        fields = dict(line.split("=", 1) for line in result.stdout.decode().split())
        return tuple(int(fields[name]) for name in ("X", "Y", "WIDTH", "HEIGHT"))

    def press_key(self, name):
        """Presses and releases the key of the X key name `name` ("Return", "n", ...) through
        the XTEST extension, as a keyboard does: a press, then a release. (xdotool sends a
        release of the key just before each press, at the same server time; SDL 1.2.15 takes
        such a pair for the keyboard's own repeat and drops the press whenever both are
        already waiting together.) A connection of its own for each key: an open one would
        take the suite down with the X server when a scenario ends the server."""
        xlib = ctypes.CDLL("libX11.so.6")
        xtest = ctypes.CDLL("libXtst.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XStringToKeysym.restype = ctypes.c_ulong
        xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
        xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                            ctypes.c_ulong]
        connection = xlib.XOpenDisplay(self.display.encode())
        if not connection:
            raise AssertionError(f"couldn't reach the X server {self.display} to press {name}")
        try:
            code = xlib.XKeysymToKeycode(connection, xlib.XStringToKeysym(name.encode()))
            if code == 0:
                raise AssertionError(f"no key {name!r} on the X server's keyboard")
            xtest.XTestFakeKeyEvent(connection, code, 1, 0)
            xtest.XTestFakeKeyEvent(connection, code, 0, 0)
            xlib.XSync(connection, 0)
        finally:
            xlib.XCloseDisplay(connection)

    def screenshot(self):
        """What the whole screen shows, or None."""
        result = self.run("xwd", "-silent", "-root")
        if result.returncode != 0 or len(result.stdout) < 100:
            return None
        return Picture.from_xwd(result.stdout)

    def _visible_windows_of_class(self, name):
        return self.run("xdotool", "search", "--onlyvisible", "--class", name).stdout.split()

    @contextlib.contextmanager
    def covered(self, x, y, width, height, timeout=10):
        """Another program's window (xlogo) over the rectangle x, y, width, height of the
        screen for the `with` block, which gets the (x, y, width, height) of its inside. The
        window manager puts the other window's frame where the window was asked for and its
        inside below the frame's title bar, so it is asked for with a margin all round. The
        other window is gone when the block is left."""
        margin = 60
        left, top = max(0, x - margin), max(0, y - 2 * margin)
        size = f"{x + width + margin - left}x{y + height + 2 * margin - top}"
        process = subprocess.Popen(
            ["xlogo", "-geometry", f"{size}+{left}+{top}"], env=self.environment,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        try:
            deadline = time.monotonic() + timeout
            while not self._visible_windows_of_class("xlogo"):
                if process.poll() is not None or time.monotonic() > deadline:
                    raise AssertionError("the covering window (xlogo) did not appear")
                time.sleep(0.05)
            yield self.geometry(self._visible_windows_of_class("xlogo")[-1])
        finally:
            stop_process(process)
            deadline = time.monotonic() + timeout
            while self._visible_windows_of_class("xlogo") and time.monotonic() < deadline:
                time.sleep(0.05)

    def flash_cover(self, x, y, width, height, seconds=0.05):
        """Puts a window of another client over the rectangle x, y, width, height of the
        screen and takes it away again after `seconds`, past the window manager (an
        override-redirect window, as xrefresh makes): in a few milliseconds the windows under
        it lose that part of their picture and are asked to show it again."""
        class Attributes(ctypes.Structure):
            _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                        ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                        ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                        ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong),
                        ("cursor", ctypes.c_ulong)]
        xlib = ctypes.CDLL("libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
        xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                             ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                             ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        xlib.XChangeWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                                 ctypes.POINTER(Attributes)]
        for name in ("XMapRaised", "XDestroyWindow"):
            getattr(xlib, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        connection = xlib.XOpenDisplay(self.display.encode())
        if not connection:
            raise AssertionError(f"couldn't reach the X server {self.display} to cover a window")
        try:
            cover = xlib.XCreateSimpleWindow(connection, xlib.XDefaultRootWindow(connection), x, y,
                                             width, height, 0, 0, 0xff00ff)
            attributes = Attributes(override_redirect=1)
            xlib.XChangeWindowAttributes(connection, cover, 1 << 9, ctypes.byref(attributes))
            xlib.XMapRaised(connection, cover)
            xlib.XSync(connection, 0)
            time.sleep(seconds)
            xlib.XDestroyWindow(connection, cover)
            xlib.XSync(connection, 0)
        finally:
            xlib.XCloseDisplay(connection)

    @contextlib.contextmanager
    def window_manager_stopped(self):
        """The window manager stopped (SIGSTOP) for the `with` block and continued after it:
        whatever it is asked to do meanwhile, such as giving a window the whole screen or a
        new size, it carries out only when the block is left."""
        self.window_manager.send_signal(signal.SIGSTOP)
        try:
            yield
        finally:
            self.window_manager.send_signal(signal.SIGCONT)

    def run(self, *arguments, timeout=10):
        return subprocess.run(list(arguments), env=self.environment, capture_output=True,
                              timeout=timeout)

    def stop(self):
        if getattr(self, "window_manager", None) is not None:
            stop_process(self.window_manager)
        stop_process(self.x_server)
        shutil.rmtree(self.folder, ignore_errors=True)


@contextlib.contextmanager
def busy_cores(count=None):
    """Every core this process may use (two to four of them) kept busy by child processes
    that spin for the `with` block, as other work on a loaded machine does."""
    if count is None:
        count = min(4, max(2, len(os.sched_getaffinity(0))))
    spinners = []
    try:
        for _ in range(count):
            spinners.append(subprocess.Popen([sys.executable, "-c", "while True: pass"],
                                             preexec_fn=_die_with_parent))
        yield
    finally:
        for spinner in spinners:
            stop_process(spinner)


class Game:
    """One run of the built game in a fresh copy of the start directory.

    With `command`, that program is started instead (an installed launcher, say), from a
    folder of its own and with `environment` laid over the desktop's (None removes a
    variable); `start` then names the start directory where it keeps its saved game."""

    def __init__(self, desktop, arguments=(), with_pictures=True, saved_game=None,
                 command=None, environment=None, start=None):
        self.desktop = desktop
        self.folder = Path(tempfile.mkdtemp(prefix="tovrik-acceptance-"))
        if command is None:
            self.start = self.folder / "start"
            self.start.mkdir()
            shutil.copy2(BUILD / "tovrik", self.start / "tovrik")
            if with_pictures:
                shutil.copytree(BUILD / "img", self.start / "img")
            command, directory = [str(self.start / "tovrik")], self.start
            built = True
        else:
            self.start = Path(start)
            command, directory = list(command), self.folder
            built = False
        if saved_game is not None:
            self.start.mkdir(parents=True, exist_ok=True)
            (self.start / "tovrik.sav").write_bytes(saved_game)
        self.stdout_path = self.folder / "stdout.txt"
        self.stderr_path = self.folder / "stderr.txt"
        variables = dict(desktop.environment)
        variables.pop("SDL_VIDEODRIVER", None)
        if GAME_LIBRARY_PATH is not None:
            variables["LD_LIBRARY_PATH"] = GAME_LIBRARY_PATH
        for name, value in (environment or {}).items():
            if value is None:
                variables.pop(name, None)
            else:
                variables[name] = value
        if built:
            command = target_command(command, variables)
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(
                [*command, *arguments], cwd=directory, env=variables,
                stdin=subprocess.DEVNULL, stdout=out, stderr=err, preexec_fn=_die_with_parent)
        # Standard-output lines already checked, and the layout the window should have.
        self.lines_seen = 0
        self.layout = (320, 240)
        self.library_checked = False

    # -- what the game wrote ------------------------------------------------------------------

    def output(self):
        return self.stdout_path.read_bytes().decode(errors="replace")

    def errors(self):
        return self.stderr_path.read_bytes().decode(errors="replace")

    def saved_game(self):
        path = self.start / "tovrik.sav"
        return path.read_bytes() if path.exists() else None

    # -- its window ---------------------------------------------------------------------------

    def visible_windows(self, pattern="."):
        """(id, caption) of the visible windows whose caption matches `pattern`, ignoring
        case, newest last."""
        result = self.desktop.run("xdotool", "search", "--onlyvisible", "--name", pattern)
        return [(window, self.desktop.run("xdotool", "getwindowname", window).stdout
                 .decode(errors="replace").rstrip("\n"))
                for window in result.stdout.decode().split()]

    def window(self):
        """The id of the visible window captioned exactly "Tovrik", or None."""
        # xdotool's search ignores case; the caption is compared again to the letter.
        matches = [window for window, caption in self.visible_windows("^Tovrik$")
                   if caption == "Tovrik"]
        if matches:
            self.check_sdl_library()
        return matches[-1] if matches else None

    def describe_windows(self):
        captions = [caption for _, caption in self.visible_windows()]
        return f"visible windows: {captions}" if captions else "no visible window"

    def sdl_library_file(self):
        """The file of SDL 1.2's library (libSDL-1.2.so.0) that the running game has loaded,
        or None."""
        try:
            with open(f"/proc/{self.process.pid}/maps") as maps:
                for line in maps:
                    path = line.split(maxsplit=5)[5:]
                    if path and "/libSDL-1.2.so" in path[0]:
                        return os.path.realpath(path[0].strip())
        except OSError:
            pass
        return None

    def check_sdl_library(self):
        """Fails when the game does not run on the SDL library that the test is labelled with:
        the other library would go untested without a word."""
        if self.library_checked or SDL_LIBRARY is None:
            return
        loaded = self.sdl_library_file()
        if loaded is None:
            return  # not this game's process (a launcher), or it has already ended
        classic = GAME_LIBRARY_PATH is not None and any(
            os.path.dirname(loaded) == os.path.realpath(folder)
            for folder in GAME_LIBRARY_PATH.split(":") if folder)
        if classic != (SDL_LIBRARY == "classic-sdl"):
            raise AssertionError(f"the game runs on {loaded}, not on {SDL_LIBRARY}")
        self.library_checked = True

    def wait_for_window(self, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            window = self.window()
            if window is not None:
                return window
            if self.process.poll() is not None:
                return None
            time.sleep(0.05)
        return None

    def geometry(self):
        """(x, y, width, height) of the window's inside on the screen, or None."""
        window = self.window()
        return None if window is None else self.desktop.geometry(window)

    def screenshot(self):
        window = self.window()
        if window is None:
            return None
        result = self.desktop.run("xwd", "-silent", "-id", window)
        if result.returncode != 0 or len(result.stdout) < 100:
            return None
        return Picture.from_xwd(result.stdout)

    # -- playing ------------------------------------------------------------------------------

    def press(self, key):
        """Presses and releases one key in the focused window, then waits until the game has
        dealt with it."""
        window = self.wait_for_window()
        if window is None:
            raise AssertionError(f"no window captioned \"Tovrik\" to press {key} in "
                                 f"({self.describe_windows()}); the game {self.describe_exit()}")
        result = self.desktop.run("xdotool", "windowfocus", "--sync", window)
        if result.returncode != 0:
            raise AssertionError(f"xdotool could not focus the window to press {key}: "
                                 f"{result.stderr.decode()}")
        self.desktop.press_key(key)
        self.settle()

    def settle(self, quiet=0.12, timeout=20):
        """Waits until neither the game nor the X server has used any CPU worth counting, nor
        had a thread waiting for a CPU, for `quiet` seconds: the key has been read and
        everything it drew is on the screen, also when other work keeps every core busy."""
        time.sleep(0.03)
        deadline = time.monotonic() + timeout
        last = self._busy_seconds()
        quiet_since = time.monotonic()
        while time.monotonic() < deadline and self.process.poll() is None:
            time.sleep(0.02)
            now_busy = self._busy_seconds()
            if now_busy - last > 0.002 or running(self.process.pid) or self.desktop.running():
                quiet_since = time.monotonic()
            last = now_busy
            if time.monotonic() - quiet_since >= quiet:
                return

    def _busy_seconds(self):
        return cpu_seconds(self.process.pid) + self.desktop.busy_seconds()

    def idle_figures(self, seconds=3.0):
        """The share of one core the game used over `seconds` of waiting, and how often its
        threads woke per second meanwhile."""
        percent, woken = idle_share(self.process, seconds)
        return percent / 100.0, woken

    def wait_exit(self, timeout=10):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def describe_exit(self):
        status = self.process.poll()
        if status is None:
            return "is still running"
        return f"ended with status {status}; standard error: {self.errors().strip()!r}"

    def stop(self):
        stop_process(self.process)
        shutil.rmtree(self.folder, ignore_errors=True)
