#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Time from closing the program's window to the end of its process.

Runs orvanedec_exit_probe in a network namespace of its own (needs root:
unshare), whose name server is a loopback port that reads every question and
answers none, as a slow or silent one does; a sharing server is named by host
name, so a round started just before the close leaves a lookup running. A
PulseAudio daemon of the run's own serves the Receive window. Each use is run
in turn with the other, and the way the program quits ("leave") beside Qt's
whole teardown ("teardown", as the program quit before).

    xvfb-run is started inside the namespace by the script itself:
    sudo /usr/bin/python3 bench/exit_time.py build/release/bench/orvanedec_exit_probe [RUNS]
"""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CONFIG = """[sharing]
enabled={enabled}
servers=https://telemetry.example.org/api/telemetry/
callsign=JA1XYZ
locator=PM95
latitude=35.68
longitude=139.77
noradId=99999
"""


def silent_name_server():
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 53))
    while True:
        server.recvfrom(4096)


def run(probe, home, use, quit_as, sharing):
    with open(os.path.join(home, "config/orvanedec/orvanedec.conf"), "w") as conf:
        conf.write(CONFIG.format(enabled="true" if sharing else "false"))
    child = subprocess.Popen([probe, use, "6000", quit_as], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             text=True)
    closed = None
    for line in child.stdout:
        if line.startswith("closing "):
            closed = int(line.split()[1])
    child.wait()
    ended = time.monotonic_ns()
    if closed is None or child.returncode != 0:
        raise SystemExit(f"{use} {quit_as}: exit {child.returncode}, no close said")
    return (ended - closed) / 1e6


def inside(probe, runs):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    home = tempfile.mkdtemp(prefix="orvanedec-exit-")
    resolv = os.path.join(home, "resolv.conf")
    with open(resolv, "w") as f:
        f.write("nameserver 127.0.0.1\noptions timeout:5 attempts:2\n")
    subprocess.run(["mount", "--bind", resolv, "/etc/resolv.conf"], check=True)
    threading.Thread(target=silent_name_server, daemon=True).start()
    for sub in ("config/orvanedec", "data", "run"):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
    os.chmod(os.path.join(home, "run"), 0o700)
    os.environ.update(XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
                      XDG_RUNTIME_DIR=os.path.join(home, "run"), HOME=home)
    pulse = None
    if shutil.which("pulseaudio"):
        pulse = subprocess.Popen(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        for _ in range(50):
            if subprocess.run(["pactl", "info"], capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
    cases = [("idle", False), ("paste", True), ("listen", False)]
    times = {(use, quit_as): [] for use, _ in cases for quit_as in ("leave", "teardown")}
    for _ in range(runs):
        for use, sharing in cases:
            for quit_as in ("leave", "teardown"):
                times[(use, quit_as)].append(run(probe, home, use, quit_as, sharing))
    if pulse:
        pulse.terminate()
        pulse.wait()
    print(f"close to end of process, ms, median (min-max) of {runs} runs in turn; name server silent")
    print(f"{'used before the close':<40} {'leave (the program)':>22} {'teardown (before)':>22}")
    names = {"idle": "nothing", "paste": "a paste, sharing round in flight", "listen": "listening (PulseAudio)"}
    for use, _ in cases:
        cells = []
        for quit_as in ("leave", "teardown"):
            t = times[(use, quit_as)]
            cells.append(f"{statistics.median(t):7.1f} ({min(t):.0f}-{max(t):.0f})")
        print(f"{names[use]:<40} {cells[0]:>22} {cells[1]:>22}")
    shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--inside":
        inside(os.path.abspath(sys.argv[2]), int(sys.argv[3]))
        return
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    probe = os.path.abspath(sys.argv[1])
    runs = sys.argv[2] if len(sys.argv) > 2 else "5"
    os.execvp("unshare", ["unshare", "-n", "-m", "xvfb-run", "-a", sys.executable, os.path.abspath(__file__),
                          "--inside", probe, runs])


if __name__ == "__main__":
    main()
