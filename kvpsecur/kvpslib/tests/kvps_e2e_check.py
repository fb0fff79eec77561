#!/usr/bin/env python3
"""Two IAX2 test hosts, one Wine process each, talk through a relay on 127.0.0.1.

    kvps_e2e_check.py HOST SCENARIO

HOST is kvps_iax2_host.exe. Scenarios: baseline (no proxy), plain, dup, truncate, flip,
register, poke, reject, probe, inval. Every run is bounded: hosts have a time limit and are killed after it.
"""
import os
import socket
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RELAY = os.path.join(HERE, "kvps_relay.py")
LIMIT_MS = 15000


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def free_ports(n):
    socks = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(n)]
    for s in socks:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in socks]
    for s in socks:
        s.close()
    return ports


def start_host(host, port, peer, role, *extra):
    cmd = ["wine", host, "--port", str(port), "--peer", str(peer), "--role", role,
           "--time-limit", str(LIMIT_MS)] + list(extra)
    return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)


def wait_ready(p, name):
    """The host's first line tells that its socket and proxy are set up."""
    line = p.stdout.readline().decode(errors="replace").strip()
    if not line.startswith("ready "):
        p.kill()
        fail("%s did not start: %r %s" % (name, line, p.stderr.read().decode(errors="replace")[-2000:]))


def wait_host(p, name):
    try:
        out, err = p.communicate(timeout=LIMIT_MS / 1000 + 20)
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
        fail("%s did not end" % name)
    lines = out.decode(errors="replace").splitlines()
    return p.returncode, lines, err.decode(errors="replace")


def frames(lines, direction):
    """(kind, fields, body) of the host's send or recv lines."""
    out = []
    for l in lines:
        parts = l.split()
        if len(parts) < 2 or parts[0] != direction:
            continue
        fields = dict(p.split("=", 1) for p in parts[2:])
        out.append((parts[1], fields, fields.get("body", "")))
    return out


class Relay:
    def __init__(self, port, a, b, pcap, *faults):
        cmd = [sys.executable, RELAY, "--port", str(port), "--a", str(a), "--b", str(b), "--pcap", pcap,
               "--seconds", str(LIMIT_MS / 1000 + 10)] + list(faults)
        self.p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if self.p.stdout.readline().strip() != b"ready":
            fail("relay did not start")

    def stop(self):
        try:
            self.p.stdin.write(b"quit\n")
            self.p.stdin.flush()
        except OSError:
            pass
        out, _ = self.p.communicate(timeout=15)
        return [l.split() for l in out.decode().splitlines() if l.startswith("pass ")]


def dialogue(host, a_role, b_role, a_extra=(), b_extra=(), faults=(), proxy=True):
    """Runs host A (a_role) against host B (b_role) through the relay."""
    pa, pb, pr = free_ports(3)
    tmp = tempfile.mkdtemp(prefix="kvps_e2e_")
    pcap = os.path.join(tmp, "relay.pcap")
    relay = Relay(pr, pa, pb, pcap, *faults)
    flag = [] if proxy else ["--no-proxy"]
    b = start_host(host, pb, pr, b_role, "--callno", "7", *(flag + list(b_extra)))
    wait_ready(b, "host B")  # B's socket is bound before A's first frame
    a = start_host(host, pa, pr, a_role, "--callno", "3", *(flag + list(a_extra)))
    ra, la, ea = wait_host(a, "host A")
    rb, lb, eb = wait_host(b, "host B")
    passed = relay.stop()
    return {"a": (ra, la, ea), "b": (rb, lb, eb), "pcap": pcap, "passed": passed, "ports": (pa, pb)}


def expect_done(run, side, what):
    code, lines, err = run[side]
    done = [l for l in lines if l.startswith("done ")]
    if code != 0 or done != ["done ok " + what]:
        fail("host %s: exit %s, %s\n%s\n%s" % (side.upper(), code, done, "\n".join(lines[-20:]), err[-2000:]))


def compare_legs(sent, received, name):
    """What one host sent arrives at the other byte for byte behind the call numbers."""
    if len(sent) != len(received):
        fail("%s: %d frames sent, %d received" % (name, len(sent), len(received)))
    for k, (s, r) in enumerate(zip(sent, received)):
        if s[0] != r[0] or s[2] != r[2]:
            fail("%s: frame %d differs:\n  sent %s %s\n  got  %s %s" % (name, k, s[0], s[2], r[0], r[2]))


def check_callnos(received, own, name):
    """Full frames reach a host addressed to its own call number (NEW aside), from one call number."""
    sources = set()
    for kind, f, _ in received:
        if kind != "full":
            continue
        sources.add(f["sc"])
        if f["dc"] != str(own) and f["sub"] != "1":
            fail("%s: frame to call number %s, not %d" % (name, f["dc"], own))
    if len(sources) != 1:
        fail("%s: full frames from call numbers %s" % (name, sorted(sources)))


