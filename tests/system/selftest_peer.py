#!/usr/bin/env python3
"""The console's self-tests of the stack image, typed over telnet against Linux peers.
  selftest_peer.py HOST PASSWORD PEER4 PEER6 SCENARIO SECONDS
SCENARIO: ipv4 (echo and send against Linux's echo and discard), ipv6 (echo, out-of-band and
tftp against socat, a scripted server and tftpd), multicast (a Linux sender, then no traffic),
counter. Each command's transcript up to the next prompt is matched against a pattern. The
scenario may take SECONDS: a self-test prints nothing until it ends, and on a loaded host one
that moves hundreds of megabytes ("test send") can be silent for minutes.
Prints nothing and exits 0 when all hold; else the first difference (or what the console had
shown when the time ran out) and exits 1."""
import re
import socket
import sys
import time

HOST, PASSWORD, PEER4, PEER6, SCENARIO = sys.argv[1:6]
DEADLINE = time.monotonic() + float(sys.argv[6])
IAC = 255


FAILED = []


def fail(what, got, want):
    print("%s: got %r, wanted %r" % (what, got, want))
    FAILED.append(what)


class Console:
    def __init__(self):
        self.s = socket.create_connection((HOST, 23), timeout=DEADLINE - time.monotonic())
        self.got = b""
        self.until(b"Password: ")
        self.s.sendall(PASSWORD.encode() + b"\r")
        self.until(b"\r\n>")

    def read(self):
        try:
            self.s.settimeout(max(DEADLINE - time.monotonic(), 0.1))
            more = self.s.recv(65536)
        except socket.timeout:
            more = b""
        if not more:
            print("the console ended or went silent after %r" % self.got[-600:])
            sys.exit(1)
        self.got += more

    def until(self, want):
        """The text up to and with want, the option commands taken out."""
        while want not in self.got:
            self.read()
        end = self.got.index(want) + len(want)
        out, self.got = self.got[:end], self.got[end:]
        return re.sub(rb"\xff[\xfb-\xfe].", b"", out).replace(b"\r\n", b"\n").decode("latin-1")

    def command(self, text, pattern, answer=None):
        """Types text; its echo and output up to the next prompt must match pattern (a regular
        expression over the whole output). answer, when given, is typed once the output so far
        ends with its first element."""
        self.s.sendall(text.encode() + b"\r")
        out = ""
        if answer:
            out = self.until(answer[0].encode())
            self.s.sendall(answer[1].encode())
        out += self.until(b"\r\n>")
        want = re.escape(text) + "\n" + pattern + ">"
        if not re.fullmatch(want, out, re.S):
            fail(text, out, pattern)
        return out


N = r"-?\d+"


def ipv4(con):
    con.command("test echo %s" % PEER4,
                r"\n== Start TCP Echo Client Test ==\nPassed in \d+ ms, \d+ bytes/sec\n== End TCP Echo Client Test ==\n\n")
    con.command("test send %s" % PEER4,
                r"\n== Start TCP Send Test ==\nPassed in \d+ ms, \d+ bytes/sec\n== End TCP Send Test ==\n\n")
    con.command("test shared %s" % PEER4,
                r"\n== Start Shared TCP Socket Echo Test ==\nMain task waiting with select\(\) for test to complete\n"
                r"RX Child task spawned successfully\nTX Child task spawned successfully\n"
                r"Passed in \d+ ms, \d+ bytes/sec\n== End Shared TCP Socket Echo Test ==\n\n")
    con.command("test connect2 %s" % PEER4,
                r"\n== Start Non-Blocking Connect Test \(uses fdSelect\(\)\) ==\nConnect returned OSSA_EINPROGRESS\n"
                r"Setting fdSelect\(\) timeout to 8 seconds\nSocket reports writable\nConnect returned OSSA_EISCONN\n"
                r"== End Non-Blocking Connect Test ==\n\n")


BANNER = r"------------------------\n"


