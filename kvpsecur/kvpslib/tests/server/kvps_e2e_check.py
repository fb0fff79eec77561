#!/usr/bin/env python3
"""Two IAX2 test hosts, one Wine process each, talk through a relay on 127.0.0.1.

    kvps_e2e_check.py HOST SCENARIO

HOST is kvps_iax2_host.exe. Scenarios: baseline (no proxy), plain, dup, truncate, flip,
register, poke, reject, probe, inval, and neg_ROW for each row of NEGOTIATIONS (encrypted calls
and every way their negotiation ends). Every run is bounded: hosts have a time limit and are killed after it.
"""
import os
import socket
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RELAY = os.path.join(HERE, "..", "support", "kvps_relay.py")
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


def dialogue(host, a_role, b_role, a_extra=(), b_extra=(), faults=(), proxy=True, b_proxy=True):
    """Runs host A (a_role) against host B (b_role) through the relay."""
    pa, pb, pr = free_ports(3)
    tmp = tempfile.mkdtemp(prefix="kvps_e2e_")
    pcap = os.path.join(tmp, "relay.pcap")
    relay = Relay(pr, pa, pb, pcap, *faults)
    flag = [] if proxy else ["--no-proxy"]
    b_flag = flag if b_proxy else ["--no-proxy"]
    b = start_host(host, pb, pr, b_role, "--callno", "7", *(b_flag + list(b_extra)))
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
    elif name == "neg_version2":
        check_version2(host)
    elif name.startswith("neg_"):
        check_negotiation(host, name[4:])
    elif name == "inval":
        check_inval(host)
    else:
        fail("unknown scenario " + name)
    print("OK " + name)


def plugin_dir(host):
    return "Z:" + os.path.join(os.path.dirname(os.path.abspath(host)), "encmethod").replace("/", "\\")


def ies_of(body_hex):
    """Information elements {id: bytes} of a host's line body (from byte 4 of the frame)."""
    data = bytes.fromhex(body_hex)[8:]
    out, pos = {}, 0
    while pos + 2 <= len(data):
        out[data[pos]] = data[pos + 2:pos + 2 + data[pos + 1]]
        pos += 2 + data[pos + 1]
    return out


def controls(lines, direction):
    """Subclasses of the type-6 frames a host sent or received, ACKs left out."""
    return [int(f["sub"]) for k, f, _ in frames(lines, direction) if k == "full" and f["type"] == "6" and f["sub"] != "4"]


def passed_full(run, sub=None):
    """Datagrams the relay passed that are plain full type-6 frames (of subclass sub).

    An encrypted full frame keeps only its call numbers plain, so its ciphertext can
    read as any type and subclass; the calls here last seconds, so a plain frame's
    timestamp has its two high bytes zero, which ciphertext has once in 65536."""
    out = []
    for p in run["passed"]:
        d = bytes.fromhex(p[2])
        if (len(d) >= 12 and d[0] & 0x80 and d[4] == 0 and d[5] == 0 and d[10] == 6
                and (sub is None or d[11] == sub)):
            out.append(d)
    return out


def refused_with(text, code):
    def check(run):
        got = [f for k, f, _ in frames(run["a"][1], "recv") if k == "full" and f["sub"] in ("6", "16")]
        if len(got) != 1:
            fail("host A received %d refusals" % len(got))
        ies = ies_of(got[0]["body"])
        if ies.get(22) != text.encode() or ies.get(42) != bytes([code]):
            fail("refusal %r code %r, expected %r %d" % (ies.get(22), ies.get(42), text, code))
    return check


def voice_identical(run):
    """Voice (full and mini) arrives byte for byte behind the call numbers, both ways."""
    for s_, r_ in (("a", "b"), ("b", "a")):
        sent = [f for f in frames(run[s_][1], "send") if f[0] == "mini" or f[1].get("type") == "2"]
        got = [f for f in frames(run[r_][1], "recv") if f[0] == "mini" or f[1].get("type") == "2"]
        compare_legs(sent, got, "voice %s to %s" % (s_, r_))


