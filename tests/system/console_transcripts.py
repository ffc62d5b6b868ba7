#!/usr/bin/env python3
"""The console's network commands against Linux peers: a raw telnet client logs in to the stack
image's console and types each command of a family's table, answering its y/n question where it
has one, and compares what came back up to the next prompt with the expected transcript.
  console_transcripts.py HOST PASSWORD FAMILY NAME=VALUE...   (tftp, ping, ping-crafted, ping6, echo,
                                                            counter)
The peers the families meet, run from the same file:
  console_transcripts.py files DIR                  the TFTP server's files
  console_transcripts.py echo-server ADDRESS        TCP and UDP echo on port 7, out-of-band on 999
  console_transcripts.py tftp6-lines                the image's --tftp6 lines for those files and "missing"
Prints nothing and exits 0 when every transcript holds; else the first difference and exits 1."""
import os
import re
import socket
import struct
import sys
import threading
import time

FILES = {"f0": 0, "f512": 512, "f1300": 1300, "f5000": 5000}


def content(n):
    """Printable bytes without line ends or the prompt, so the console shows them as they are."""
    return bytes(65 + (i * 7) % 26 for i in range(n))


def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def crlf(text):
    return text.replace("\n", "\r\n")


def lit(text):
    return re.escape(crlf(text))


def fail(what, got, want):
    print("%s:\n got  %r\n want %r" % (what, got, want))
    sys.exit(1)


class Console:
    def __init__(self, host, password):
        self.s = socket.create_connection((host, 23), timeout=60)
        self.got = b""
        self.until(b"Password: ")
        self.s.sendall(password.encode() + b"\r")
        self.until(b"list of commands.\r\n\r\n>")

    def until(self, want):
        while want not in self.got:
            more = self.s.recv(65536)
            if not more:
                fail("the console ended", self.got[-300:], want)
            self.got += more
        end = self.got.index(want) + len(want)
        out, self.got = self.got[:end], self.got[end:]
        return out.decode("latin-1")

    def run(self, line, answer=None):
        """The transcript of one command: its echo, its output and the next prompt."""
        self.s.sendall(line.encode() + b"\r")
        out = ""
        if answer is not None:
            out = self.until(b"(y/n)\r\n")
            self.s.sendall(answer.encode())
        return out + self.until(b"\r\n>")


def tftp_cases(a):
    server = a["server"]
    help_text = ("\n[TFTP Command]\n\nCalled to retrieve a file from a TFTP server.\n\n"
                 "tftp x.x.x.x myfile  - Retrieve 'myfile' from IP address\n"
                 "tftp hostname myfile - Resolve 'hostname' and retrieve 'myfile'\n\n")

    def got(n, shown, answer):
        text = "\nFile Retrieved: Size is %d\n\nDisplay (%d bytes) (y/n)\n" % (n, shown)
        if answer in "yY":
            text += content(n)[:shown].decode()
        return text + "\n"
    cases = [
        ("tftp", None, lit(help_text)),
        ("tftp %s" % server, None, lit("\nIllegal argument. Type 'tftp' for help\n")),
        ("tftp %s f0" % server, "y", lit(got(0, 0, "y"))),
        ("tftp %s f512" % server, "n", lit(got(512, 512, "n"))),
        ("tftp %s f1300" % server, "xy", lit(got(1300, 1300, "y"))),
        ("tftp %s f5000" % server, "Y", lit(got(5000, 3000, "Y"))),
        ("tftp %s missing" % server, None,
         lit("\nTFTP Reported Error: -1\nTFTP Server Error: 1 (File not found)\n")),
        ("tftp nosuchhost f1300", None, lit("Invalid address\n\n")),
    ]
    return cases


PING_HELP = ("\n[Ping Command]\n\nCalled to generate ICMP echo requests\n\n"
             "ping x.x.x.x     - Ping IP address\nping /r 1.2.3.4  - Ping IP address with record route\n"
             "ping hostname    - Resolve 'hostname' and ping\n\n")


def ping_run(target, per_probe):
    """Five probes, each answered as per_probe(seq) says (a regex)."""
    return (lit("Pinging %s with 92 data bytes\n\n" % target) + "".join(per_probe(n) for n in range(1, 6)) +
            lit("\n"))


