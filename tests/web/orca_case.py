#!/usr/bin/env python3
"""The page played through a real screen reader: Debian's Orca reading a browser.

A desktop of its own (Xvfb with openbox), its own D-Bus session bus and AT-SPI bus,
speech-dispatcher whose one output module writes every text it is given to a file, Orca on
that session, and Firefox ESR or Chromium in a real window showing the built site. Real key
presses (xdotool), the game's keys only: no screen reader key is ever pressed. After each key
the test waits for what Orca says and checks it: the page's words heard once each, every key
reaching the game (the words tell where the game is), full screen on and off.

    python3 tests/web/orca_case.py firefox|chromium SITE_FOLDER [HEARD_MD]

writes what Orca spoke, key by key, to HEARD_MD when given (docs/heard-game.md's table).
"""

import contextlib
import functools
import http.server
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

# Orca speaks a message a moment after the page's change; a key's words are complete once Orca
# has said nothing for this long.
QUIET = 0.8


class Failure(Exception):
    pass


def wait_for(what, check, timeout):
    """Waits until check() gives something true and returns it; fails naming what it waited for."""
    end = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > end:
            raise Failure(f"waited {timeout} s for {what}")
        time.sleep(0.05)


class Session:
    """Every process of the test, each in a process group of its own, ended by its id."""

    def __init__(self, folder):
        self.folder = folder
        self.processes = []
        self.env = dict(os.environ)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "SPEECHD_ADDRESS",
                     "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SESSION_MANAGER"):
            self.env.pop(name, None)
        home = folder / "home"
        (home / ".config").mkdir(parents=True)
        runtime = folder / "runtime"
        runtime.mkdir(mode=0o700)
        self.env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                        XDG_CACHE_HOME=str(home / ".cache"), XDG_DATA_HOME=str(home / ".local"),
                        XDG_RUNTIME_DIR=str(runtime), NO_AT_BRIDGE="0", GTK_MODULES="",
                        GNOME_ACCESSIBILITY="1", ACCESSIBILITY_ENABLED="1", LANG="C.UTF-8",
                        MOZ_CRASHREPORTER_DISABLE="1", MOZ_ENABLE_WAYLAND="0")

    def start(self, name, command, **options):
        log = open(self.folder / f"{name}.log", "wb")
        process = subprocess.Popen(command, env=self.env, stdout=options.pop("stdout", log),
                                   stderr=log, stdin=subprocess.DEVNULL, start_new_session=True,
                                   **options)
        self.processes.append((name, process))
        return process

    def stop(self):
        for name, process in reversed(self.processes):
            if process.poll() is None:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(process.pid, signal.SIGTERM)
        end = time.monotonic() + 5
        for name, process in reversed(self.processes):
            try:
                process.wait(max(0.1, end - time.monotonic()))
            except subprocess.TimeoutExpired:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(process.pid, signal.SIGKILL)
                process.wait()

    def desktop(self):
        read, write = os.pipe()
        self.start("xvfb", ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                            "-noreset", "-nolisten", "tcp"], pass_fds=(write,))
        os.close(write)
        with os.fdopen(read) as display:
            number = display.readline().strip()
        if not number:
            raise Failure("Xvfb gave no display: " + self.log("xvfb"))
        self.env["DISPLAY"] = ":" + number
        bus = self.start("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise Failure("dbus-daemon gave no address: " + self.log("dbus"))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.start("openbox", ["openbox", "--sm-disable"])
        self.start("atspi", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately",
                             "--a11y=1"])
        wait_for("the AT-SPI bus on the session bus", lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True).returncode == 0, 10)

    def speech(self):
        """speech-dispatcher whose output module appends each text it is given to said.txt."""
        conf = self.folder / "speech" / "modules"
        conf.mkdir(parents=True)
        self.said = self.folder / "said.txt"
        self.said.touch()
        (conf.parent / "speechd.conf").write_text(
            'AddModule "recorder" "sd_generic" "recorder.conf"\nDefaultModule recorder\n'
            'DefaultLanguage "en"\nAudioOutputMethod "alsa"\n')
        (conf / "recorder.conf").write_text(
            # Each text on one line of its own (Orca's texts may hold line breaks).
            f"GenericExecuteSynth \"printf '%s' \\'$DATA\\' | tr '\\\\n' ' ' >> {self.said};"
            f" echo >> {self.said}\"\n"
            'GenericLanguage "en" "en" "utf-8"\nAddVoice "en" "MALE1" "en"\n'
            # One text of Orca's one line: the module cuts it at no sentence's end (a
            # delimiter is a character followed by a space; no text here holds a caret).
            'GenericDelimiters "^"\nGenericMaxChunkLength 100000\n')
        (self.folder / "home" / ".asoundrc").write_text("pcm.!default { type null }\n")
        socket = self.folder / "speech.sock"
        self.start("speech-dispatcher", ["speech-dispatcher", "-s", "-t", "0", "-C",
                                         str(conf.parent), "-L", str(self.folder), "-c",
                                         "unix_socket", "-S", str(socket)])
        wait_for("speech-dispatcher's socket", socket.exists, 10)
        self.env["SPEECHD_ADDRESS"] = "unix_socket:" + str(socket)

    def orca(self):
        prefs = self.folder / "orca"
        prefs.mkdir()
        self.start("orca", ["orca", "--replace", "-u", str(prefs), "--debug-file",
                            str(self.folder / "orca-debug.txt")])
        # Orca greets the desktop once it listens.
        wait_for("Orca's first words", lambda: self.said.stat().st_size > 0, 30)

    def log(self, name):
        with contextlib.suppress(OSError):
            return (self.folder / f"{name}.log").read_text(errors="replace")[-2000:]
        return ""

    def key(self, name):
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], env=self.env, check=True)

    def heard(self):
        """Every text that speech-dispatcher's output module was given, one a line."""
        return [" ".join(line.split()) for line in
                self.said.read_text(errors="replace").splitlines()]


