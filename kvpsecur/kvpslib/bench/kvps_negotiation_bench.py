#!/usr/bin/env python3
"""Negotiation time on loopback: from the calling host's NEW to the answer reaching it, for
calls between two test hosts through both proxies (the default key size), set against one
RSA key generation of the same size measured in the same run. Run by hand:

    python3 kvps_negotiation_bench.py build/tests/kvpslib [calls]

(WINEPATH must name the folder of kvpslib.dll, as for the tests.)
"""
import os
import re
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "server"))
import kvps_e2e_check as e2e  # noqa: E402


def answer_ms(run):
    for line in run["a"][1]:
        m = re.match(r"answer ms=([0-9.]+)", line)
        if m:
            return float(m.group(1))
    raise SystemExit("no answer time: %s" % run["a"][1][-5:])


def calls(host, n, extra_a, extra_b):
    times = []
    for _ in range(n):
        run = e2e.dialogue(host, "call", "answer", a_extra=extra_a, b_extra=extra_b)
        e2e.expect_done(run, "a", "call")
        times.append(answer_ms(run))
    return times


def keygen_ms(folder, runs):
    out = subprocess.run(["wine", os.path.join(folder, "kvps_rsa_bench.exe"), str(runs)], check=True,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
    lines = [l for l in out.splitlines() if "1536 bits" in l]
    m = re.search(r"median +([0-9.]+) ms", lines[0])
    return float(m.group(1)), lines[0].strip()


def main():
    folder = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    host = os.path.join(folder, "kvps_iax2_host.exe")
    plain = calls(host, n, [], [])
    negotiated = calls(host, n, ["--mode", "1", "--methods", "aes128"], ["--choose", "aes128"])
    key, key_line = keygen_ms(folder, n)
    med = statistics.median(negotiated)
    print("plain call, NEW to ACCEPT:      median %7.1f ms, min %7.1f, max %7.1f (%d calls)"
          % (statistics.median(plain), min(plain), max(plain), n))
    print("negotiated call, NEW to ACCEPT: median %7.1f ms, min %7.1f, max %7.1f (%d calls)"
          % (med, min(negotiated), max(negotiated), n))
    print("one key generation:             " + key_line)
    print("negotiation / key generation:   %.2fx (goal at most 5x)" % (med / key))


if __name__ == "__main__":
    main()
