#!/usr/bin/env python3
"""Checks the proxy's wire code against outside tools.

    kvps_wire_check.py tshark  TOOL   frames of our writer, dissected by tshark
    kvps_wire_check.py openssl TOOL   AES and RSA known answers from the openssl command line

TOOL is kvps_wire_tool.exe; it runs under wine.
"""
import os
import subprocess
import sys
import tempfile
import time

# Subclass numbers and (element, length) lists of the frames the tool writes, in order.
# Numbers, not names: tshark calls subclass 40 by another revision's name.
EXPECTED_FRAMES = [
    (1, [(6, 5), (5, 7), (62, 13), (66, 2)]),    # NEW asking for encryption
    (40, [(60, 2), (61, 74)]),                   # SNEW
    (41, [(61, 140)]),                           # SAUTHREQ
    (42, [(80, 255), (80, 45)]),                 # SAUTHREP, 300 bytes in two pieces
    (43, [(65, 2)]),                             # SACCEPT
    (44, [(22, 40), (42, 1)]),                   # SREJECT
    (45, []),                                    # SACK
    (46, []),                                    # SVNAK
    (48, [(65, 2), (71, 64), (64, 64)]),         # SENCREP
    (6, [(22, 37), (42, 1)]),                    # REJECT made for the host
]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, **kw).stdout


def wine(tool, *args, **kw):
    return run(["wine", tool] + list(args), **kw)


def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def check_tshark(tool):
    lines = [l.strip() for l in wine(tool, "frames").decode().splitlines() if l.strip()]
    if len(lines) != len(EXPECTED_FRAMES):
        fail("tool wrote %d frames, expected %d" % (len(lines), len(EXPECTED_FRAMES)))
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "frames.txt")
        pcap = os.path.join(tmp, "frames.pcap")
        with open(dump, "w") as f:
            for hexline in lines:
                if hexline == "ERR":
                    fail("the writer failed a frame")
                octets = [hexline[i:i + 2] for i in range(0, len(hexline), 2)]
                f.write("000000 " + " ".join(octets) + "\n")
        run(["text2pcap", "-q", "-u", "4569,4569", dump, pcap], stderr=subprocess.DEVNULL)
        out = run(["tshark", "-r", pcap, "-T", "fields", "-e", "frame.number", "-e", "iax2.packet_type",
                   "-e", "iax2.type", "-e", "iax2.iax.subclass", "-e", "iax2.ie_id", "-e", "iax2.length",
                   "-e", "_ws.malformed", "-E", "occurrence=a", "-E", "aggregator=,"],
                  stderr=subprocess.DEVNULL).decode()
    rows = [r.split("\t") for r in out.splitlines() if r.strip()]
    if len(rows) != len(EXPECTED_FRAMES):
        fail("tshark dissected %d frames" % len(rows))
    for row, (subclass, ies) in zip(rows, EXPECTED_FRAMES):
        number, ptype, ftype, sub, ids, lens, malformed = (row + [""] * 7)[:7]
        where = "frame %s (subclass %d)" % (number, subclass)
        if malformed:
            fail(where + ": tshark marks it malformed")
        if ptype != "1" or ftype != "6":
            fail(where + ": not a full IAX control frame: packet type %s, type %s" % (ptype, ftype))
        if sub != str(subclass):
            fail(where + ": tshark reads subclass %s" % sub)
        got = list(zip(map(int, filter(None, ids.split(","))), map(int, filter(None, lens.split(",")))))
        if got != ies:
            fail(where + ": elements %s, expected %s" % (got, ies))
        print("ok  %s: elements %s" % (where, got))


def openssl_ecb(bits, key, data):
    return run(["openssl", "enc", "-aes-%d-ecb" % bits, "-nopad", "-nosalt", "-K", key.hex()],
               input=data)