def tshark_rows(pcap, ports):
    decode = []
    for p in ports:
        decode += ["-d", "udp.port==%d,iax2" % p]
    out = subprocess.run(["tshark", "-r", pcap] + decode + [
        "-T", "fields", "-e", "iax2.packet_type", "-e", "iax2.type", "-e", "iax2.iax.subclass",
        "-e", "_ws.malformed"], check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
    return [(r.split("\t") + [""] * 4)[:4] for r in out.splitlines()]


def check_pcap(run):
    rows = tshark_rows(run["pcap"], run["ports"])
    passed = run["passed"]
    if len(rows) != len(passed):
        fail("tshark read %d packets, the relay passed %d" % (len(rows), len(passed)))
    subclasses = []
    for (ptype, ftype, sub, malformed), p in zip(rows, passed):
        data = bytes.fromhex(p[2])
        full = data[0] & 0x80
        if malformed:
            fail("tshark marks a packet malformed: " + p[2])
        if ptype != ("1" if full else "0"):
            fail("tshark reads packet type %s for %s" % (ptype, p[2]))
        if full:
            if ftype != str(data[10]) or (data[10] == 6 and sub != str(data[11])):
                fail("tshark reads type %s subclass %s for %s" % (ftype, sub, p[2]))
            if data[10] == 6:
                subclasses.append(data[11])
    # Subclass numbers of the dialogue less the ACKs: NEW, ACCEPT, HANGUP.
    if [s for s in subclasses if s != 4] != [1, 7, 5]:
        fail("control frames %s" % subclasses)


def scenario_call(host, proxy=True, faults=()):
    run = dialogue(host, "call", "answer", faults=faults, proxy=proxy)
    expect_done(run, "a", "call")
    expect_done(run, "b", "hangup")
    return run


def main():
    host, name = sys.argv[1], sys.argv[2]
    if name == "baseline":
        scenario_call(host, proxy=False)
    elif name == "plain":
        run = scenario_call(host)
        la, lb = run["a"][1], run["b"][1]
        compare_legs(frames(la, "send"), frames(lb, "recv"), "A to B")
        compare_legs(frames(lb, "send"), frames(la, "recv"), "B to A")
        check_callnos(frames(la, "recv"), 3, "host A")
        check_callnos(frames(lb, "recv"), 7, "host B")
        check_pcap(run)
    elif name == "dup":
        run = scenario_call(host, faults=["--match", "mini", "--dup", "2"])
        minis = [f for side in "ab" for f in frames(run[side][1], "recv") if f[0] == "mini"]
        if len(minis) != 7:
            fail("%d mini frames received, expected 3 each way and the duplicate" % len(minis))
    elif name == "truncate":
        # A's second mini frame cut to 3 bytes: B's proxy drops it, the call goes on.
        run = scenario_call(host, faults=["--match", "mini", "--from", "a", "--truncate", "2:3"])
        minis = [f for f in frames(run["b"][1], "recv") if f[0] == "mini"]
        if len(minis) != 2 or not any(len(p[2]) == 6 for p in run["passed"]):
            fail("B received %d mini frames, expected 2 of 3" % len(minis))
    elif name == "flip":
        # One byte of A's first mini frame inverted on the way: B gets exactly that frame changed.
        run = scenario_call(host, faults=["--match", "mini", "--from", "a", "--flip", "1:40"])
        sent, got = frames(run["a"][1], "send"), frames(run["b"][1], "recv")
        diffs = [k for k, (s_, r) in enumerate(zip(sent, got)) if s_[2] != r[2]]
        if len(sent) != len(got) or len(diffs) != 1 or sent[diffs[0]][0] != "mini":
            fail("frames that differ: %s" % diffs)
    elif name in ("register", "poke"):
        run = dialogue(host, name, "answer")
        expect_done(run, "a", name)
        expect_done(run, "b", "answered")
    elif name == "reject":
        run = dialogue(host, "call", "answer", b_extra=["--reject"])
        expect_done(run, "a", "rejected")
        expect_done(run, "b", "rejected")
    elif name == "probe":
        run = dialogue(host, "probe", "answer", b_extra=["--time-limit", "3000"])
        expect_done(run, "a", "probe")
        probes = [l for l in run["a"][1] if l.startswith("probe ")]
        if probes != ["probe len=3 result=3 error=0", "probe len=11 result=11 error=0",
                      "probe len=8 result=-1 error=10035"]:
            fail("probe results %s" % probes)
        got = [p[2] for p in run["passed"]]
        if got != ["010203", "8005000000000010000006"]:
            fail("the relay passed %s" % got)
    elif name == "inval":
        check_inval(host)
    else:
        fail("unknown scenario " + name)
    print("OK " + name)


def check_inval(host):
    """Frames from an unknown peer: INVAL with the call numbers swapped, or nothing."""
    (pb,) = free_ports(1)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    s.settimeout(0.5)
    b = start_host(host, pb, s.getsockname()[1], "answer", "--time-limit", "6000")
    wait_ready(b, "host B")
    voice = bytes.fromhex("807b01c8a1b2c3d40304020c") + bytes(20)
    mini = bytes.fromhex("007b0020") + bytes(20)
    inval = bytes.fromhex("807b01c8000000000000060a")
    try:
        for frame, expected in ((voice, bytes.fromhex("81c8007ba1b2c3d40000060a")), (mini, None), (inval, None)):
            s.sendto(frame, ("127.0.0.1", pb))
            try:
                got = s.recvfrom(2048)[0]
            except socket.timeout:
                got = None
            if got != expected:
                fail("answer to %s: %s, expected %s" % (frame.hex(), got and got.hex(), expected and expected.hex()))
    finally:
        b.kill()
        b.communicate()
        s.close()


if __name__ == "__main__":
    main()
