// The stack's drop counters: every one that names a frame, segment or datagram let go.
#include "apps/app_vornet_server/StackDrops.h"

#include <stdio.h>

#include "ossa/stack/dreb/loopback.h"
#include "ossa/stack/icmp/icmp.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/lli/lli.h"
#include "ossa/stack/raweth/raweth.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/udp/udp.h"
#include "qel/runtime/System.h"

namespace {

#define DROP(prefix, rec, field) {prefix "." #field, &(rec).field}

const StackDropCounter kStackDrops[] = {
    DROP("ip", OSSA_ips, Odropped),        DROP("ip", OSSA_ips, Badsum),
    DROP("ip", OSSA_ips, Badhlen),         DROP("ip", OSSA_ips, Badlen),
    DROP("ip", OSSA_ips, Badoptions),      DROP("ip", OSSA_ips, Badvers),
    DROP("ip", OSSA_ips, Noproto),         DROP("ip", OSSA_ips, Cantforward),
    DROP("ip", OSSA_ips, Fragdropped),     DROP("ip", OSSA_ips, Fragtimeout),
    DROP("ip", OSSA_ips, Cantfrag),        DROP("ip", OSSA_ips, Filtered),
    {"icmp.InErrors", &OSSA_ICMPInErrors}, {"icmp.EchoRefused", &OSSA_ICMPEchoRefused},
    {"icmp.RedirectRefused", &OSSA_ICMPRedirectRefused},
    DROP("tcp", OSSA_tcps, RcvShort),      DROP("tcp", OSSA_tcps, RcvHdrSize),
    DROP("tcp", OSSA_tcps, RcvBadSum),     DROP("tcp", OSSA_tcps, RcvAfterClose),
    DROP("tcp", OSSA_tcps, SndNoBufs),     DROP("tcp", OSSA_tcps, Drops),
    DROP("tcp", OSSA_tcps, ConnDrops),     DROP("tcp", OSSA_tcps, TimeoutDrops),
    DROP("tcp", OSSA_tcps, KeepDrops),     DROP("tcp", OSSA_tcpdrops, BadOptions),
    DROP("tcp", OSSA_tcpdrops, NotUnicast), DROP("tcp", OSSA_tcpdrops, CtlBadSeq),
    DROP("tcp", OSSA_tcpdrops, ReasmFull), DROP("tcp", OSSA_tcpdrops, ListenFull),
    DROP("tcp", OSSA_tcpdrops, Refused),   DROP("tcp", OSSA_tcpdrops, Unacceptable),
    DROP("tcp", OSSA_tcpdrops, AckThrottled),
    DROP("udp", OSSA_udps, RcvShort),      DROP("udp", OSSA_udps, RcvBadLen),
    DROP("udp", OSSA_udps, RcvBadSum),     DROP("udp", OSSA_udps, RcvFull),
    DROP("udp", OSSA_udps, RcvNoPort),     DROP("udp", OSSA_udps, RcvNoPortB),
    DROP("udp", OSSA_udps, SndNoPacket),   DROP("raw", OSSA_raws, RcvFull),
    DROP("raw", OSSA_raws, SndNoPacket),   DROP("lli", OSSA_llistats, InShort),
    DROP("lli", OSSA_llistats, InBadFormat), DROP("lli", OSSA_llistats, QueueOverflow),
    DROP("lli", OSSA_llistats, TxDropped), DROP("lli", OSSA_llistats, WaitingFull),
    DROP("loopback", OSSA_loopback, Dropped),
    DROP("raweth", OSSA_raweths, RcvDrops), DROP("raweth", OSSA_raweths, SndNoPacket),
};

#undef DROP

// Appends the counters of `counters` that are not zero; where the text stands in `used`.
void append(const StackDropCounter* counters, size_t count, char* out, size_t size, size_t* used)
{
    for (size_t i = 0; i < count && *used + 1 < size; ++i) {
        if (*counters[i].value == 0) continue;
        const int n = snprintf(out + *used, size - *used, "%s%s %u", *used == 0 ? "" : ", ", counters[i].name,
                               static_cast<unsigned>(*counters[i].value));
        if (n < 0) return;
        *used += static_cast<size_t>(n) < size - *used ? static_cast<size_t>(n) : size - *used - 1;
    }
}

}  // namespace

void StackDrops_line(const StackDropCounter* extra, size_t extraCount, char* out, size_t size)
{
    if (size == 0) return;
    out[0] = '\0';
    size_t used = 0;
    append(kStackDrops, sizeof kStackDrops / sizeof kStackDrops[0], out, size, &used);
    append(extra, extraCount, out, size, &used);
    if (used == 0) snprintf(out, size, "none");
}

void StackDrops_print(const StackDropCounter* extra, size_t extraCount)
{
    char line[512];
    StackDrops_line(extra, extraCount, line, sizeof line);
    qel_runtime_System_printf__E("stack drops: %s\n", line);
}