def serve(site):
    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                          ".wasm": "application/wasm", ".js": "text/javascript",
                          ".webmanifest": "application/manifest+json"}

        def log_message(self, *arguments):
            pass

    handler = functools.partial(Handler, directory=str(site))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser(session, engine, address):
    profile = session.folder / "profile"
    profile.mkdir()
    if engine == "firefox":
        (profile / "user.js").write_text("\n".join(
            f'user_pref("{name}", {value});' for name, value in [
                ("accessibility.force_disabled", -1),
                ("browser.shell.checkDefaultBrowser", "false"),
                ("browser.startup.homepage_override.mstone", '"ignore"'),
                ("browser.aboutwelcome.enabled", "false"),
                ("datareporting.policy.firstRunURL", '""'),
                ("startup.homepage_welcome_url", '""'),
                ("browser.startup.page", 0),
                ("datareporting.policy.dataSubmissionEnabled", "false"),
                ("toolkit.telemetry.reportingpolicy.firstRun", "false"),
                ("browser.tabs.warnOnClose", "false"),
                ("full-screen-api.warning.timeout", 0),
                ("full-screen-api.transition-duration.enter", '"0 0"'),
                ("full-screen-api.transition-duration.leave", '"0 0"'),
                ("app.update.disabledForTesting", "true"),
                ("browser.sessionstore.resume_from_crash", "false")]) + "\n")
        command = ["firefox-esr", "--no-remote", "--new-instance", "--profile", str(profile),
                   address]
    else:
        command = ["chromium", "--user-data-dir=" + str(profile), "--no-first-run",
                   "--no-default-browser-check", "--force-renderer-accessibility",
                   "--disable-gpu", "--no-sandbox", "--password-store=basic",
                   "--disable-features=Translate", address]
    session.start(engine, command)


