#!/usr/bin/env python3
"""A UDP relay on 127.0.0.1 between two IAX2 test hosts.

    kvps_relay.py --port R --a PA --b PB --pcap FILE [--seconds S]
                  [--match full|mini|sub=N|any] [--from a|b|any] [--drop K] [--dup K] [--truncate K:N] [--flip K:BYTE]

Datagrams from port PA go to PB and from PB to PA. The K-th datagram (1-based) that matches
(from host A, host B or either) is dropped, sent twice, cut to N bytes or has byte BYTE inverted. Every datagram that passes
is written to the pcap with its real ports and printed as "pass SRC>DST HEX". Ends after S
seconds, or when it reads "quit" on stdin.
"""
import argparse
import select
import socket
import struct
import sys
import time


def matches(kind, data):
    if kind == "any":
        return True
    full = len(data) >= 2 and data[0] & 0x80
    if kind == "full":
        return bool(full)
    if kind == "mini":
        return not full
    if kind.startswith("sub="):
        return bool(full) and len(data) >= 12 and data[10] == 6 and data[11] == int(kind[4:])
    raise SystemExit("bad --match " + kind)


class Pcap:
    def __init__(self, path):
        self.f = open(path, "wb")
        self.f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))  # Ethernet

    def write(self, src, dst, data):
        udp = struct.pack("!HHHH", src, dst, 8 + len(data), 0) + data
        ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0,
                         socket.inet_aton("127.0.0.1"), socket.inet_aton("127.0.0.1"))
        csum = sum(struct.unpack("!10H", ip))
        csum = (csum & 0xFFFF) + (csum >> 16)
        ip = ip[:10] + struct.pack("!H", ~csum & 0xFFFF) + ip[12:]
        frame = b"\0" * 12 + b"\x08\x00" + ip + udp
        t = time.time()
        self.f.write(struct.pack("<IIII", int(t), int((t % 1) * 1e6), len(frame), len(frame)) + frame)
        self.f.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--a", type=int, required=True)
    ap.add_argument("--b", type=int, required=True)
    ap.add_argument("--pcap", required=True)
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--match", default="any")
    ap.add_argument("--from", dest="source", choices=["a", "b", "any"], default="any")
    ap.add_argument("--drop", type=int, default=0)
    ap.add_argument("--dup", type=int, default=0)
    ap.add_argument("--truncate", default="")
    ap.add_argument("--flip", default="")
    args = ap.parse_args()
    trunc_k, trunc_n = map(int, args.truncate.split(":")) if args.truncate else (0, 0)
    flip_k, flip_b = map(int, args.flip.split(":")) if args.flip else (0, 0)

    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", args.port))
    pcap = Pcap(args.pcap)
    print("ready", flush=True)
    seen = 0
    end = time.time() + args.seconds
    while time.time() < end:
        ready, _, _ = select.select([s, sys.stdin], [], [], 0.05)
        if sys.stdin in ready and sys.stdin.readline().strip() == "quit":
            break
        if s not in ready:
            continue
        data, (host, port) = s.recvfrom(65536)
        if port == args.a:
            dst = args.b
        elif port == args.b:
            dst = args.a
        else:
            continue
        copies = [data]
        from_ok = args.source == "any" or port == (args.a if args.source == "a" else args.b)
        if from_ok and matches(args.match, data):
            seen += 1
            if seen == args.drop:
                copies = []
            elif seen == args.dup:
                copies = [data, data]
            elif seen == trunc_k:
                copies = [data[:trunc_n]]
            elif seen == flip_k and flip_b < len(data):
                copies = [data[:flip_b] + bytes([data[flip_b] ^ 0xFF]) + data[flip_b + 1:]]
        for c in copies:
            s.sendto(c, ("127.0.0.1", dst))
            pcap.write(port, dst, c)
            print("pass %d>%d %s" % (port, dst, c.hex()), flush=True)
    print("end", flush=True)


if __name__ == "__main__":
    main()
