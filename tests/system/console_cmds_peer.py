#!/usr/bin/env python3
"""The console's table, account, statistics, IPv6 and name-lookup commands of the stack image,
typed over telnet, each family as one table of command -> expected answer, with the Linux side
of the check (ping, curl, a VLAN peer) between the commands.
  console_cmds_peer.py HOST PASSWORD FAMILY   (lookup, nolookup, route, vlan, acct, ipv6)
In an expected answer {N} stands for a number, {S} for the rest of a line, {L} for any lines. Prints nothing and
exits 0 when the family holds; else the first difference and exits 1."""
import os
import re
import socket
import subprocess
import sys
import time

HOST, PASSWORD, FAMILY = sys.argv[1], sys.argv[2].encode(), sys.argv[3]
# How long something that must come (a free console, an answer to ping or curl) may take on a
# loaded host; every wait ends as soon as it comes.
READY_SECONDS = 60
HERE = os.path.dirname(os.path.abspath(__file__))
OFFERS = bytes([255, 251, 1, 255, 251, 3])
WELCOME = b"for a list of commands.\r\n\r\n>"


def fail(what, got, want):
    print("%s:\n  got    %r\n  wanted %r" % (what, got, want))
    sys.exit(1)


class Console:
    """A logged-in console on a raw telnet connection."""

    def __init__(self):
        deadline = time.monotonic() + READY_SECONDS
        while True:
            self.s = socket.create_connection((HOST, 23), timeout=READY_SECONDS)
            self.got = b""
            first = self.until(b"\r\n\r\n")
            if b"busy" not in first and b"OSSA Telnet Console" in first:
                break
            self.s.close()
            if time.monotonic() >= deadline:
                fail("a free console", first, b"OSSA Telnet Console")
            time.sleep(0.2)
        self.until(b"Password: ")
        self.s.sendall(PASSWORD + b"\r\0")
        self.until(WELCOME)

    def until(self, want):
        while want not in self.got:
            more = self.s.recv(65536)
            if not more:
                fail("the stream ended", self.got[-300:], want)
            self.got += more
        end = self.got.index(want) + len(want)
        out, self.got = self.got[:end], self.got[end:]
        return out

    def command(self, line, last="\n"):
        """The answer to a line: what came after its echo up to the prompt, with LF line ends."""
        self.s.sendall(line.encode() + b"\r\0")
        got = self.until((last.replace("\n", "\r\n") + ">").encode())
        echo = line.encode() + b"\r\n"
        if not got.startswith(echo):
            fail("the echo of " + line, got, echo)
        return got[len(echo):-1].replace(b"\r\n", b"\n").decode()

    def bye(self):
        self.s.sendall(b"bye\r\0")
        self.s.close()


def pattern(text):
    p = re.escape(text)
    return (p.replace(re.escape("{N}"), "[0-9]+").replace(re.escape("{S}"), "[^\n]*")
            .replace(re.escape("{L}"), "(?:[^\n]*\n)*"))


def check(con, cases):
    """Each case: (command, expected answer) or a callable run on the Linux side."""
    for case in cases:
        if callable(case):
            case()
            continue
        line, want = case[0], case[1]
        got = con.command(line, *case[2:])
        if not re.fullmatch(pattern(want), got, re.S):
            fail(line, got, want)


def run(*argv, ok=True):
    """A Linux command that must fail, run once, or succeed (ok), run again until it does within
    READY_SECONDS: the answer it waits for may come late on a loaded host."""
    def step():
        deadline = time.monotonic() + READY_SECONDS
        while True:
            r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=READY_SECONDS)
            if (r.returncode == 0) == ok:
                return
            if not ok or time.monotonic() >= deadline:
                fail(" ".join(argv), r.stdout.decode(errors="replace")[-400:], "success" if ok else "failure")
            time.sleep(0.2)
    return step


def http_code(want, *curl):
    def step():
        r = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", str(READY_SECONDS)]
                           + list(curl), stdout=subprocess.PIPE, timeout=2 * READY_SECONDS)
        if r.stdout.decode() != want:
            fail("curl " + " ".join(curl), r.stdout.decode(), want)
    return step


def mac_of(ifname, sep):
    with open("/sys/class/net/%s/address" % ifname) as f:
        return f.read().strip().replace(":", sep)


ROUTE_HEAD = ("\nAddress          Subnet Mask      Flags   Gateway\n"
              "---------------  ---------------  ------  -----------------\n")
ACCT_HEAD = ("\nUsername          Password          Channels (Realms)\n"
             "----------------  ----------------  -----------------\n")
SOCK_HEAD = ("\nLocal IP         LPort  Foreign IP       FPort  State\n"
             "---------------  -----  ---------------  -----  -----------\n")
SEP = "-------------------------------------------------\n"
BEHIND = "203.0.113.2"   # a host on a network behind Linux