def check_aes(tool):
    cases = []
    for bits in (128, 192, 256):
        for length in (0, 1, 2, 15, 16, 17, 31, 32, 33, 100, 162):
            key, data = os.urandom(bits // 8), os.urandom(length)
            cases.append((bits, key, data))
    requests = []
    for bits, key, data in cases:
        requests.append("enc aes%d %s %s" % (bits, key.hex(), data.hex() or "-"))
    answers = wine(tool, "aes", input="\n".join(requests).encode() + b"\n").decode().split()
    if len(answers) != len(cases):
        fail("aes: %d answers for %d requests" % (len(answers), len(cases)))
    decrypt_requests, expected_plain = [], []
    for (bits, key, data), answer in zip(cases, answers):
        n = (16 - len(data) % 16) % 16
        blocks = openssl_ecb(bits, key, bytes(n) + data)
        expected = bytes([n]) + blocks
        if answer == "ERR" or bytes.fromhex(answer) != expected:
            fail("aes%d, %d bytes: ours %s, openssl %s" % (bits, len(data), answer, expected.hex()))
        decrypt_requests.append("dec aes%d %s %s" % (bits, key.hex(), expected.hex()))
        expected_plain.append(data.hex() or "-")
    plain = wine(tool, "aes", input="\n".join(decrypt_requests).encode() + b"\n").decode().split()
    if len(plain) != len(expected_plain):
        fail("aes: %d decryptions for %d requests" % (len(plain), len(expected_plain)))
    for i, (got, want) in enumerate(zip(plain, expected_plain)):
        if got != want:
            fail("decrypting openssl's blocks, case %d: %s, expected %s" % (i, got, want))
    print("ok  aes: %d known answers both ways" % len(cases))


def check_rsa(tool, bits):
    with tempfile.TemporaryDirectory() as tmp:
        proc = subprocess.Popen(["wine", tool, "rsa", str(bits), win_path(tmp)])
        der = os.path.join(tmp, "pub.der")
        for _ in range(1200):
            if os.path.exists(der) or proc.poll() is not None:
                break
            time.sleep(0.05)
        if not os.path.exists(der):
            proc.kill()
            fail("rsa %d: no public key written" % bits)
        text = run(["openssl", "rsa", "-RSAPublicKey_in", "-inform", "DER", "-in", der, "-noout", "-text"],
                   stderr=subprocess.STDOUT).decode()
        if "Public-Key: (%d bit)" % bits not in text or "Exponent: 65537" not in text:
            proc.kill()
            fail("rsa %d: openssl reads %s" % (bits, text))
        again = run(["openssl", "rsa", "-RSAPublicKey_in", "-inform", "DER", "-in", der,
                     "-RSAPublicKey_out", "-outform", "DER"], stderr=subprocess.DEVNULL)
        if again != open(der, "rb").read():
            proc.kill()
            fail("rsa %d: openssl writes the key back differently" % bits)
        pem = os.path.join(tmp, "pub.pem")
        run(["openssl", "rsa", "-RSAPublicKey_in", "-inform", "DER", "-in", der, "-pubout", "-out", pem],
            stderr=subprocess.DEVNULL)
        chunk = bits // 8 - 12
        plain = os.urandom(chunk) + os.urandom(30)  # one whole chunk and a shorter last one
        cipher = b""
        for part in (plain[:chunk], plain[chunk:]):
            cipher += run(["openssl", "pkeyutl", "-encrypt", "-pubin", "-inkey", pem,
                           "-pkeyopt", "rsa_padding_mode:pkcs1"], input=part)
        with open(os.path.join(tmp, "cipher.bin"), "wb") as f:
            f.write(cipher)
        open(os.path.join(tmp, "cipher.done"), "w").close()
        if proc.wait(timeout=120) != 0:
            fail("rsa %d: the tool failed with %d" % (bits, proc.returncode))
        got = open(os.path.join(tmp, "plain.bin"), "rb").read()
        if got != plain:
            fail("rsa %d: decrypted %s, expected %s" % (bits, got.hex(), plain.hex()))
    print("ok  rsa %d: key read by openssl, %d bytes from pkeyutl decrypted" % (bits, len(plain)))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("tshark", "openssl"):
        print(__doc__)
        return 2
    tool = sys.argv[2]
    if sys.argv[1] == "tshark":
        check_tshark(tool)
    else:
        check_aes(tool)
        check_rsa(tool, 512)
        check_rsa(tool, 1536)
    return 0


if __name__ == "__main__":
    sys.exit(main())
