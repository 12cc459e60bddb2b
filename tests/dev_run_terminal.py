#!/usr/bin/env python3
"""`./dev run` on a UTF-8 terminal, as a newcomer runs it from a shell there,
with luit slowed down as on a busy machine (the LD_PRELOAD library SHIM): the
screen shows the transcript and the pause's prompt, once and nothing more; the
program waits for one key and takes it, with no echo and no Enter; and
`./dev run` ends with status 0.

  dev_run_terminal.py TREE FIXTURE SHIM

TREE is a copy of the project in which `./dev run` has built the program.
"""

import os
import platform
import pty
import select
import sys
import time

PROMPT = "请按任意键继续. . ."
# The system call read, as /proc/PID/syscall numbers it.
READ = {"x86_64": "0", "aarch64": "63"}[platform.machine()]


def fail(message):
    sys.exit(f"FAIL: ./dev run on a terminal: {message}")


def descendants(pid):
    """The processes that `pid` started, and theirs."""
    children = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def waiting_for_a_key(pid):
    """Whether the program, under `pid`, has no signal left to handle and is
    blocked reading its standard input: a key pressed now is what it reads."""
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/comm") as comm:
                if comm.read().strip() != "mapdemo":
                    continue
            with open(f"/proc/{p}/status") as status:
                pending = [line.split()[1] for line in status
                           if line.startswith(("SigPnd:", "ShdPnd:"))]
            with open(f"/proc/{p}/syscall") as syscall:
                call = syscall.read().split()
        except OSError:
            continue
        if all(int(mask, 16) == 0 for mask in pending) and call[:2] == [READ, "0x0"]:
            return True
    return False


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: dev_run_terminal.py TREE FIXTURE SHIM")
    tree, fixture, shim = sys.argv[1:]
    with open(fixture, encoding="utf-8") as f:
        before_key = (f.read().replace("\n", "\r\n") + PROMPT).encode("utf-8")
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", LD_PRELOAD=shim)
    env.pop("LANGUAGE", None)

    pid, master = pty.fork()
    if pid == 0:
        os.chdir(tree)
        os.execve("./dev", ["./dev", "run"], env)

    seen = bytearray()
    status = None

    def watch(done, seconds):
        """Reads the screen until done() holds; False if it does not within
        `seconds` (the bound of a failure, never a wait for success)."""
        nonlocal status
        deadline = time.monotonic() + seconds
        while not done():
            if time.monotonic() > deadline:
                return False
            if status is None:
                ended, code = os.waitpid(pid, os.WNOHANG)
                if ended:
                    status = code
            ready, _, _ = select.select([master], [], [], 0.01)
            if ready:
                try:
                    seen.extend(os.read(master, 4096))
                except OSError:  # the terminal's other side is closed
                    if status is not None:
                        return done()
        return True

    try:
        if not watch(lambda: before_key in seen and waiting_for_a_key(pid), 60):
            fail("the program does not wait for a key with the transcript and the prompt "
                 f"shown; the screen shows:\n{bytes(seen).decode('utf-8', 'replace')}")
        if bytes(seen) != before_key:
            fail("the screen shows more than the transcript and the prompt:\n"
                 f"{bytes(seen).decode('utf-8', 'replace')}")
        os.write(master, b"x")
        if not watch(lambda: status is not None and bytes(seen) == before_key + b"\r\n", 10):
            fail("one key does not end the wait cleanly (an echo, or a wait for Enter); "
                 f"after the prompt the screen shows {bytes(seen[len(before_key):])!r}")
        if not (os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0):
            fail(f"./dev run ended with wait status {status}")
    finally:
        if status is None:
            os.killpg(pid, 9)
            os.waitpid(pid, 0)
    print("dev run on a terminal: the transcript and the prompt once, one key, no echo, "
          "under a slow luit")


if __name__ == "__main__":
    main()