def ipv6(con):
    con.command("ipv6 test echo %s" % PEER6,
                BANNER + r"TESTING IPv6 TCPEcho \nTEST PASSED in \d+ ms, Data Rate: \d+ bytes/sec\n")
    # The scripted server sends 0..9 and an urgent 'c', then 0..9; each read stops at the urgent
    # mark: inline the 'c' starts the second read, apart it is read on its own.
    con.command("ipv6 test oob %s" % PEER6,
                BANNER + r"TESTING V6 TCP OOB Test \n\nConnected in INLINE mode\n"
                r"Received 10 normal bytes \( 0 1 2 3 4 5 6 7 8 9 \)\n"
                r"Received 11 normal bytes \( 99 0 1 2 3 4 5 6 7 8 9 \)\n" +
                BANNER + r"TESTING V6 TCP OOB Test \n\nConnected in NORMAL mode\n"
                r"Received 10 normal bytes \( 0 1 2 3 4 5 6 7 8 9 \)\nReceived 1 OOB byte\(s\) \(99\)\n"
                r"Received 10 normal bytes \( 0 1 2 3 4 5 6 7 8 9 \)\n")
    con.command("ipv6 test share %s" % PEER6,
                BANNER + r"TESTING V6 TCPEcho using Socket Sharing between 2 tasks \n"
                r"Main task waiting with select\(\) for test to complete\nRX Child task spawned successfully\n"
                r"TX Child task spawned successfully\nTEST PASSED in \d+ ms, Data Rate: \d+ bytes/sec\n")
    con.command("ipv6 test tftp %s hello.txt" % PEER6,
                r"\nFile Retrieved: Size is 19\n\nDisplay \(19 bytes\) \(y/n\)\nhello from tftpd 6\n\n",
                answer=("(y/n)\r\n", "xy"))
    con.command("ipv6 test tftp %s missing.txt" % PEER6,
                r"\nTFTP Reported Error: -1\nTFTP Server Error: 1 \(.*\)\n")


GROUP_LINES = (r"=== Executing Multicast Test on Interface 1 ===\n"
               r"-----------------------------------------\nSocket Identifier \d+ has joined the following:-\n"
               r" - Group 224\.1\.2\.4\n - Group 224\.1\.2\.5\n-----------------------------------------\n"
               r"-----------------------------------------\nSocket Identifier \d+ has joined the following:-\n"
               r" - Group 224\.1\.2\.5\n - Group 224\.1\.2\.6\n-----------------------------------------\n")
END_LINES = r"Leaving group 224\.1\.2\.6 through IP_DROP_MEMBERSHIP\n== End Multicast Test ==\n\n"


def multicast(con):
    con.s.sendall(b"test multicast\r")
    out = con.until(b" - Group 224.1.2.6\r\n-----------------------------------------\r\n")
    tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    tx.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(PEER4))
    for group in ("224.1.2.5", "224.1.2.4", "224.1.2.6"):
        tx.sendto(b"multicast", (group, 4040))
        time.sleep(0.2)
    out += con.until(b"\r\n>")
    want = r"test multicast\n" + GROUP_LINES + \
        r"(Socket Identifier \d+ received 9 bytes of multicast data\n){4}" + END_LINES + ">"
    if not re.fullmatch(want, out, re.S):
        fail("test multicast", out, want)
    # No traffic: the test gives up at its limit and the console answers again.
    con.command("test multicast", GROUP_LINES + r"No more multicast data within 20 seconds\n" + END_LINES)


# The counter's task never ends and, busy whenever nothing else runs, keeps the virtual SoC from
# ever waiting, which is where it takes frames from the host: the console answers only this.
def counter(con):
    con.command("test counter", r"\[Launching Background Task\]\nCounter = 0\n")


con = Console()
{"ipv4": ipv4, "ipv6": ipv6, "multicast": multicast, "counter": counter}[SCENARIO](con)
con.s.sendall(b"bye\r")
sys.exit(1 if FAILED else 0)
