#!/usr/bin/env python3
"""The JSON configuration server's client side of json_server_test.sh: 1024-byte frames over
TCP, each check a request and the reply it must get. Exits 1 on the first reply that differs.
With "reboot", it logs in to the console on port 23 instead, types reboot (the stack restarts
and closes every socket) and waits for the server to answer again.
    json_client.py HOST PORT
    json_client.py HOST PORT reboot CONSOLE-PASSWORD"""
import re
import socket
import sys
import time

FRAME = 1024
host, port = sys.argv[1], int(sys.argv[2])


def frame(text):
    data = text.encode() if isinstance(text, str) else text
    return data[:FRAME].ljust(FRAME, b"\0")


def connect():
    s = socket.create_connection((host, port), timeout=10)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def read_frame(s):
    data = b""
    while len(data) < FRAME:
        chunk = s.recv(FRAME - len(data))
        if not chunk:
            raise SystemExit("FAIL: the server closed instead of replying")
        data += chunk
    return data


def text(reply):
    body = reply.split(b"\0", 1)[0]
    if reply[len(body):].strip(b"\0"):
        raise SystemExit("FAIL: bytes of an older reply behind %r" % body)
    return body.decode()


def expect(label, got, want):
    ok = want.fullmatch(got) if isinstance(want, re.Pattern) else got == want
    if not ok:
        raise SystemExit("FAIL %s: got %r, want %r" % (label, got, want.pattern if isinstance(want, re.Pattern) else want))
    print("ok   %s: %s" % (label, got[:100]))


# How long the server waits for a whole frame before it drops the client.
RECV_TIMEOUT = 3


def reboot_and_wait(password, seconds=60):
    console = socket.create_connection((host, 23), timeout=20)
    seen = b""
    for want, reply in ((b"Password: ", password.encode() + b"\r\n"), (b">", b"reboot\r\n")):
        while want not in seen:
            more = console.recv(4096)
            if not more:
                raise SystemExit("FAIL: the console closed before %r: %r" % (want, seen[-200:]))
            seen += more
        seen = b""
        console.sendall(reply)
    console.close()
    deadline = time.time() + seconds
    while True:
        try:
            c = socket.create_connection((host, port), timeout=RECV_TIMEOUT + 2)
            c.sendall(frame('{"cmd":1}'))
            reply = text(read_frame(c))
            c.close()
            break
        except (OSError, SystemExit):
            if time.time() > deadline:
                raise SystemExit("FAIL: no JSON reply %d s after the console's reboot" % seconds)
            time.sleep(0.5)
    expect("the version after the console's reboot", reply, re.compile(r'\{"ss":\{"major":\d+.*\}\}'))


if sys.argv[3:4] == ["reboot"]:
    reboot_and_wait(sys.argv[4])
    print("PASS")
    sys.exit(0)

s = connect()


def ask(request):
    s.sendall(frame(request))
    return text(read_frame(s))


NO_CMD = '{"Error":"No cmd"}'
INDEX = re.compile(r'\{"tarnEntryIndex":\d+\}')

# Framing: one frame in three writes, two frames in one write.
f = frame('{"cmd":7}')
for piece in (f[:100], f[100:700], f[700:]):
    s.sendall(piece)
    time.sleep(0.2)
expect("a frame in three writes", text(read_frame(s)), re.compile(r'\{"load":\d+\}'))
s.sendall(frame('{"cmd":7}') + frame('{"cmd":0}'))
expect("the first of two frames in one write", text(read_frame(s)), re.compile(r'\{"load":\d+\}'))
expect("the second of two frames in one write", text(read_frame(s)), NO_CMD)

# A client that closes mid-frame gets nothing; the next one is served.
s.close()
half = connect()
half.sendall(frame('{"cmd":7}')[:500])
time.sleep(0.3)
half.close()
s = connect()
expect("the next client after one that closed mid-frame", ask('{"cmd":0}'), NO_CMD)

for request in ('{"cmd":0}', '{"cmd":13}', '{"cmd":19}', '{"cmd":-1}', '{"cmd":25}', '{"vlanId":1}'):
    expect("no usable command in " + request, ask(request), NO_CMD)

expect("version", ask('{"cmd":1}'),
       re.compile(r'\{"ss":\{"major":\d+.*"mdio":\{"major":\d+,"minor":\d+,"rtl":\d+,"id":\d+,"scheme":\d+,"bu":\d+\}\}'))