def reply(target, n, extra=""):
    return lit("Reply from %s, 92 bytes, Seq=%d, TTL = 64\n" % (target, n)) + extra + lit("\n")


def ping_cases(a):
    linux, missing = a["linux"], a["missing"]
    route = r"RR: (\d+\.\d+\.\d+\.\d+ )+\r\n"
    return [
        ("ping", None, lit(PING_HELP)),
        ("ping /x %s" % linux, None, lit("\nCommand error. Type 'ping' for help\n")),
        ("ping a b c", None, lit("\nCommand error. Type 'ping' for help\n")),
        ("ping %s" % linux, None, ping_run(linux, lambda n: reply(linux, n))),
        ("ping /R %s" % linux, None, ping_run(linux, lambda n: reply(linux, n, route))),
        # Once ARP has given up on the host, the stack refuses sends to it for a while (64,
        # host down); each probe still ends in its time-out.
        ("ping %s" % missing, None, ping_run(missing, lambda n: "(%s)?%s" % (lit("failed sento (64)\n"),
                                                                             lit("Reply timeout\n")))),
    ]


def counter_cases(a):
    """The background counter, then a ping of the Linux peer while it counts: its replies come in,
    so the image still takes frames, and the counter has counted."""
    linux = a["linux"]
    return [
        ("test counter", None, lit("[Launching Background Task]\nCounter = 0\n")),
        ("ping %s" % linux, None, ping_run(linux, lambda n: reply(linux, n))),
        ("test counter", None, lit("Counter = ") + r"[1-9]\d*" + lit("\n")),
    ]


def crafted_cases(a):
    target = a["crafted"]
    options = lit("unknown option 44\nunknown option 6\n")
    return [("ping %s" % target, None, ping_run(target, lambda n: reply(target, n, options))),
            ("ping", None, lit(PING_HELP))]


def ping6_cases(a):
    help6 = ("\n[Ping Command]\n\nCalled to generate ICMP echo requests\n\n"
             "ping x:x:x:x [scope-id] - Ping IP address\n"
             "scope-id - This is the interface ID on which the packet will be routed\n"
             "           and is applicable only if the address specified is Link Local\n")

    def five(target):
        return "".join(lit("Reply from %s, 100 bytes, Seq=%d \n" % (target, n)) for n in range(5))
    return [
        ("ping6", None, lit(help6)),
        ("ping6 a b c", None, lit(help6)),
        ("ping6 fe80:::1", None, lit("Error: Invalid IPv6 Address detected\n")),
        ("ping6 %s" % a["linklocal"], None, lit("Please specify the scope-id for link local addresses.\n")),
        ("ping6 %s" % a["linux6"], None, five(a["linux6"])),
        ("ping6 %s 1" % a["linklocal"], None, five(a["linklocal"])),
    ]


