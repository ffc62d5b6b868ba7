#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, only those still
# missing, so a second run costs a dpkg query. The host build is 32-bit: it needs the multilib
# compilers (with the 32-bit sanitizer runtimes) and the i386 flavour of Google Benchmark;
# valgrind is for bench/callgrind.sh, wrk for bench/http.sh. make is listed for a fresh machine,
# where .ci/run calls this script before make exists. The wires of the switch's ports need the
# i386 libslirp and libpcap, and the accounts' password hashes the i386 mbedTLS crypto library;
# the system tests need the Linux peers and tools they run in network namespaces (socat as a
# second client of the test servers; python3 for the packet-socket peers of the raw Ethernet and
# VLAN tests, with pexpect for the telnet client's session; linuxptp's ptp4l as the PTP master of
# the switch's time-sync test; chromium for the headless screenshot of the web pages; hping3 and
# ipv6toolkit's tcp6 for the SYN and zero-window connection floods of the stack's system tests,
# thc-ipv6's flood_router6 for the router-advertisement flood).
# The fuzz build needs clang with its runtimes (libFuzzer and the 32-bit sanitizers:
# libclang-rt-14-dev) and llvm-symbolizer (llvm) for its reports.
# Packages named on the command line are installed too, the same way (a benchmark's extra peer,
# such as bench/http.sh's lighttpd).
set -euo pipefail

need=(make cmake ninja-build g++ g++-multilib googletest valgrind wrk)
need_i386=(libbenchmark-dev)
need+=(iproute2 iputils-ping arping dnsmasq tftpd-hpa tftp-hpa radvd ndisc6 tshark curl telnet
       netcat-openbsd socat python3 python3-pexpect linuxptp chromium hping3 ipv6toolkit thc-ipv6)
need_i386+=(libslirp-dev libpcap0.8-dev libmbedtls-dev)
need+=(clang libclang-rt-14-dev llvm)
# The JSON configuration server tokenizes its requests with jsmn (a header-only library).
need+=(libjsmn-dev)
need+=("$@")

sudo_() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for p in "${need[@]}"; do installed "$p" || missing+=("$p"); done
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    sudo_ dpkg --add-architecture i386
    refresh=1
fi
for p in "${need_i386[@]}"; do installed "$p:i386" || missing+=("$p:i386"); done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    sudo_ apt-get update -qq
    # The test peers (dnsmasq, tftpd-hpa, radvd) are run by the tests inside their own network
    # namespaces; installing them must not start them as services of this host.
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\nexit 101\n' | sudo_ tee /usr/sbin/policy-rc.d >/dev/null
        sudo_ chmod +x /usr/sbin/policy-rc.d
        trap 'sudo_ rm -f /usr/sbin/policy-rc.d' EXIT
    fi
    sudo_ apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
elif [ "${refresh:-0}" = 1 ]; then
    sudo_ apt-get update -qq
fi