added = ask('{"cmd":6,"vlanId":100,"vlanMemberMask":511,"isEnable":1}')
expect("a VLAN added", added, INDEX)
expect("the same VLAN again", ask('{"cmd":6,"vlanId":100,"vlanMemberMask":511,"isEnable":1}'), added)
expect("the VLAN removed", ask('{"cmd":6,"vlanId":100}'), '{"tarnEntryIndex":"R"}')
expect("the VLAN removed again", ask('{"cmd":6,"vlanId":100}'), '{"tarnEntryIndex":"NF"}')

mcast = '{"cmd":8,"addr":"01:00:5e:00:00:fb","vlanMemberMask":3,"isEnable":%d}'
expect("a multicast entry added", ask(mcast % 1), INDEX)
expect("the multicast entry removed", ask(mcast % 0), '{"tarnEntryIndex":"R"}')
expect("the multicast entry removed again", ask(mcast % 0), '{"tarnEntryIndex":"NF"}')

# The pings and this connection came in through MAC port 0: its first counter
# (good frames received) is not 0.
stats = ask('{"cmd":5,"portNum":0}')
expect("MAC port 0's statistics", stats, re.compile(r'\{"val":\[(\d+,){127}\d+\]\}'))
if stats.startswith('{"val":[0,'):
    raise SystemExit("FAIL: MAC port 0 received no frames: " + stats[:80])
expect("host port statistics", ask('{"cmd":4}'), re.compile(r'\{"val":\[(\d+,){127}\d+\]\}'))

# Hostile requests: error replies, and the server keeps serving.
route = ('"src_mac_addr":"00:11:22:33:44:55","src_IpAddr":"10.0.1.2","ing_vlanId":100,'
         '"dst_mac_addr":"00:11:22:33:44:66","dst_IpAddr":"10.0.2.2","egr_vlanId":200,"egr_portNum":3')
hostile = [
    ('{"cmd":1,"a":' + "[" * 1000, NO_CMD),
    ('{"cmd":"1', NO_CMD),
    (b"\x8f" * FRAME, NO_CMD),
    ('{"cmd":6,"vlanId":99999999999999999999,"isEnable":1}', '{"Error":"Bad value"}'),
    ('{"cmd":6,"vlanId":4096,"isEnable":1}', '{"Error":"Bad value"}'),
    ('{"cmd":6,"vlanId":5,"vlanMemberMask":512,"isEnable":1}', '{"Error":"Bad value"}'),
    ('{"cmd":5,"portNum":8}', '{"Error":"Bad value"}'),
    ('{"cmd":3,"vlanId":1}', '{"Error":"Missing key"}'),
    ('{"cmd":10,' + route + '}', '{"Error":"Missing key"}'),
    ('{"cmd":10,' + route + ',"ing_portNum":0,"src_IpAddr":"10.0"}', '{"Error":"Bad address"}'),
    ('{"cmd":8,"addr":"00-11-22-33-44-55","isEnable":1}', '{"Error":"Bad address"}'),
]
for request, want in hostile:
    label = request[:40] if isinstance(request, str) else "1024 non-JSON bytes"
    expect("hostile " + repr(label), ask(request), want)
expect("still serving", ask('{"cmd":0}'), NO_CMD)

# A client that sends nothing, or part of a frame, is dropped after the server's time-out: the
# client behind it is answered before its own wait of two seconds more runs out.
s.close()
for label, sent in (("sends nothing", b""), ("sends part of a frame", frame('{"cmd":7}')[:500])):
    holder = connect()
    holder.sendall(sent)
    time.sleep(0.2)
    after = socket.create_connection((host, port), timeout=RECV_TIMEOUT + 2)
    after.sendall(frame('{"cmd":0}'))
    try:
        expect("the client behind one that " + label, text(read_frame(after)), NO_CMD)
    except socket.timeout:
        raise SystemExit("FAIL: the client behind one that %s got no reply" % label)
    holder.close()
    after.close()

# One that sends its frame a byte at a time, each well within the time-out, is dropped all the
# same when the frame's time runs out: the client behind it is answered while it still trickles.
holder = connect()
time.sleep(0.2)
after = socket.create_connection((host, port), timeout=RECV_TIMEOUT + 2)
after.sendall(frame('{"cmd":0}'))
after.settimeout(0.5)
deadline = time.time() + 2 * RECV_TIMEOUT + 1
reply = None
while reply is None:
    if time.time() > deadline:
        raise SystemExit("FAIL: the client behind one that trickles its frame got no reply")
    try:
        holder.send(b"{")
    except OSError:
        pass   # dropped already
    try:
        reply = read_frame(after)
    except socket.timeout:
        pass
expect("the client behind one that trickles its frame", text(reply), NO_CMD)
holder.close()
after.close()
print("PASS")
