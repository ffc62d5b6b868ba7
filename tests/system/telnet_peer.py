#!/usr/bin/env python3
"""Clients of the stack image's console over telnet: raw sockets for the option bytes and the
hostile inputs, the Linux telnet client under pexpect for a person's session.
  telnet_peer.py HOST PASSWORD SCENARIO   (raw, session, logins, pswd, hostile, login_timeout, mem,
                                          ipv6_init)
Prints nothing and exits 0 when the scenario holds; else the first difference and exits 1.
"mem" logs in, types mem and prints the number of memory blocks the report shows in use;
"ipv6_init" logs in, types "ipv6 init 1" and prints the console's answer."""
import re
import socket
import sys
import time

import pexpect

HOST, PASSWORD, SCENARIO = sys.argv[1], sys.argv[2].encode(), sys.argv[3]
IAC, WILL, WONT, DO, DONT, SB, SE, AYT = 255, 251, 252, 253, 254, 250, 240, 246
BINARY, ECHO, SGA, NAWS = 0, 1, 3, 31
OFFERS = bytes([IAC, WILL, ECHO, IAC, WILL, SGA])


def crlf(text):
    return text.replace("\n", "\r\n").encode()


BANNER = crlf("\nOSSA Telnet Console\nWelcome connection : ")
PROMPT = crlf("\nPassword: ")
WELCOME = crlf("\n\nWelcome to the console program.\nEnter '?' or 'help' for a list of commands.\n\n>")
INVALID = crlf("Invalid command - Enter '?' or 'help' for a list of commands.\n")
BUSY = crlf("\nConsole is busy\n\n")
GOODBYE = crlf("\nGoodbye\n")
HELP_END = crlf("entering 'route' gives more information on the route command.\n\n>")


def fail(what, got, want):
    print("%s: got %r, wanted %r" % (what, got, want))
    sys.exit(1)


class Raw:
    def __init__(self):
        self.s = socket.create_connection((HOST, 23), timeout=20)
        self.got = b""

    def send(self, data):
        self.s.sendall(data)

    def until(self, want):
        """Everything up to and with want (the rest kept for the next call)."""
        while want not in self.got:
            more = self.s.recv(65536)
            if not more:
                fail("the stream ended", self.got[-200:], want)
            self.got += more
        end = self.got.index(want) + len(want)
        out, self.got = self.got[:end], self.got[end:]
        return out

    def rest(self):
        while True:
            more = self.s.recv(65536)
            if not more:
                return self.got
            self.got += more


def at_password(raw):
    got = raw.until(b"Password: ")
    if not got.startswith(OFFERS + BANNER) or not got.endswith(PROMPT):
        fail("the offers, banner and prompt", got, OFFERS + BANNER + b"... " + PROMPT)


def console_free():
    """A connection at its password prompt, once the last console has ended."""
    for _ in range(50):
        raw = Raw()
        got = raw.until(OFFERS + b"\r\n")
        if raw.until(b"\r\n") == b"OSSA Telnet Console\r\n":
            raw.got = OFFERS + b"\r\nOSSA Telnet Console\r\n" + raw.got
            at_password(raw)
            return raw
        raw.s.close()
        time.sleep(0.2)
    fail("a free console", got, BANNER)


def logged_in(password=PASSWORD):
    raw = console_free()
    raw.send(password + b"\r\0")
    got = raw.until(WELCOME)
    if got != b"*" * len(password) + WELCOME:
        fail("the login", got, WELCOME)
    return raw


def cmd(ops):
    return bytes(b for op in ops for b in (IAC, op[0], op[1]))


def raw_cases():
    raw = console_free()
    # label, bytes sent, the answer (each case ends with AYT, whose YES marks its end)
    cases = [
        ("WILL NAWS", cmd([(WILL, NAWS)]), cmd([(DONT, NAWS)])),
        ("DO NAWS", cmd([(DO, NAWS)]), b""),
        ("DO ECHO and DO SGA, already on", cmd([(DO, ECHO), (DO, SGA)]), b""),
        ("WILL SGA", cmd([(WILL, SGA)]), cmd([(DO, SGA)])),
        ("a sub-negotiation", bytes([IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE]), b""),
        ("DO BINARY", cmd([(DO, BINARY)]), cmd([(WILL, BINARY)])),
        ("DONT BINARY", cmd([(DONT, BINARY)]), cmd([(WONT, BINARY)])),
    ]
    for label, sent, answer in cases:
        raw.send(sent + bytes([IAC, AYT]))
        got = raw.until(b"YES")
        if got != answer + b"YES":
            fail(label, got, answer + b"YES")
    # CR NUL ends the password line once; then the command loop's prompt only.
    raw.send(PASSWORD + b"\r\0")
    got = raw.until(WELCOME)
    if got != b"*" * len(PASSWORD) + WELCOME:
        fail("CR NUL", got, WELCOME)
    raw.send(b"bye\r\0")
    got = raw.rest()
    if got != b"bye\r\n" + GOODBYE:
        fail("bye", got, b"bye\r\n" + GOODBYE)


