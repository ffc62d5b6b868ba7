#!/usr/bin/env python3
# Writes the seed corpus of fuzz_json_frames (corpus/json): frames of a 2-byte big-endian header
# (bits 10..0 the text's length, bit 15 written in two parts, bit 14 the text alone, then the
# connection closed) and the text.
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'corpus', 'json')
TWO, CLOSE = 0x8000, 0x4000


def frame(text, flags=0):
    data = text.encode() if isinstance(text, str) else text
    return struct.pack('>H', flags | len(data)) + data


ROUTE = ('"src_mac_addr":"02:00:00:00:00:01","src_IpAddr":"10.0.0.1","ing_vlanId":10,"ing_portNum":0,'
         '"dst_mac_addr":"02:00:00:00:00:02","dst_IpAddr":"10.0.1.1","egr_vlanId":20,"egr_portNum":3')
seeds = {
    'version-and-limits': frame('{"cmd":1}') + frame('{"cmd":2}'),
    'lookup-unicast': frame('{"cmd":3,"addr":"02:00:00:00:00:01","vlanId":0}') + frame('{"cmd":3,"addr":"02:00:zz"}'),
    'port-stats': frame('{"cmd":4}') + frame('{"cmd":5,"portNum":3}') + frame('{"cmd":5,"portNum":99}'),
    'vlan-add-remove': frame('{"cmd":6,"vlanId":77,"vlanMemberMask":511,"isEnable":1}') + frame('{"cmd":6,"vlanId":77}'),
    'cpu-load-and-mcast': frame('{"cmd":"7"}') + frame('{"cmd":8,"addr":"01:00:5e:00:00:01","vlanMemberMask":3,"isEnable":1}'),
    'intervlan-sw-and-hw': frame('{"cmd":9,' + ROUTE + '}') + frame('{"cmd":10,' + ROUTE + '}') +
                           frame('{"cmd":9,"src_mac_addr":"zz"}'),
    'filter-and-rate': frame('{"cmd":11,"vlanId":5,"vlanMemberMask":511}') +
                       frame('{"cmd":12,"src_mac_addr":"02:00:00:00:00:01","ing_portNum":0,'
                             '"dst_mac_addr":"02:00:00:00:00:02","egr_portNum":3,"PIR":1000,"CIR":500}'),
    'no-cmd': frame('{"cmd":0}') + frame('{"cmd":"12345"}') + frame('{"cmd"}') + frame('not json at all'),
    'values-not-integers': frame('{"cmd":6,"vlanId":77,"isEnable":true}') + frame('{"cmd":6,"vlanId":"abc","isEnable":1}') +
                           frame('{"cmd":8,"addr":"01:00:5e:00:00:01","vlanId":1.5,"isEnable":null}') +
                           frame('{"cmd":"7x"}'),
    'tokens-and-values': frame('[' + '1,' * 300 + '1]') + frame('{"cmd":6,"vlanId":99999999999999999999}'),
    'full-frame': frame('{"cmd":7,"pad":"' + 'x' * 1000 + '"}'[:1024 - 14]),
    'in-two-parts': frame('{"cmd":1}', TWO) + frame('{"cmd":7}', TWO),
    'closed-mid-frame': frame('{"cmd":7}') + frame('{"cmd":1}', CLOSE),
}
os.makedirs(OUT, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)
