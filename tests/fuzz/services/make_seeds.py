#!/usr/bin/env python3
# Writes the seed corpora of the services' targets: corpus/tftp, corpus/http, corpus/web,
# corpus/telnet, corpus/console, corpus/console-selftests, corpus/console-replies and
# corpus/servers (see the README for each target's input).
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, '..', 'corpus')


def write(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


# TFTP: a set-up byte, then per client packet a count and answers (source, length, bytes).
PORT69, TRANSFER, STRANGER = 0, 1, 2


def answer(source, pkt):
    return bytes([source]) + struct.pack('>H', len(pkt)) + pkt


def answers(*pkts):
    return bytes([len(pkts)]) + b''.join(pkts)


def data(block, payload):
    return struct.pack('>HH', 3, block) + payload


def error(code, text):
    return struct.pack('>HH', 5, code) + text + b'\0'


def file_blocks(size):
    out, block = b'', 1
    while True:
        n = min(512, size)
        out += answers(answer(TRANSFER, data(block, bytes((block * 7 + i) & 0xFF for i in range(n)))))
        size -= n
        block += 1
        if n < 512:
            return out


for family, prefix in ((0, 'v4'), (1, 'v6')):
    write('tftp', prefix + '-file', bytes([family | 3 << 1]) + file_blocks(1300))
write('tftp', 'v4-truncated', bytes([1 << 1]) + file_blocks(700))
write('tftp', 'v4-no-buffer', bytes([0]) + file_blocks(40))
write('tftp', 'v4-empty-file', bytes([3 << 1]) + answers(answer(TRANSFER, data(1, b''))))
write('tftp', 'v4-server-error', bytes([3 << 1]) + answers(answer(PORT69, error(1, b'File not found'))))
write('tftp', 'v4-error-too-long', bytes([1 << 1]) + answers(answer(TRANSFER, error(2, b'x' * 200))))
write('tftp', 'v4-long-name', bytes([8 | 3 << 1]) + file_blocks(10))
write('tftp', 'v4-short-stranger-dup',
      bytes([3 << 1]) + answers(answer(TRANSFER, b'\0\3'), answer(TRANSFER, data(1, b'a' * 512))) +
      answers(answer(STRANGER, data(2, b'b')), answer(TRANSFER, data(1, b'a' * 512)), answer(TRANSFER, data(2, b'b'))))
write('tftp', 'v4-silence-then-file', bytes([3 << 1]) + answers() + file_blocks(20))
write('tftp', 'v4-wrong-block', bytes([3 << 1]) + answers(answer(TRANSFER, data(7, b'z'))) + file_blocks(20))
write('tftp', 'v4-unknown-opcode', bytes([3 << 1]) + answers(answer(TRANSFER, struct.pack('>HH', 4, 1))))
write('tftp', 'v6-oversized', bytes([1 | 3 << 1]) + answers(answer(TRANSFER, data(1, b'q' * 580))))


# DHCP client: per message of the client's a control byte (bit 0 no answer, bit 1 fix-up), a
# 2-byte length and the reply's payload.
NO_ANSWER, FIX_UP = 1, 2
# The lease is in a network of its own: the stack's device already has 192.168.1.10/24.
SERVER, LEASED, MASK, GATE = bytes([10, 1, 0, 1]), bytes([10, 1, 0, 50]), bytes([255, 255, 0, 0]), bytes([10, 1, 0, 1])


def dhcp(kind, lease=40, t1=None, t2=None, extra=b'', yiaddr=LEASED):
    b = bytearray(240)
    b[0:3] = b'\2\1\6'
    b[16:20] = yiaddr
    b[236:240] = bytes([99, 130, 83, 99])
    opts = bytes([53, 1, kind, 54, 4]) + SERVER
    if lease is not None:
        opts += bytes([51, 4]) + struct.pack('>I', lease)
    if t1 is not None:
        opts += bytes([58, 4]) + struct.pack('>I', t1)
    if t2 is not None:
        opts += bytes([59, 4]) + struct.pack('>I', t2)
    opts += bytes([1, 4]) + MASK + bytes([3, 4]) + GATE + extra + b'\xff'
    return bytes(b) + opts


def step(payload, control=FIX_UP):
    return bytes([control]) + struct.pack('>H', len(payload)) + payload


OFFER, ACK, NAK = 2, 5, 6
dns = bytes([6, 8]) + bytes([192, 168, 1, 1, 192, 168, 1, 2]) + bytes([15, 3]) + b'lan' + bytes([12, 4]) + b'host'
for name, steps in {
    'offer-ack': [dhcp(OFFER), dhcp(ACK, lease=3600, extra=dns)],
    'renew-by-unicast': [dhcp(OFFER), dhcp(ACK, lease=40, t1=10, t2=30), dhcp(ACK, lease=40, t1=10, t2=30)],
    'rebind-then-nak': [dhcp(OFFER), dhcp(ACK, lease=40, t1=10, t2=20), b'', b'', dhcp(NAK, lease=None)],
    'lease-ends': [dhcp(OFFER), dhcp(ACK, lease=20)] + [b''] * 6,
    'nak-while-requesting': [dhcp(OFFER), dhcp(NAK, lease=None), dhcp(OFFER), dhcp(ACK)],
    'endless-lease': [dhcp(OFFER), dhcp(ACK, lease=0xFFFFFFFF)],
    'stranger-and-spoiled': [dhcp(OFFER)[:200], dhcp(OFFER, yiaddr=bytes([255, 255, 255, 255])), dhcp(OFFER),
                             dhcp(ACK, lease=None)],
}.items():
    data = b''
    for p in steps:
        data += step(p, NO_ANSWER) if p == b'' else step(p)
    write('dhcp-client', name, data)
write('dhcp-client', 'not-fixed-up', step(dhcp(OFFER), 0) + step(dhcp(OFFER)))

# HTTP: the request as the client sends it.
def b64(text):
    import base64
    return base64.b64encode(text).decode()


def multipart(divider):
    return (b'--' + divider + b'\r\nContent-Disposition: form-data; name="field"\r\n\r\nvalue\r\n--' + divider +
            b'\r\nContent-Disposition: form-data; name="file"; filename="a.bin"\r\nContent-Type: '
            b'application/octet-stream\r\n\r\n\0\1\2\xff\r\n--' + divider + b'--\r\n')


def post(target, body, extra=b''):
    return (b'POST ' + target + b' HTTP/1.0\r\n' + extra + b'Content-length: ' + str(len(body)).encode() +
            b'\r\n\r\n' + body)


body = multipart(b'XyZ')
for name, req in {
    'get-index': b'GET /index.html HTTP/1.0\r\n\r\n',
    'get-root-headers': b'GET / HTTP/1.0\r\nUser-Agent: x\r\nAccept: */*\r\n\r\n',
    'get-logo': b'GET /logo.GIF HTTP/1.0\r\n\r\n',
    'get-missing': b'GET /nothing.htm HTTP/1.0\r\n\r\n',
    'get-protected': b'GET /protected/index.html HTTP/1.0\r\n\r\n',
    'get-protected-auth': b'GET /protected/index.html HTTP/1.0\r\nAuthorization: Basic ' +
                          b64(b'admin:s3cret').encode() + b'\r\n\r\n',
    'get-protected-bad-auth': b'GET /protected/index.html HTTP/1.0\r\nAuthorization: Basic ' +
                              b64(b'admin:wrong:x').encode() + b'=\r\n\r\n',
    'get-args': b'GET /args.cgi?a=1&b=%41%2&c HTTP/1.0\r\n\r\n',
    'post-echo': post(b'/echo.cgi', b'name=value&x=%20y'),
    'post-upload': post(b'/upload.cgi', body, b'Content-Type: multipart/form-data; boundary=XyZ\r\n'),
    'post-bad-length': b'POST /echo.cgi HTTP/1.0\r\nContent-length: -5\r\n\r\nabc',
    'post-length-not-a-number': b'POST /echo.cgi HTTP/1.0\r\nContent-length: abc\r\n\r\nabc',
    'head-index': b'HEAD /index.html HTTP/1.0\r\n\r\n',
    'put-refused': b'PUT /index.html HTTP/1.0\r\n\r\n',
    'no-line-end': b'GET /index.html HTTP/1.0',
    'long-uri': b'GET /' + b'a' * 600 + b' HTTP/1.0\r\n\r\n',
}.items():
    write('http', name, req)

# The firmware's web pages: the same requests to its own files and CGI functions.
auth = b'Authorization: Basic ' + b64(b'admin:s3cret').encode() + b'\r\n'
for name, req in {
    'get-index': b'GET /index.html HTTP/1.0\r\n\r\n',
    'get-logo': b'GET /zellogo.gif HTTP/1.0\r\n\r\n',
    'inform-ipinfo': b'GET /inform.cgi?ipinfo HTTP/1.0\r\n\r\n',
    'inform-sockets': b'GET /inform.cgi?sockets HTTP/1.0\r\n\r\n',
    'inform-route': b'GET /inform.cgi?route HTTP/1.0\r\n\r\n',
    'inform-post': post(b'/inform.cgi', b'x=1&ip=route'),
    'inform-unknown': post(b'/inform.cgi', b'ip=%3Cb%3E'),
    'sample-form': post(b'/protected/sample.cgi', b'name=%3Cscript%3E&spam=yes&pizza=cheese&color=red', auth),
    'sample-no-auth': post(b'/protected/sample.cgi', b'name=x'),
    'sample-short-body': b'POST /protected/sample.cgi HTTP/1.0\r\n' + auth + b'Content-length: 40\r\n\r\nname=x',
    'sample-length-not-a-number': b'POST /protected/sample.cgi HTTP/1.0\r\n' + auth +
                                  b'Content-length: six\r\n\r\nname=x',
    'sample-get': b'GET /protected/sample.cgi HTTP/1.0\r\n' + auth + b'\r\n',
    'sample-multi': post(b'/protected/sample_multi.cgi', body,
                         auth + b'Content-Type: multipart/form-data; boundary=XyZ\r\n'),
    'get-sample-page': b'GET /protected/sample.htm HTTP/1.0\r\n' + auth + b'\r\n',
}.items():
    write('web', name, req)

# Telnet: the client's stream.
IAC, DONT, DO, WONT, WILL, SB, SE, AYT = 255, 254, 253, 252, 251, 250, 240, 246
for name, stream in {
    'negotiate': bytes([IAC, DO, 1, IAC, DO, 3, IAC, WILL, 0, IAC, DO, 0, IAC, WONT, 1, IAC, DONT, 3]) + b'hi\r\n',
    'timing-mark': bytes([IAC, DO, 6, IAC, WILL, 6, IAC, DO, 99, IAC, WILL, 24]) + b'x\r\0y',
    'subnegotiation': bytes([IAC, SB, 24, 0]) + b'vt100' + bytes([IAC, SE]) + b'after\r\n',
    'unterminated-sb': bytes([IAC, SB, 31, 0, 80, IAC, IAC, 0]) + b'lost',
    'commands': bytes([IAC, AYT, IAC, 241, IAC, IAC, IAC]) + b'\r\r\n\r',
    'plain-lines': b'line one\r\nline two\r\0three\n',
}.items():
    write('telnet', name, stream)

# Console: the lines typed after the login.
for name, lines in {
    'help': '?\rhelp\rmem\r',
    'route': 'route\rroute print\rroute add 10.0.0.0 255.0.0.0 192.168.1.1\rroute print\r'
             'route delete 10.0.0.0\r',
    'lli': 'lli\rlli add 192.168.1.30 00:11:22:33:44:55\rlli print\rlli del 192.168.1.30\r',
    'ipaddr': 'ipaddr\ripaddr print\ripaddr add 1 192.168.7.1 255.255.255.0\ripaddr del 192.168.7.1\r',
    'vlan': 'vlan\rvlan add 1 7 2\rvlan del 2\r',
    'acct': 'acct\racct add guest pass 1\racct list\racct del guest\r',
    'stat': 'stat\rstat ip\rstat tcp\rstat udp\rstat icmp\rsocket\rsocket tcp\rsocket udp\r',
    'ipv6': 'ipv6\ripv6 if 1\ripv6 add 1 2001:db8:1::5 64\ripv6 route\ripv6 nbr\ripv6 stat\r',
    'nslookup': 'nslookup\rnslookup 192.168.1.20\rnslookup host.lan\rv6nslookup 2001:db8::20\r',
    'ping': 'ping\rping 192.168.1.20\rping6 2001:db8::20\r',
    'tftp': 'tftp\rtftp 192.168.1.20 file\rn',
    'echo': 'echo\recho 192.168.1.20\r',
    'stop-counted': 'reboot\rshutdown\r',
    'pswd': 'pswd\rpswd another\r',
    'editing': 'hq\x08elp\r\x1bOAroute\r\0xstat\r' + 'w' * 90 + '\r',
    'self-test': 'test\rtest x\rtest status\rtest config\rtest close1\rtest shutdown2\rtest timeout\r'
                 'test echo 192.168.1.10\ripv6 test\r',
    'loop-back-peers': 'ping 192.168.1.10\rping /r 192.168.1.10\rping6 2001:db8::10\rtftp 192.168.1.10 file\r'
                       'echo 192.168.1.10\rnslookup 192.168.1.10\r',
    'bye': 'bye\r',
    # Each command's forms as its help gives them.
    'ipv6-forms': 'ipv6 bind\ripv6 neigh\ripv6 route\ripv6 stats\ripv6 stats core\ripv6 stats icmp\ripv6 stats tcp\r'
                  'ipv6 stats udp\ripv6 add 1 2001:db8:1::5 64 3600 1800 UNICAST\ripv6 bind\ripv6 del 1 2001:db8:1::5\r'
                  'ipv6 flushroutes 1\ripv6 init 1\r',
    'lli-ipaddr-forms': 'lli add 192.168.1.31 02:11:22:33:44:55\rlli print\rlli delete 192.168.1.31\ripaddr all\r'
                        'ipaddr 1\ripaddr 1 mac 02:00:00:00:00:10\ripaddr 1 mtu 1400\ripaddr 1 mtu 1500\r'
                        'ipaddr 1 192.168.7.1 255.255.255.0\ripaddr 1 del 192.168.7.1\rvlan send 192.168.1.20\r',
    'self-test-forms': 'test send 192.168.1.10\rtest race\rtest shutdown\rtest reuse\rtest shared 192.168.1.10\r'
                       'test sharedrx 192.168.1.10\rtest connect1 192.168.1.10\rtest connect2 192.168.1.10\r'
                       'test conflood\rtest counter\rtest close2\rtest shutdown1\r',
    'echo-forms': 'echo tcp 192.168.1.10\recho udp 192.168.1.10\recho tcpurg 192.168.1.10\recho tcp 1.2.3\r',
    'ipv6-test-forms': 'ipv6 test timeout\ripv6 test status 2001:db8::10\ripv6 test echo 2001:db8::10\r'
                       'ipv6 test zctest\ripv6 test udp 2001:db8::10\r',
}.items():
    write('console', name, lines.encode('latin-1'))

# The console with its address configured: the self-tests on the own address, and multicast.
for name, lines in {
    'listener-tests': 'test close1\rtest close2\rtest shutdown1\rtest shutdown2\r',
    'own-address-tests': 'test race\rtest shutdown\rtest status\rtest reuse\r',
    'conflood': 'test conflood\r',
    'multicast': 'test multicast\r',
    'counter': 'test counter\rtest counter\r',
}.items():
    write('console-selftests', name, lines.encode('latin-1'))


# Test servers: steps of a control byte (bits 2..0 the server: 0 TCP echo, 1 UDP echo, 2 data
# source 1000, 3 null sink, 4 data source 1002, 5 out-of-band; 3 two parts, 4 shut; UDP: 4..3
# the client's port, 5 from the device; 7..6 ticks to wait), a 2-byte length and the data.
TCP_ECHO, UDP_ECHO, DATA_1000, NULL_SINK, DATA_1002, OOB = range(6)
TWO_PARTS, SHUT, FROM_DEVICE = 0x08, 0x10, 0x20


def srv(control, payload=b''):
    return bytes([control]) + struct.pack('>H', len(payload)) + payload


def sizes(*each):
    return b''.join(struct.pack('<i', n) for n in each)


def from_peer(addr, port, payload):
    return bytes(addr) + struct.pack('>H', port) + payload


for name, steps in {
    'echo': [srv(TCP_ECHO | SHUT, b'hello, echo\n')],
    'echo-two-parts': [srv(TCP_ECHO | SHUT | TWO_PARTS, bytes(range(256)) * 3)],
    'echo-time-out': [srv(TCP_ECHO, b'no close')],
    'udp-echo': [srv(UDP_ECHO, b'ping'), srv(UDP_ECHO, b'')],
    'udp-echo-reflector-ports': [srv(UDP_ECHO | 1 << 3, b'daytime'), srv(UDP_ECHO | 2 << 3, b'chargen'),
                                 srv(UDP_ECHO | 3 << 3, b'time')],
    'udp-echo-from-device': [srv(UDP_ECHO | FROM_DEVICE, from_peer([192, 168, 1, 20], 40000, b'peer')),
                             srv(UDP_ECHO | FROM_DEVICE, from_peer([192, 168, 1, 255], 40000, b'bcast')),
                             srv(UDP_ECHO | FROM_DEVICE, from_peer([224, 0, 0, 9], 40000, b'group')),
                             srv(UDP_ECHO | FROM_DEVICE, from_peer([192, 168, 1, 20], 7, b'reflect'))],
    'data-source': [srv(DATA_1000 | SHUT, sizes(1, 512, 513, 0, -5, 1500))],
    'data-source-1002-split': [srv(DATA_1002 | SHUT | TWO_PARTS, sizes(100, 7, 300))],
    'data-source-huge': [srv(DATA_1000, sizes(0x7FFFFFFF))],
    'data-source-short-request': [srv(DATA_1002 | SHUT, b'\x10\x00')],
    'null-sink': [srv(NULL_SINK | SHUT, bytes(1000)), srv(NULL_SINK, b'x')],
    'oob': [srv(OOB), srv(OOB | SHUT, b'ignored')],
    'all-servers': [srv(s | SHUT, b'\x04\0\0\0') for s in range(6)],
}.items():
    write('servers', name, b''.join(steps))


# Console replies: a byte choosing the command (0 ping, 1 ping /r, 2 ping to the subnet's
# broadcast, 3 ping6 2001:db8::20, 4 ping6 fe80::20 1, 5 echo udp, 6 echo tcp, 7 echo tcpurg), then
# reply records: a control byte (bit 0 fix-up, 1 no answer, 2 sent twice, 3 numbers kept, 7..4 a
# delay in 100 ms), a length and the bytes (ICMP: an options byte, bits 5..2 the options' words, the
# options, the message). For TCP bit 1 closes the connection after the record, bit 3 sends urgent data.
PING, PING_RR, PING_BCAST, PING6, PING6_LL, ECHO_UDP, ECHO_TCP, ECHO_TCPURG = range(8)
FIX, NONE, TWICE, KEEP = 0x01, 0x02, 0x04, 0x08
CLOSE, URGENT = NONE, KEEP


def rec(control, payload=b''):
    return bytes([control]) + struct.pack('>H', len(payload)) + payload


def ping_data(n=92):
    return bytes((i + 0x30) & 0xFF for i in range(8, 8 + n))


def icmp_msg(mtype=0, data=None, ident=0x1234, seq=1):
    return struct.pack('>BBHHH', mtype, 0, 0, ident, seq) + (ping_data() if data is None else data)


def icmp_rec(control=FIX, options=b'', **kw):
    return rec(control, bytes([len(options) // 4 << 2]) + options + icmp_msg(**kw))


def ip(a):
    return bytes(a)


RR_OPTION = bytes([7, 15, 16]) + ip([192, 168, 1, 20]) + ip([10, 0, 0, 1]) + ip([10, 0, 0, 2]) + b'\0'
SOUND = icmp_rec()
for name, data in {
    'ping-sound': bytes([PING]) + SOUND * 5,
    'ping-late-and-lost': bytes([PING]) + rec(FIX | 0x30, icmp_rec()[3:]) + rec(NONE) + rec(FIX | 0xF0, icmp_rec()[3:]),
    'ping-duplicates': bytes([PING]) + rec(FIX | TWICE, icmp_rec()[3:]) + SOUND,
    'ping-short-and-long': bytes([PING]) + icmp_rec(data=b'') + icmp_rec(data=ping_data(400)),
    'ping-data-error': bytes([PING]) + icmp_rec(data=b'\0' * 92),
    'ping-not-matching': bytes([PING]) + icmp_rec(control=FIX | KEEP, seq=9) + icmp_rec(control=FIX | KEEP, ident=7) +
                         icmp_rec(mtype=3),
    'ping-bad-checksum': bytes([PING]) + icmp_rec(control=0),
    'ping-rr-options': bytes([PING_RR]) + icmp_rec(options=RR_OPTION) +
                       icmp_rec(options=b'\x01\x01\x83\x07\x04' + ip([1, 2, 3, 4]) + b'\0\0\0') +
                       icmp_rec(options=b'\x07\x01\x00\x00') + icmp_rec(options=b'\x44\x04\x05\x00') +
                       icmp_rec(options=b'\x07\x28\x04' + b'\0' * 37),
    'ping-broadcast': bytes([PING_BCAST]) + SOUND * 2,
    'ping6-sound': bytes([PING6]) + b''.join(rec(FIX, icmp_msg(129, ident=0, seq=s)) for s in range(5)),
    'ping6-short-long-other': bytes([PING6]) + rec(FIX, b'\x81\0\0\0') + rec(FIX, icmp_msg(129, ping_data(300))) +
                              rec(FIX, icmp_msg(1)) + rec(0, icmp_msg(129)) + rec(FIX, icmp_msg(129, b'x' * 92)),
    'ping6-link-local': bytes([PING6_LL]) + rec(FIX, icmp_msg(129, ident=0, seq=0)) + rec(NONE),
    'echo-udp-sound': bytes([ECHO_UDP]) + rec(FIX) * 8,
    'echo-tcp-sound': bytes([ECHO_TCP]) + rec(FIX) * 24,
    'echo-tcp-wrong-short-closed': bytes([ECHO_TCP]) + rec(FIX) + rec(FIX, b'\x00\x01\x09') + rec(0, b'short') +
                                   rec(FIX | TWICE) + rec(FIX | CLOSE),
    'echo-tcp-refused-at-once': bytes([ECHO_TCP]),
    'echo-tcp-late': bytes([ECHO_TCP]) + rec(FIX | 0xF0) * 3 + rec(FIX, bytes(1024)),
    'echo-tcpurg-sound': bytes([ECHO_TCPURG]) + rec(0, bytes(range(10))) + rec(URGENT, b'\x2a') +
                         rec(CLOSE, b'after') + rec(0, b'inline') + rec(URGENT, b'\x07') + rec(CLOSE, b'x'),
    'echo-tcpurg-urgent-only': bytes([ECHO_TCPURG]) + rec(URGENT | TWICE, b'\x01\x02') + rec(CLOSE) +
                               rec(URGENT | CLOSE, bytes(100)),
    'echo-udp-wrong': bytes([ECHO_UDP]) + rec(FIX) + rec(0, b'\x00\x01\x02\x09') + rec(0, b'') + rec(FIX, b'\xff' * 40) +
                      rec(NONE),
}.items():
    write('console-replies', name, data)