class Listener:
    """What Orca said from a given point on."""

    def __init__(self, session):
        self.session = session
        self.mark = len(session.heard())

    def take(self, what, expected, timeout=20):
        """Waits until Orca has said `expected` (a text it must contain) and then nothing for a
        moment; gives the lines said since the last take."""
        def said():
            lines = self.session.heard()[self.mark:]
            return lines if any(expected in line for line in lines) else None
        lines = wait_for(f"Orca to say {expected!r} after {what}", said, timeout)
        while True:
            before = len(self.session.heard())
            time.sleep(QUIET)
            if len(self.session.heard()) == before:
                break
        lines = self.session.heard()[self.mark:]
        self.mark += len(lines)
        return lines

    def quiet(self):
        """Gives what Orca said since the last take, after a moment of silence."""
        time.sleep(QUIET)
        lines = self.session.heard()[self.mark:]
        self.mark += len(lines)
        return lines


# The game's keys, one at a time, and words that Orca must speak once after each: every arrow
# reaches the game (the menu's arrow and the cursor move, which the words tell), and nothing is
# said twice.
PLAY = [
    ("Return", "Game menu. Return to Game, 1 of 6"),
    ("Down", "New Game, 2 of 6"),
    ("Down", "Save Game, 3 of 6"),
    ("Up", "New Game, 2 of 6"),
    ("Up", "Return to Game, 1 of 6"),
    ("Return", "White to move. White 12 pieces, black 12 pieces. Cursor on a8, light square"),
    ("Down", "a7, white man"),
    ("Down", "a6, light square"),
    ("Right", "b6, white man"),
    ("space", "b6, white man, chosen. Choosed unit!"),
    ("m", "b6 to a5; to c5"),
    ("Down", "b5, light square"),
    ("Right", "c5, empty square"),
    ("Return", "b6 to c5. Moved Unit!"),
    ("Escape", "Game menu. Return to Game, 1 of 6"),
    ("Return", "White to move. White 12 pieces, black 12 pieces. Cursor on c5, white man, chosen"),
    ("Left", "b5, light square"),
    ("Escape", "Game menu. Return to Game, 1 of 6"),
    ("Up", "Exit Game, 6 of 6"),
    ("Up", "Config, 5 of 6"),
    ("Return", "Settings. Mode: Singleplayer, 1 of 4"),
    ("Down", "Resolution: 320x240, 2 of 4"),
    ("Down", "Fullscreen: Off, 3 of 4"),
    ("Return", "Fullscreen: On"),
    # Escape: Firefox leaves full screen (the game is told, and keeps its keys); Chromium lets
    # the page keep Escape in full screen (held, it leaves).
    {"firefox": ("Escape", "Fullscreen: Off"),
     "chromium": ("Escape", "Settings. Fullscreen: On, 3 of 4. Exit, 4 of 4, returns to the game menu")},
    ("Up", "Resolution: 320x240, 2 of 4"),
    {"firefox": ("Down", "Fullscreen: Off, 3 of 4"), "chromium": ("Down", "Fullscreen: On, 3 of 4")},
    {"firefox": ("Return", "Fullscreen: On")},
    ("Return", "Fullscreen: Off"),
    ("Escape", "Settings. Fullscreen: Off, 3 of 4. Exit, 4 of 4, returns to the game menu"),
    ("Down", "Exit, 4 of 4"),
    ("Return", "Game menu. Config, 5 of 6"),
    ("Down", "Exit Game, 6 of 6"),
    ("Down", "Return to Game, 1 of 6"),
    ("Return", "White to move."),
    ("w", "Last move: b6 to c5. Moved: N ends the turn"),
    # The same words again are heard again.
    ("w", "Last move: b6 to c5. Moved: N ends the turn"),
    # Out of the game with the browser's Tab and back: Orca takes the game for a document of its
    # own there and stays in browse mode, so the game says once how to give it its keys again;
    # with Orca's key that it names the game plays on. (In Chromium, Orca 43 says nothing more
    # once the focus has left the game for a link: it waits on Chromium for the game's lost
    # focus.)
    {"firefox": ("shift+Tab", "Level 6, the strongest")},
    {"firefox": ("Tab", "Insert+A in Orca")},
    {"firefox": ("Insert+a", "Focus mode")},
    {"firefox": ("Down", "b4, empty square")},
]