def session():
    child = pexpect.spawn("telnet", [HOST], timeout=20)
    child.expect_exact("Password: ")
    child.send(PASSWORD.decode() + "\r")
    child.expect_exact("Enter '?' or 'help' for a list of commands.")
    child.expect_exact(">")
    child.send("HeLp\r")
    child.expect_exact("The basic commands are:")
    child.expect_exact("v6nslookup - Lookup hostname or IPv6 address")
    child.expect_exact(">")
    child.send("frobnicate\r")
    child.expect_exact("Invalid command - Enter '?' or 'help' for a list of commands.")
    child.expect_exact(">")
    child.send("mem\r")
    child.expect_exact("mmAlloc:")
    child.expect_exact(">")
    second = Raw()
    got = second.rest()
    if got != OFFERS + BUSY:
        fail("a second connection", got, OFFERS + BUSY)
    child.send("help\r")   # the first goes on
    child.expect_exact("The basic commands are:")
    child.expect_exact(">")
    child.send("bye\r")
    child.expect_exact("Goodbye")
    child.expect(pexpect.EOF)


def logins():
    raw = console_free()
    want = b""
    for i, guess in enumerate([PASSWORD.lower(), PASSWORD[:-1], PASSWORD + b"x"]):
        raw.send(guess + b"\r")
        want += b"*" * len(guess) + crlf("\nInvalid login\n") + (PROMPT if i < 2 else GOODBYE)
    got = raw.rest()
    if got != want:
        fail("three wrong passwords", got, want)
    logged_in().s.close()


def pswd():
    raw = logged_in()
    usage = crlf("Usage: pswd newpassword\n\n>")
    raw.send(b"pswd \r")
    got = raw.until(b">")
    if got != b"pswd \r\n" + usage:
        fail("an empty password", got, b"pswd \r\n" + usage)
    new = b"Fresh-" + PASSWORD
    raw.send(b"pswd " + new + b"\r")
    got = raw.until(b">")
    if new in got or not got.startswith(b"pswd " + b"*" * len(new) + b"\r\n"):
        fail("a new password", got, b"pswd " + b"*" * len(new))
    raw.send(b"bye\r")
    raw.rest()
    raw = console_free()
    raw.send(PASSWORD + b"\r")
    got = raw.until(PROMPT)
    if got != b"*" * len(PASSWORD) + crlf("\nInvalid login\n") + PROMPT:
        fail("the old password", got, b"Invalid login")
    raw.send(new + b"\r")
    raw.until(WELCOME)
    raw.send(b"pswd " + PASSWORD + b"\r")   # back for the scenarios after this one
    raw.until(b">")
    raw.send(b"bye\r")
    raw.rest()


def hostile():
    raw = logged_in()
    raw.send(bytes([IAC]))
    time.sleep(0.2)
    raw.send(bytes([AYT]) + b"help\r")
    got = raw.until(HELP_END)
    if not got.startswith(b"YEShelp\r\n"):
        fail("IAC at the end of a read", got[:40], b"YEShelp\r\n")
    raw.send(b"w" * 10240 + b"\r")
    for _ in range(10240 // 79):
        got = raw.until(b">")
        if got != b"w" * 79 + b"\r\n" + INVALID + b">":
            fail("a 10 KB line", got, b"w" * 79 + b"\r\n" + INVALID + b">")
    raw.until(INVALID + b">")
    raw.send(b"\0" * 8193 + b"help\r")   # the first NUL goes with the last CR
    got = raw.until(HELP_END)
    if not got.startswith(b"help\r\n"):
        fail("a NUL flood", got[:40], b"help\r\n")
    raw.send(bytes([IAC, SB]) + b"n" * 10240)   # never ends
    raw.s.close()
    logged_in().s.close()


LOGIN_SECONDS = 60   # the console's login time-out


def login_timeout():
    """A connection that types part of its password and then nothing is closed once the login
    time-out has passed since its prompt, not before; the next connection logs in."""
    raw = console_free()
    prompted = time.monotonic()
    raw.s.settimeout(LOGIN_SECONDS + 30)
    raw.send(PASSWORD[:2])
    got = raw.rest()
    took = time.monotonic() - prompted
    if got != b"**":
        fail("what the unfinished login saw", got, b"**")
    if not LOGIN_SECONDS - 1 <= took <= LOGIN_SECONDS + 10:
        fail("seconds from the prompt to the close", round(took, 1), LOGIN_SECONDS)
    raw = logged_in()
    raw.send(b"bye\r")
    raw.rest()


def mem():
    raw = logged_in()
    raw.send(b"mem\r")
    got = raw.until(b"\r\n>")
    print(sum(int(n) for n in re.findall(rb"(\d+) blocks alloced in", got)))
    raw.send(b"bye\r")
    raw.rest()


def ipv6_init():
    raw = logged_in()
    raw.send(b"ipv6 init 1\r")
    got = raw.until(b"\r\n>")
    print(got.decode(errors="replace"))
    raw.send(b"bye\r")
    raw.rest()


{"raw": raw_cases, "session": session, "logins": logins, "pswd": pswd, "hostile": hostile,
 "login_timeout": login_timeout, "mem": mem, "ipv6_init": ipv6_init}[SCENARIO]()