def dialogue_seen(run, expected):
    """The negotiation's frames on the wire as tshark reads them (the encrypted ones aside)."""
    rows = tshark_rows(run["pcap"], run["ports"])
    subs = [int(sub) for ptype, ftype, sub, _ in rows if ptype == "1" and ftype == "6" and sub and 40 <= int(sub) <= 48
            and int(sub) != 45]
    if subs != expected:
        fail("negotiation frames %s, expected %s" % (subs, expected))


def no_plaintext(run):
    """No voice payload and no host control frame travels in the clear."""
    payloads = [bytes.fromhex(b) for side in "ab" for k, f, b in frames(run[side][1], "send") if k == "mini"]
    for p in run["passed"]:
        d = bytes.fromhex(p[2])
        for pl in payloads:
            if pl[2:] and pl[2:] in d:
                fail("voice payload in the clear: " + p[2])
    visible = {d[11] for d in passed_full(run)}
    if visible & {1, 7, 5, 13, 15}:
        fail("host control frames in the clear: %s" % sorted(visible & {1, 7, 5, 13, 15}))


def xor_decrypts(run):
    """Frames of the test plug-in's method decrypt offline with its fixed key."""
    key = bytes(range(16))
    sent = {bytes.fromhex(b)[2:] for k, f, b in frames(run["a"][1], "send") if k == "mini"}
    found = 0
    for p in run["passed"]:
        d = bytes.fromhex(p[2])
        if d[0] & 0x80:
            continue
        plain = bytes(c ^ key[i % 16] for i, c in enumerate(d[2:]))
        found += plain[2:] in sent
    if found < len(sent):
        fail("%d of %d mini frames of A decrypt offline" % (found, len(sent)))


def count_recv(side, sub):
    def check(run):
        n = sum(1 for k, f, _ in frames(run[side][1], "recv") if k == "full" and f["type"] == "6" and f["sub"] == str(sub))
        expected = 1 if sub in (1, 13) and side == "b" else 0
        if n != expected:
            fail("host %s received %d frames of subclass %d, expected %d" % (side.upper(), n, sub, expected))
    return check


def no_new_at_b(run):
    if any(f["sub"] == "1" for k, f, _ in frames(run["b"][1], "recv") if k == "full"):
        fail("host B received a NEW")


def passed_count(sub, n):
    def check(run):
        if len(passed_full(run, sub)) != n:
            fail("the relay passed %d frames of subclass %d, expected %d" % (len(passed_full(run, sub)), sub, n))
    return check


