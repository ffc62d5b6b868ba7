#!/usr/bin/env python3
"""A DNS server at the host's pace: it answers every query on 127.0.0.1:53 with an empty
response of the same id, DELAY seconds after it came (as a resolver that forwards would).

  dns_slow_peer.py DELAY
"""
import socket
import sys
import time


def main():
    delay = float(sys.argv[1])
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 53))
    print("listening", flush=True)   # the test starts the image only after this line
    while True:
        query, sender = sock.recvfrom(512)
        if len(query) < 12:
            continue
        time.sleep(delay)
        answer = bytearray(query)
        answer[2] |= 0x80   # a response
        answer[3] |= 0x80   # recursion available
        sock.sendto(bytes(answer), sender)


main()