def play(engine, site, heard_md=None):
    browser_program = "firefox-esr" if engine == "firefox" else "chromium"
    missing = [name for name in ("Xvfb", "openbox", "dbus-daemon", "dbus-send", "orca",
                                 "speech-dispatcher", "xdotool", browser_program)
               if not shutil.which(name)]
    if not os.access("/usr/libexec/at-spi-bus-launcher", os.X_OK):
        missing.append("at-spi-bus-launcher (at-spi2-core)")
    if missing:
        raise Failure("not installed: " + ", ".join(missing) + " (scripts/web_packages.sh test)")
    if not (site / "index.html").exists():
        raise Failure(f"no site in {site}: ctest -R web.site builds it")
    folder = Path(tempfile.mkdtemp(prefix="tovrik-orca-"))
    session = Session(folder)
    server = serve(site)
    rows = []
    started = time.monotonic()
    try:
        session.desktop()
        session.speech()
        session.orca()
        listener = Listener(session)
        browser(session, engine, f"http://127.0.0.1:{server.server_address[1]}/")
        opening = listener.take("the page opens", "Tovrik. Press Return to start.", 60)
        rows.append(("(the page opens)", opening))
        problems = []
        title = sum(line.count("Tovrik. Press Return to start.") for line in opening)
        if title != 1:
            problems.append(f"the title was said {title} times: {opening}")
        for step in PLAY:
            if isinstance(step, dict):
                if engine not in step:
                    continue
                step = step[engine]
            key, expected = step
            session.key(key)
            try:
                lines = listener.take(key, expected)
            except Failure as failure:
                lines = listener.quiet()
                rows.append((key, lines))
                problems.append(f"{failure}; heard {lines}")
                break
            rows.append((key, lines))
            times = sum(line.count(expected) for line in lines)
            if times != 1:
                problems.append(f"{key}: {expected!r} said {times} times: {lines}")
        if heard_md:
            Path(heard_md).parent.mkdir(parents=True, exist_ok=True)
            Path(heard_md).write_text(table(rows))
        for key, lines in rows:
            print(f"{key}: {' / '.join(lines)}")
        print(f"{engine}: {time.monotonic() - started:.1f} s")
        if problems:
            raise Failure("\n".join(problems))
    except Failure:
        for name in ("orca", engine):
            print(f"--- {name}.log\n{session.log(name)}", file=sys.stderr)
        print(f"--- said\n{chr(10).join(session.heard()[-30:])}", file=sys.stderr)
        raise
    finally:
        server.shutdown()
        session.stop()
        if os.environ.get("TOVRIK_ORCA_KEEP"):
            print(f"kept {folder}", file=sys.stderr)
        else:
            shutil.rmtree(folder, ignore_errors=True)


# xdotool's key names as the keys are labelled.
KEY_LABELS = {"space": "Space", "m": "M", "w": "W", "shift+Tab": "Shift+Tab", "Insert+a": "Insert+A"}


def table(rows):
    lines = ["| Key | Orca said |", "| --- | --- |"]
    for key, said in rows:
        label = KEY_LABELS.get(key, key)
        lines.append(f"| {label} | {' / '.join(said).replace('|', '&#124;')} |")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4) or sys.argv[1] not in ("firefox", "chromium"):
        sys.exit(__doc__)
    try:
        play(sys.argv[1], Path(sys.argv[2]), sys.argv[3] if len(sys.argv) == 4 else None)
    except Failure as failure:
        sys.exit(f"orca_case: {failure}")