def retransmitted(sub):
    def check(run):
        frames_ = passed_full(run, sub)
        if len(frames_) != 1 or not frames_[0][2] & 0x80:
            fail("subclass %d passed as %s" % (sub, [f.hex() for f in frames_]))
        out = subprocess.run(["tshark", "-r", run["pcap"]] + sum((["-d", "udp.port==%d,iax2" % p] for p in run["ports"]), [])
                             + ["-T", "fields", "-e", "iax2.iax.subclass", "-e", "iax2.retransmission"],
                             check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
        marks = [r.split("\t")[1:] for r in out.splitlines() if r.split("\t")[0] == str(sub)]
        if marks != [["1"]] and marks != [["True"]]:
            fail("tshark's retransmission mark of subclass %d: %s" % (sub, marks))
    return check


def dropped_then_plain(run):
    if passed_full(run, 40):
        fail("an SNEW passed the relay")
    if len(passed_full(run, 1)) != 1:
        fail("the held NEW did not go out plain once")


def pcap_read_whole(run):
    """tshark reads every datagram the relay passed, the clear frames as the bytes say."""
    rows = tshark_rows(run["pcap"], run["ports"])
    if len(rows) != len(run["passed"]):
        fail("tshark read %d packets, the relay passed %d" % (len(rows), len(run["passed"])))
    for (ptype, ftype, sub, _), p in zip(rows, run["passed"]):
        d = bytes.fromhex(p[2])
        if len(d) >= 12 and d[0] & 0x80 and d[10] == 6 and 40 <= d[11] <= 48 and (ftype, sub) != ("6", str(d[11])):
            fail("tshark reads type %s subclass %s for %s" % (ftype, sub, p[2]))


def held_frame_acked(run):
    """The proxy's ACK of the held NEW reaches host A with iseqno 1 before the answer."""
    got = [f for k, f, _ in frames(run["a"][1], "recv") if k == "full"]
    if not got or got[0]["sub"] != "4" or got[0]["i"] != "1" or got[0]["o"] != "0":
        fail("host A's first frame is %s, not the ACK of its NEW" % (got[:1],))


ENC = ["--mode", "1", "--methods", "aes128,aes192,aes256,kvtest"]
ENC2 = ["--mode", "2", "--methods", "aes128,aes192,aes256,kvtest"]
FULL_DIALOGUE = [40, 41, 42, 48, 43]
NEGOTIATIONS = {
    # each built-in method and the plug-in's: encrypted both ways, identical voice
    "aes128": {"a": ENC, "b": ["--choose", "aes128"], "done": ("call", "hangup"),
               "checks": (voice_identical, no_plaintext, held_frame_acked,
                          lambda r: dialogue_seen(r, FULL_DIALOGUE))},
    "aes192": {"a": ENC, "b": ["--choose", "aes192"], "done": ("call", "hangup"),
               "checks": (voice_identical, no_plaintext, lambda r: dialogue_seen(r, FULL_DIALOGUE))},
    "aes256": {"a": ENC, "b": ["--choose", "aes256"], "done": ("call", "hangup"),
               "checks": (voice_identical, no_plaintext, lambda r: dialogue_seen(r, FULL_DIALOGUE))},
    "plugin": {"a": ENC, "b": ["--choose", "kvtest"], "plugins": True, "done": ("call", "hangup"),
               "checks": (voice_identical, no_plaintext, xor_decrypts, lambda r: dialogue_seen(r, FULL_DIALOGUE))},
    # plain outcomes and refusals
    "empty_choice": {"a": ENC, "b": ["--empty-choice"], "done": ("call", "hangup"),
                     "checks": (voice_identical, lambda r: dialogue_seen(r, FULL_DIALOGUE), passed_count(1, 0))},
    "no_choice": {"a": ENC, "b": [], "done": ("call", "hangup"),
                     "checks": (voice_identical, lambda r: dialogue_seen(r, FULL_DIALOGUE), passed_count(1, 0))},
    "plain_peer": {"a": ENC, "b_proxy": False, "b": [], "done": ("call", "hangup"),
                   "checks": (voice_identical, passed_count(40, 1), passed_count(1, 1))},
    "plain_peer_required": {"a": ENC2, "b_proxy": False, "b": ["--time-limit", "3000"],
                            "done": ("rejected", None), "checks": (refused_with("Peer don't support encryption channel", 100),)},
    "no_choice_required": {"a": ENC2, "b": [], "done": ("rejected", "refused"),
                           "checks": (refused_with("Failed to create encrypt method.", 105),)},
    "tampered": {"a": ENC, "b": ["--choose", "aes128", "--time-limit", "4000"],
                 "faults": ["--match", "sub=42", "--flip", "1:40"], "done": ("rejected", None),
                 "checks": (refused_with("failed to established encryption session", 0), no_new_at_b)},
    "answer_rejects": {"a": ENC, "b": ["--reject"], "done": ("rejected", "rejected"),
                       "checks": (refused_with("kvtest refuses", 21),)},
    "register_rejects": {"a_role": "register", "a": ENC, "b": ["--reject"], "done": ("regrejected", "rejected"),
                         "checks": (refused_with("kvtest refuses", 21),)},
    "register": {"a_role": "register", "a": ENC, "b": ["--choose", "aes128"], "done": ("register", "answered"),
                 "checks": (no_plaintext, lambda r: dialogue_seen(r, FULL_DIALOGUE))},
    # loss and duplication
    "authreq_dropped": {"a": ENC, "b": ["--choose", "aes128"], "faults": ["--match", "sub=41", "--drop", "1"],
                        "done": ("call", "hangup"), "checks": (voice_identical, retransmitted(41))},
    "authrep_duplicated": {"a": ENC, "b": ["--choose", "aes128"], "faults": ["--match", "sub=42", "--dup", "1"],
                           "done": ("call", "hangup"), "checks": (voice_identical, count_recv("b", 1))},
    "new_repeated": {"a": ENC + ["--repeat-new"], "b": ["--choose", "aes128"], "done": ("call", "hangup"),
                     "checks": (voice_identical, passed_count(40, 1))},
    "long_new": {"a": ENC + ["--caller", "K" * 120, "--methods", ",".join(["aes128", "aes192", "aes256", "kvtest"] * 4)],
                 "b": ["--choose", "aes256"], "done": ("call", "hangup"), "checks": (voice_identical, no_plaintext)},
    # no answer to SNEW at all
    "time_limit": {"a": ENC, "b": [], "faults": ["--match", "sub=40", "--drop", "-1"], "done": ("call", "hangup"),
                   "checks": (voice_identical, dropped_then_plain)},
    "time_limit_required": {"a": ENC2, "b": ["--time-limit", "5000"], "faults": ["--match", "sub=40", "--drop", "-1"],
                            "done": ("rejected", None),
                            "checks": (refused_with("Peer don't support encryption channel", 100),)},
}


def check_negotiation(host, row_name):
    row = NEGOTIATIONS[row_name]
    plugins = ["--plugins", plugin_dir(host)] if row.get("plugins") else []
    run = dialogue(host, row.get("a_role", "call"), "answer", a_extra=list(row["a"]) + plugins,
                   b_extra=list(row["b"]) + plugins, faults=row.get("faults", ()), b_proxy=row.get("b_proxy", True))
    for side, done in zip("ab", row["done"]):
        if done is None:
            continue  # this host ends at its time limit
        if run[side][0] != 0 or not any(l == "done ok " + done for l in run[side][1]):
            fail("host %s did not end with %r\n%s" % (side.upper(), done, "\n".join(
                "host %s exit %s:\n%s\n%s" % (k.upper(), run[k][0], "\n".join(run[k][1][-25:]), run[k][2][-3000:])
                for k in "ab")))
    pcap_read_whole(run)
    for check in row.get("checks", ()):
        check(run)


def scripted_peer(host, timeout, time_limit_ms):
    """A socket of this script as the peer of an answering host B: (socket, B, B's port)."""
    (pb,) = free_ports(1)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    s.settimeout(timeout)
    b = start_host(host, pb, s.getsockname()[1], "answer", "--time-limit", str(time_limit_ms))
    wait_ready(b, "host B")
    return s, b, pb


def check_version2(host):
    """An SNEW of protocol version 2: SACK, then SREJECT with cause 101; the host sees nothing."""
    s, b, pb = scripted_peer(host, 2.0, 4000)
    snew = bytes.fromhex("8123000000000000000006283c020002") + bytes([61, 4]) + b"\x30\x02\x02\x00"
    got = []
    try:
        s.sendto(snew, ("127.0.0.1", pb))
        for _ in range(2):
            try:
                got.append(s.recvfrom(2048)[0])
            except socket.timeout:
                break
    finally:
        _, lines, _ = wait_host(b, "host B")
        s.close()
    subs = [g[11] for g in got if len(g) >= 12]
    if subs != [45, 44]:
        fail("answers to SNEW version 2: %s" % [g.hex() for g in got])
    ies = ies_of(got[1][4:].hex())
    if ies.get(42) != bytes([101]) or ies.get(22) != b"failed to established encryption session":
        fail("SREJECT elements %s" % ies)
    if frames(lines, "recv"):
        fail("host B received %s" % frames(lines, "recv"))


def check_inval(host):
    """Frames from an unknown peer: INVAL with the call numbers swapped, or nothing."""
    s, b, pb = scripted_peer(host, 0.5, 6000)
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
