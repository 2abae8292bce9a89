#!/usr/bin/env python3
"""A kill -9 storm: a board of N nodes where the steady nodes chat to each other in rounds
while the others are killed with SIGKILL at random and started again on the same line.
Over mailbox files and over the common-memory pool. Checks that every line of every
steady sender reached every steady receiver exactly once and in order, and that once
the storm is over and the killed nodes are gone for good, a start clears every one of
them: no record, no board line of the door's, no mailbox is left behind (no ghost).

Usage: bench/kill_storm.py [--quick] [tolvex]; exit 1 on any fault."""
import json, os, random, re, select, shutil, signal, subprocess, sys, tempfile, time

import door_bench as bench

LINE = re.compile(rb"\((\d+):CALLER \d+\) K(\d+)-(\d+)\r\n")
MARK = b") K"


def start(board, n, doors):
    d = bench.Node(board, n)
    d.read_until(b"for help.", timeout=60)
    doors[n] = d
    return d


def kill(d):
    d.proc.kill()
    d.proc.wait()
    os.close(d.master)
    os.close(d.slave)


def churn(board, doors, victims, kills, rng):
    """A few victims die and most come back on their line; some that stayed dead too."""
    killed = 0
    for _ in range(kills):
        alive = [v for v in victims if v in doors]
        if not alive:
            break
        v = rng.choice(alive)
        kill(doors.pop(v))
        killed += 1
        if rng.random() < 0.7:
            start(board, v, doors)
    for v in victims:
        if v not in doors and rng.random() < 0.5:
            start(board, v, doors)
    return killed


def board_state(board):
    out = subprocess.run([bench.TVXBOARD, "state", board, "--json"], check=True,
                         capture_output=True, text=True).stdout
    return {n["node"]: n for n in json.loads(out)["nodes"]}


def storm(nodes, steady, rounds, kills, exchange, rng):
    board = tempfile.mkdtemp(prefix="tvx-kill-storm-")
    common = "/tvx-kill-storm-%d" % os.getpid()
    if exchange == 3:
        os.environ["TOLVEX_COMMON"] = common
        os.environ["TOLVEX_COMMON_SIZE"] = str(1 << 20)
    doors = {}
    try:
        bench.lay_out_board(board, nodes, exchange=exchange)
        for n in range(1, nodes + 1):
            start(board, n, doors)
        senders = list(range(1, steady + 1))
        victims = list(range(steady + 1, nodes + 1))
        shown = {n: bytearray() for n in senders}
        counts = {n: 0 for n in senders}
        tails = {n: b"" for n in senders}
        each_round = steady - 1
        sent = 0
        killed = 0
        # Over mailbox files a round goes out at once; an area of the common pool holds
        # four lines, so there each sender waits until its line has reached everybody.
        paced = exchange == 3
        turn = 0
        deadline = time.monotonic() + 240  # the demo callers have minutes, not hours
        while min(counts.values()) < each_round * rounds:
            due = (sent * steady + turn) * each_round if paced else (sent - 2) * each_round * steady
            if sent < rounds and sum(counts.values()) >= due:
                if paced:
                    doors[senders[turn]].type(b"K%02d-%04d\r" % (senders[turn], sent))
                    turn += 1
                else:
                    for n in senders:
                        doors[n].type(b"K%02d-%04d\r" % (n, sent))
                    turn = steady
                if turn == steady:
                    turn = 0
                    sent += 1
                    killed += churn(board, doors, victims, kills, rng)
            if time.monotonic() > deadline:
                raise TimeoutError("kill storm: %d of %d lines" %
                                   (min(counts.values()), each_round * rounds))
            ready, _, _ = select.select([d.master for d in doors.values()], [], [], 0.5)
            for fd in ready:
                n = next(k for k, d in doors.items() if d.master == fd)
                chunk = os.read(fd, 1 << 20)
                if n not in counts:
                    continue  # a victim: what it shows is not counted
                shown[n] += chunk
                joined = tails[n] + chunk
                counts[n] += joined.count(MARK)
                tails[n] = joined[-(len(MARK) - 1):]
        faults = 0
        for r, out in shown.items():
            seen = {}
            for s, t, q in LINE.findall(bench.ANSI.sub(b"", bytes(out))):
                s, t, q = int(s), int(t), int(q)
                if s != t or q != seen.get(s, 0):
                    faults += 1
                seen[s] = q + 1
            faults += sum(1 for s in senders if s != r and seen.get(s, 0) != rounds)
        # Every victim killed for good; the next start clears them all.
        for v in victims:
            if v in doors:
                kill(doors.pop(v))
        fresh = start(board, victims[0], doors)
        fresh.quit()
        del doors[victims[0]]
        # The fresh node cleared the dead; a who list of a steady node reads true.
        state = board_state(board)
        ghosts = [v for v in victims
                  if v != victims[0] and (state.get(v, {}).get("chat_state") not in (None, "out")
                                          or state.get(v, {}).get("mailbox_bytes") not in (None, 0))]
        for n in senders:
            doors.pop(n).quit()
        return killed, faults, ghosts
    finally:
        for d in doors.values():
            kill(d)
        shutil.rmtree(board, ignore_errors=True)
        os.environ.pop("TOLVEX_COMMON", None)
        os.environ.pop("TOLVEX_COMMON_SIZE", None)
        try:
            os.unlink("/dev/shm" + common)
        except OSError:
            pass


def main():
    quick = "--quick" in sys.argv
    # The bench's lines answer no terminal question: the set is fixed, as on a board that
    # names it, so that every start is the door's own cost.
    os.environ["TOLVEX_CHARSET"] = "cp437"
    rng = random.Random(int(os.environ.get("KILL_STORM_SEED", "23")))
    bad = 0
    for exchange, name in ((0, "files"), (3, "common memory")):
        nodes, steady = (20, 6) if quick else (99, 20)
        rounds = 20 if quick else 60
        killed, faults, ghosts = storm(nodes, steady, rounds, 3, exchange, rng)
        print("kill -9 storm, %s, %d nodes (%d steady), %d rounds: %d kills, %d faults, "
              "ghosts %s" % (name, nodes, steady, rounds, killed, faults, ghosts or "none"))
        bad += faults + len(ghosts)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