def lookup():
    return [
        ("nslookup host1.lan", "Hostname = host1.lan\nAddrCnt  = 1\nIPAddr = 192.0.2.50\n\n"),
        ("nslookup alias.lan", "Hostname = host1.lan\nAddrCnt  = 1\nIPAddr = 192.0.2.50\n\n"),
        ("nslookup 192.0.2.50", "Hostname = host1.lan\nAddrCnt  = 1\nIPAddr = 192.0.2.50\n\n"),
        ("nslookup missing.lan", "DNSGetHostByName returned (3) Does Not Exist\n\n"),
        ("v6nslookup host1.lan", "Hostname = host1.lan\nAddrCnt  = 1\nIPv6 Addr = 2001:db8::50\n\n\n"),
        ("v6nslookup 2001:db8::50", "Hostname = host1.lan\nAddrCnt  = 1\nIPv6 Addr = 2001:db8::50\n\n\n"),
        ("v6nslookup host1", "DNSGetHostByName2 returned (1) Format Error\n\n"),
    ]


def nolookup():
    return [
        ("nslookup host1.lan", "DNSGetHostByName returned (19) No DNS Reply\n\n"),
        ("nslookup 192.0.2.50", "DNSGetHostByName returned (19) No DNS Reply\n\n"),
        ("v6nslookup host1.lan", "DNSGetHostByName2 returned (19) No DNS Reply\n\n"),
    ]


def route():
    ping_behind = ("ping", "-q", "-c", "2", "-W", "2", "-I", BEHIND, HOST)
    return [
        run(*ping_behind, ok=False),   # no route back to the host behind Linux
        ("route add 203.0.113.1 255.255.255.0 192.0.2.1", "\nIllegal destination/mask combination\n\n"),
        ("route add 203.0.113.0 255.255.255.0 192.0.2.1", "\nRoute created\n\n"),
        run(*ping_behind),
        ("route print", ROUTE_HEAD + "192.0.2.0        255.255.255.0    U   C   if-1\n{L}"
                                     "192.0.2.2        255.255.255.255  U H  L  local (if-1)\n"
                                     "203.0.113.0      255.255.255.0    UG S    192.0.2.1        \n{L}\n"),
        ("route delete 203.0.113.0", "\nRoute removed\n\n"),
        ("route delete 203.0.113.0", "\nRoute not found\n\n"),
        ("route add 203.0.113.0 255.255.255.0", "\nError in command line. Type 'route' for help\n"),
        ("ipaddr eth0", "Interface Name: eth0\nInterface Id  : 1\nIP Address    : 192.0.2.2\n"
                        "IP Mask       : 255.255.255.0\nMTU           : 1500 bytes\n"
                        "MAC Address   : 0x2-0x76-0x6e-0x0-0x0-0x1\n\n\n"),
        ("ipaddr eth0 mtu 9000", "ConConfigureMTU: Error: Invalid MTU specified.\n"),
        ("ipaddr eth0 192.0.2.x 255.255.255.0", "ConConfigureDREBObject: Error: Invalid IP address or mask.\n"),
        run("ping", "-q", "-c", "1", "-W", "2", HOST),   # the working address stayed
    ]


def vlan():
    static_mac = "02:aa:bb:cc:dd:ee"
    sent = "TEST Case Passed: Priority 0x8 is incorrect and was detected\n" + "".join(
        "Packet with priority %d has been sent\n" % p for p in range(8)) + "Packet with default priority has been sent\n"
    return [
        ("vlan add eth0 100 5", "Successfully created new VLAN Device 2\n"),
        ("vlan add eth0 100 5", "Error: Unable to create a VLAN Device errcode=-22\n"),
        ("ipaddr eth0:100 198.51.100.2 255.255.255.0", ""),
        ("ipaddr eth0:100", "Interface Name: eth0:100\nInterface Id  : 2\nIP Address    : 198.51.100.2\n"
                            "IP Mask       : 255.255.255.0\nMTU           : 1496 bytes\n"
                            "MAC Address   : 0x2-0x76-0x6e-0x0-0x0-0x1\n\n\n"),
        # A peer tags its frames itself: ARP, three echo requests and a UDP datagram, all
        # answered on VLAN 100 with the default priority 5 (no packet priority of their own).
        run("python3", os.path.join(HERE, "vlan_peer.py"), "tap0", "100", "198.51.100.1", "198.51.100.2", "5", "5"),
        ("lli add 198.51.100.1 " + static_mac, "\nLLI Entry created\n\n"),
        ("lli print", "\nNumber of Static ARP Entries: 1 \n\nSNo.      IP Address         MAC Address  \n"
                      "------    -------------      --------------- \n"
                      "1         198.51.100.1       02:AA:BB:CC:DD:EE\n"),
        ("vlan send 198.51.100.1", sent),
        ("vlan del 2", "Error: Unable to delete the VLAN Device Error:-1\n"),   # its address holds it
    ]