def echo_cases(a):
    peer = a["peer"]
    help_text = ("\n[Echo Command]\n\nRun TCP and UDP packet echo tests. Note that the\n"
                 "'tcpurg' test requires a compatible target\n\n"
                 "echo tcp x.x.x.x    - Run TCP echo test\necho udp x.x.x.x    - Run UDP echo test\n"
                 "echo tcpurg x.x.x.x - Run TCP urgent data test\n\n")
    tcp = "\n== Start TCP Echo Client Test ==\n"
    for n in (48 << i for i in range(9)):
        tcp += "Sending %d bytes ... receive ... verify ... passed\n" % n
    tcp += "== End TCP Echo Client Test ==\n\n"
    udp = "\n== Start UDP Echo Client Test ==\n"
    for n in (8 << i for i in range(8)):
        udp += "Sending %d bytes . receive . (%s:7) verify . passed\n" % (n, peer)
    udp += "== End UDP Echo Client Test ==\n\n"
    digits = "0 1 2 3 4 5 6 7 8 9 "
    oob = ("\n== Start OOB Test ==\n\nConnected in NORMAL mode\n"
           "Received 10 normal bytes ( %s)\nReceived 1 OOB byte(s) (99)\nReceived 10 normal bytes ( %s)\n"
           "\n== End OOB Test ==\n\n" % (digits, digits) +
           "\n== Start OOB Test ==\n\nConnected in INLINE mode\n"
           "Received 10 normal bytes ( %s)\nReceived 11 normal bytes ( 99 %s)\n"
           "\n== End OOB Test ==\n\n" % (digits, digits))
    return [
        ("echo", None, lit(help_text)),
        ("echo TCP %s" % peer, None, lit("\nCommand error. Type 'echo' for help\n")),
        ("echo tcp %s" % peer, None, lit(tcp)),
        ("echo udp %s" % peer, None, lit(udp)),
        ("echo tcpurg %s" % peer, None, lit(oob)),
        ("echo udp nosuchhost", None, lit("Invalid address\n")),
        ("echo tcp nosuchhost", None, lit("Invalid address\n\n")),
    ]


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def crafter(address):
    """Answers every echo request to address with a reply whose header carries options that IP
    input takes whole (an unknown option of length 6) but whose inner bytes read as a route
    option of length 0 to a walk that steps over unknown options one byte at a time."""
    rx = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
    tx = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
    options = bytes([0x44, 6, 7, 0, 0, 0, 0, 0])
    while True:
        d, (src, _) = rx.recvfrom(2048)
        hl = (d[0] & 15) * 4
        if socket.inet_ntoa(d[16:20]) != address or d[hl] != 8:
            continue
        icmp = bytearray(d[hl:])
        icmp[0], icmp[2:4] = 0, b"\0\0"
        icmp[2:4] = struct.pack("!H", checksum(bytes(icmp)))
        total = 20 + len(options) + len(icmp)
        hdr = struct.pack("!BBHHHBBH4s4s", 0x40 | (20 + len(options)) // 4, 0, total, 0, 0, 64, 1, 0,
                          socket.inet_aton(address), socket.inet_aton(src))
        hdr = hdr[:10] + struct.pack("!H", checksum(hdr + options)) + hdr[12:]
        tx.sendto(hdr + options + bytes(icmp), (src, 0))


def echo_server(address):
    def tcp_echo(c):
        with c:
            while True:
                d = c.recv(65536)
                if not d:
                    return
                c.sendall(d)

    def oob(c):
        with c:
            c.sendall(bytes(range(10)) + b"c", socket.MSG_OOB)
            time.sleep(0.5)
            c.sendall(bytes(range(10)))
            time.sleep(0.5)

    def listen(port, serve):
        ls = socket.socket()
        ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        ls.bind((address, port))
        ls.listen(8)
        while True:
            c, _ = ls.accept()
            threading.Thread(target=serve, args=(c,), daemon=True).start()

    for port, serve in ((7, tcp_echo), (999, oob)):
        threading.Thread(target=listen, args=(port, serve), daemon=True).start()
    us = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    us.bind((address, 7))
    while True:
        d, peer = us.recvfrom(65536)
        us.sendto(d, peer)


def main():
    if sys.argv[1] == "files":
        for name, n in FILES.items():
            with open(os.path.join(sys.argv[2], name), "wb") as f:
                f.write(content(n))
        return
    if sys.argv[1] == "tftp6-lines":
        for name, n in FILES.items():
            print("tftp6 %s: result 1 size %d digest %08x" % (name, n, fnv1a(content(n))))
        print("tftp6 missing: result -1 size 15 digest %08x" % fnv1a(b"File not found\0"))
        return
    if sys.argv[1] == "echo-server":
        echo_server(sys.argv[2])
        return
    host, password, family = sys.argv[1:4]
    args = dict(kv.split("=", 1) for kv in sys.argv[4:])
    tables = {"tftp": tftp_cases, "ping": ping_cases, "ping-crafted": crafted_cases, "ping6": ping6_cases,
              "echo": echo_cases, "counter": counter_cases}
    if family == "ping-crafted":
        threading.Thread(target=crafter, args=(args["crafted"],), daemon=True).start()
    con = Console(host, password)
    for line, answer, want in tables[family](args):
        got = con.run(line, answer)
        if not re.fullmatch(lit(line + "\n") + want + ">", got):
            fail(line, got, crlf(line + "\n") + want + ">")


if __name__ == "__main__":
    main()