def acct():
    url = "http://%s/protected/" % HOST
    return [
        http_code("401", "-u", "tester:Pw-12345", url),
        ("acct add tester Pw-12345 1", "Account added\n\n"),
        ("acct add other  1", "An account needs a password\n\n"),
        http_code("200", "-u", "tester:Pw-12345", url),
        http_code("401", "-u", "tester:Pw-12346", url),
        ("acct print", ACCT_HEAD + "tester            ********          R1 \n\n"),
        ("acct delete tester", "Account removed\n\n"),
        http_code("401", "-u", "tester:Pw-12345", url),
        ("acct delete tester", "Account not found\n\n"),
        ("stat ip", "\nIP Statistics:\n" + "".join(
            "   %-14s= {N}%s" % (n, "  " if i % 2 == 0 else "\n") for i, n in enumerate(
                "Total Odropped Badsum Badhlen Badlen Badoptions Badvers Forward Noproto Delivered Cantforward "
                "CantforwardBA Expired Redirectsent Localout Localnoroute CacheHit CacheMiss Fragments Fragdropped "
                "Fragtimeout Reassembled Ofragments Fragmented Cantfrag Filtered".split()))),
        ("stat udp", "\nUDP Statistics:\n" + "".join("  %-15s= {N}\n" % n for n in
                     "RcvTotal RcvShort RcvBadLen RcvBadSum RcvFull RcvNoPort RcvNoPortB SndTotal SndNoPacket".split())
         + "\nRAW Statistics:\n" + "".join("  %-15s= {N}\n" % n for n in "RcvTotal RcvFull SndTotal SndNoPacket".split())),
    ]


def socket_table(con):
    """The TCP table holds this connection, the telnet and HTTP listeners, in the stack's order."""
    got = con.command("socket tcp")
    if not got.startswith(SOCK_HEAD) or not got.endswith("\n\n"):
        fail("socket tcp", got, SOCK_HEAD + "...")
    rows = got[len(SOCK_HEAD):-2].split("\n")
    me = con.s.getsockname()
    want = ["%-15s  %-5u  %-15s  %-5u  ESTABLISHED" % (HOST, 23, me[0], me[1]),
            "%-15s  %-5u  %-15s  %-5u  LISTEN" % ("0.0.0.0", 23, "0.0.0.0", 0),
            "%-15s  %-5u  %-15s  %-5u  LISTEN" % ("0.0.0.0", 80, "0.0.0.0", 0)]
    for w in want:
        if w not in rows:
            fail("socket tcp has " + w, got, w)


def ipv6():
    mac = mac_of("tap0", "-")
    return [
        ("ipv6 ROUTE", ""),
        ("ipv6 init eth0", "IPv6 stack has been initialized on 1\n"),
        ("ipv6 init eth0", "Error: Unable to initialize the IPv6 stack on device 1\n"),
        ("ipv6 add eth0 2001:db8::2 64 INFINITE INFINITE UNICAST", "IPv6 Address has been configured.\n"),
        # Answered once duplicate-address detection has passed.
        run("ping", "-6", "-q", "-c", "3", "-i", "0.3", "-W", "3", "2001:db8::2"),
        ("ipv6 bind", SEP + "Interface Name   : eth0\nIPv6  Address    : fe80::76:6eff:fe00:1\n"
                      "Address Type     : PERMANENT\nValid Lifetime   : Infinite\nPref. Lifetime   : Infinite\n" +
         SEP + "Interface Name   : eth0\nIPv6  Address    : 2001:db8::2\nAddress Type     : PERMANENT\n"
               "Valid Lifetime   : Infinite\nPref. Lifetime   : Infinite\n" + SEP),
        ("ipv6 stats icmp", "\nICMPv6 Statistics:\n   InMsgs        = {N}     InErrors      = {N}\n"
                            "   OutMsgs       = {N}     OutErrors     = {N}\n"
                            "   DADSuccess    = {N}     DADFailures   = {N}\n"),
    ]


def neigh(con):
    """The neighbour table shows Linux's address with the TAP's MAC."""
    got = con.command("ipv6 neigh")
    want = ("Interface Name   : eth0\nIP Address       : 2001:db8::1\nMAC Address      : %s\nNeighbor State   : "
            % mac_of("tap0", "-"))
    if want not in got:
        fail("ipv6 neigh", got, want)


FAMILIES = {
    "lookup": (lookup, None),
    "nolookup": (nolookup, None),
    "route": (route, None),
    "vlan": (vlan, None),
    "acct": (acct, socket_table),
    "ipv6": (ipv6, neigh),
}

cases, extra = FAMILIES[FAMILY]
con = Console()
check(con, cases())
if extra:
    extra(con)
con.bye()
