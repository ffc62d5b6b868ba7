// The JSON server's command handlers (slots 1..8, 11 and 12). Each one reads its keys through the
// key scan (values range-checked, mandatory keys required), issues its switch commands on the
// server's handle with the firmware's core id, and writes one reply. A switch that is not open
// is an error reply, like any other refused request.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "apps/app_vornet_server/jsonserver/AnvlCfgServer.h"
#include "drv/anvl/src/AnvlStats.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "drv/anvl/src/AnvlTopIoctl.h"
#include "korvo/utils/Load.h"

namespace {

constexpr uint32_t kRateLimitPriorities = 8;

int32_t ioctl(uint32_t cmd, const void* in, uint32_t inSize, void* out, uint32_t outSize)
{
    const Anvl_IoctlPrms prms = {in, inSize, out, outSize};
    return Anvl_ioctl(gAnvlCfgServerObj.hAnvl, gAnvlCfgServerObj.coreId, cmd, &prms);
}

// False (and the error reply written) when the server holds no switch handle.
bool haveSwitch(uint8_t* reply)
{
    if (gAnvlCfgServerObj.hAnvl != nullptr)
        return true;
    AnvlCfgServer_replyError(reply, ANVL_CFGSERVER_ERR_NO_SWITCH);
    return false;
}

// The keys of the request, or false with the error reply written.
bool scan(const uint8_t* request, uint8_t* reply, const AnvlCfgServer_Key* keys, uint32_t numKeys)
{
    if (const char* err = AnvlCfgServer_scanKeys(request, keys, numKeys)) {
        AnvlCfgServer_replyError(reply, err);
        return false;
    }
    return true;
}

void replyIndex(uint8_t* reply, uint32_t index)
{
    AnvlCfgServer_reply(reply, "{\"tarnEntryIndex\":%u}", static_cast<unsigned>(index));
}
void replyCode(uint8_t* reply, const char* code)
{
    AnvlCfgServer_reply(reply, "{\"tarnEntryIndex\":\"%s\"}", code);
}
void replyFailedCall(uint8_t* reply, int32_t status)
{
    AnvlCfgServer_reply(reply, "\"Error\":%d", static_cast<int>(status));
}

}  // namespace

void AnvlCfgServer_replyStats(uint8_t* reply, const AnvlStats_PortStats& stats)
{
    static constexpr char kCutEnd[] = "],\"cut\":true}";
    char* text = reinterpret_cast<char*>(reply);
    memset(reply, 0, ANVL_CFGSERVER_FRAME_BYTES);
    size_t len = static_cast<size_t>(snprintf(text, ANVL_CFGSERVER_FRAME_BYTES, "{\"val\":["));
    const size_t room = ANVL_CFGSERVER_FRAME_BYTES - sizeof kCutEnd;   // keeps the end and the terminator
    bool cut = false;
    for (uint32_t i = 0; i < OKU_ANVL_NUM_STATS; i++) {
        char num[24];
        const int n = snprintf(num, sizeof num, "%s%" PRIu64, i == 0 ? "" : ",", stats.val[i]);
        if (len + static_cast<size_t>(n) > room) {
            cut = true;
            break;
        }
        memcpy(text + len, num, static_cast<size_t>(n));
        len += static_cast<size_t>(n);
    }
    memcpy(text + len, cut ? kCutEnd : "]}", cut ? sizeof kCutEnd : sizeof "]}");
}

namespace {

AnvlTarn_VlanEntryInfo vlanEntry(uint32_t vlanId, uint32_t mask, bool limitIPNxtHdr)
{
    AnvlTarn_VlanEntryInfo e;
    memset(&e, 0, sizeof e);
    e.vlanIdInfo.vlanId = vlanId;
    e.vlanIdInfo.outerVlanFlag = false;
    e.vlanMemberList = mask;
    e.unregMcastFloodMask = 0;
    e.regMcastFloodMask = mask;
    e.limitIPNxtHdr = limitIPNxtHdr;
    return e;
}

// The members of the rate-limiting request (command 12).
typedef struct AnvlCfgServer_RateLimitingCfg {
    uint32_t ingPortNum;
    uint32_t egrPortNum;
    uint8_t srcMacAddr[6];
    uint8_t dstMacAddr[6];
    uint32_t pir;
    uint32_t cir;
} AnvlCfgServer_RateLimitingCfg;

int32_t AnvlCfgServer_addTarnEntryRateLimiting(const AnvlCfgServer_RateLimitingCfg* cfg)
{
    AnvlTarn_SetUcastEntryInArgs in;
    memset(&in, 0, sizeof in);
    memcpy(in.addr.addr, cfg->dstMacAddr, 6);
    in.info.portNum = cfg->egrPortNum + 1;
    AnvlTarn_AddEntryOutArgs out = {};
    const int32_t status = ioctl(ANVL_TARN_IOCTL_ADD_UNICAST, &in, sizeof in, &out, sizeof out);
    if (status != ANVL_SOK)
        AnvlAppUtils_print("AnvlCfgServer_addTarnEntryRateLimiting() failed ANVL_TARN_IOCTL_ADD_UNICAST: %d\n",
                           static_cast<int>(status));
    return status;
}

int32_t AnvlCfgServer_setPolicerPriorityRateLimiting(const AnvlCfgServer_RateLimitingCfg* cfg)
{
    for (uint32_t priority = 0; priority < kRateLimitPriorities; priority++) {
        AnvlTarn_SetPolicerEntryInArgs in;
        memset(&in, 0, sizeof in);
        in.policerMatch.policerMatchEnableMask = ANVL_TARN_POLICER_MATCH_PRI | ANVL_TARN_POLICER_MATCH_SRC_MAC;
        in.policerMatch.priority = priority;
        memcpy(in.policerMatch.srcMacAddr.addr.addr, cfg->srcMacAddr, 6);
        in.policerMatch.srcMacAddr.ingressPortNum = cfg->ingPortNum + 1;
        in.threadIdEnable = false;
        in.peakRateInBitsPerSec = cfg->pir;
        in.commitRateInBitsPerSec = cfg->cir;
        AnvlTarn_SetPolicerEntryOutArgs out = {};
        const int32_t status = ioctl(ANVL_TARN_IOCTL_SET_POLICER, &in, sizeof in, &out, sizeof out);
        if (status != ANVL_SOK) {
            AnvlAppUtils_print("AnvlCfgServer_setPolicerPriorityRateLimiting() failed ANVL_TARN_IOCTL_SET_POLICER: %d\n",
                               static_cast<int>(status));
            return status;
        }
    }
    return ANVL_SOK;
}

}  // namespace

void AnvlCfgServer_getVersion(uint8_t*, uint8_t* reply)
{
    if (!haveSwitch(reply))
        return;
    Anvl_GetVersionsOutArgs v = {};
    const int32_t status = ioctl(ANVL_IOCTL_GET_VERSION, nullptr, 0, &v, sizeof v);
    if (status != ANVL_SOK)
        return replyFailedCall(reply, status);
    AnvlCfgServer_reply(reply,
                        "{\"ss\":{\"major\":%u,\"minor\":%u,\"rtl\":%u,\"id\":%u},"
                        "\"anvl\":{\"major\":%u,\"minor\":%u,\"rtl\":%u,\"id\":%u},"
                        "\"tarn\":{\"major\":%u,\"minor\":%u,\"rtl\":%u,\"id\":%u},"
                        "\"orlo\":{\"major\":%u,\"minor\":%u,\"rtl\":%u,\"id\":%u},"
                        "\"mdio\":{\"major\":%u,\"minor\":%u,\"rtl\":%u,\"id\":%u,\"scheme\":%u,\"bu\":%u}}",
                        v.ss.major, v.ss.minor, v.ss.rtl, v.ss.id, v.anvl.major, v.anvl.minor, v.anvl.rtl, v.anvl.id,
                        v.tarn.major, v.tarn.minor, v.tarn.rtl, v.tarn.id, v.orlo.major, v.orlo.minor, v.orlo.rtl,
                        v.orlo.id, v.mdio.major, v.mdio.minor, v.mdio.rtl, v.mdio.id, v.mdio.scheme, v.mdio.bu);
}

void AnvlCfgServer_getBcastMcastLimits(uint8_t*, uint8_t* reply)
{
    if (!haveSwitch(reply))
        return;
    AnvlTarn_GetBcastMcastRateLimitOutArgs o;
    memset(&o, 0, sizeof o);
    const int32_t status = ioctl(ANVL_TARN_IOCTL_GET_BCAST_MCAST_LIMIT, nullptr, 0, &o, sizeof o);
    if (status != ANVL_SOK)
        return replyFailedCall(reply, status);
    const AnvlTarn_PortBcastMcastRateLimitParams& p0 = o.portPrms[0];
    const AnvlTarn_PortBcastMcastRateLimitParams& p1 = o.portPrms[1];
    AnvlCfgServer_reply(
        reply,
        "{\"rateLimitEnabled\":%d,\"rateLimitAtTxPort\":%d,\"numPorts\":%d,\"portPrms\":["
        "{\"portNum\":%d,\"enableBRateLimitForPort\":%d,\"enableMRateLimitForPort\":%d,"
        "\"bcastLimitNumPktsPerSec\":%d,\"mcastLimitNumPktsPerSec\":%d},"
        "{\"portNum\":%d,\"enableBRateLimitForPort\":%d,\"enableMRateLimitForPort\":%d,"
        "\"bcastLimitNumPktsPerSec\":%d,\"mcastLimitNumPktsPerSec\":%d}]}",
        o.rateLimitEnabled ? 1 : 0, o.rateLimitAtTxPort ? 1 : 0, static_cast<int>(o.numPorts),
        static_cast<int>(p0.portNum), p0.enableBRateLimitForPort ? 1 : 0, p0.enableMRateLimitForPort ? 1 : 0,
        static_cast<int>(p0.bcastLimitNumPktsPerSec), static_cast<int>(p0.mcastLimitNumPktsPerSec),
        static_cast<int>(p1.portNum), p1.enableBRateLimitForPort ? 1 : 0, p1.enableMRateLimitForPort ? 1 : 0,
        static_cast<int>(p1.bcastLimitNumPktsPerSec), static_cast<int>(p1.mcastLimitNumPktsPerSec));
}

void AnvlCfgServer_lookupUnicast(uint8_t* request, uint8_t* reply)
{
    AnvlTarn_MacAddrInfo in;
    memset(&in, 0, sizeof in);
    const AnvlCfgServer_Key keys[] = {
        {"vlanId", ANVL_CFGSERVER_KEY_NUMBER, 0, ANVL_CFGSERVER_MAX_VLAN_ID, true, &in.vlanId},
        {"addr", ANVL_CFGSERVER_KEY_MAC, 0, 0, true, in.addr},
    };
    if (!scan(request, reply, keys, 2) || !haveSwitch(reply))
        return;
    AnvlTarn_GetUcastEntryOutArgs o;
    memset(&o, 0, sizeof o);
    const int32_t status = ioctl(ANVL_TARN_IOCTL_LOOKUP_UNICAST, &in, sizeof in, &o, sizeof o);
    if (status != ANVL_SOK)
        return replyFailedCall(reply, status);
    const AnvlTarn_UcastEntryInfo& u = o.unicastInfo;
    AnvlCfgServer_reply(reply,
                        "{\"touched\":%d,\"tarnEntryIndex\":%d,\"unicastInfo\":{\"portNum\":%d,\"blocked\":%d,"
                        "\"secure\":%d,\"super\":%d,\"ageable\":%d,\"trunk\":%d}}",
                        o.touched ? 1 : 0, static_cast<int>(o.tarnEntryIndex), static_cast<int>(u.portNum),
                        u.blocked ? 1 : 0, u.secure ? 1 : 0, u.super ? 1 : 0, u.ageable ? 1 : 0, u.trunk ? 1 : 0);
}

void AnvlCfgServer_getHostPortStats(uint8_t*, uint8_t* reply)
{
    if (!haveSwitch(reply))
        return;
    static AnvlStats_PortStats stats;   // 1 KB: off the dispatcher's stack
    memset(&stats, 0, sizeof stats);
    const int32_t status = ioctl(ANVL_STATS_IOCTL_GET_HOSTPORT_STATS, nullptr, 0, &stats, sizeof stats);
    if (status != ANVL_SOK)
        return replyFailedCall(reply, status);
    AnvlCfgServer_replyStats(reply, stats);
}

void AnvlCfgServer_getMacPortStats(uint8_t* request, uint8_t* reply)
{
    uint32_t portNum = 0;
    const AnvlCfgServer_Key keys[] = {
        {"portNum", ANVL_CFGSERVER_KEY_NUMBER, 0, ANVL_CFGSERVER_MAX_MAC_PORT, true, &portNum},
    };
    if (!scan(request, reply, keys, 1) || !haveSwitch(reply))
        return;
    AnvlStats_GenericMacPortInArgs in = {static_cast<Anvl_MacPort>(portNum)};
    static AnvlStats_PortStats stats;
    memset(&stats, 0, sizeof stats);
    const int32_t status = ioctl(ANVL_STATS_IOCTL_GET_MACPORT_STATS, &in, sizeof in, &stats, sizeof stats);
    if (status != ANVL_SOK)
        return replyFailedCall(reply, status);
    AnvlCfgServer_replyStats(reply, stats);
}

void AnvlCfgServer_addVlanEntry(uint8_t* request, uint8_t* reply)
{
    uint32_t vlanId = 0, mask = 0, isEnable = 0;
    const AnvlCfgServer_Key keys[] = {
        {"vlanId", ANVL_CFGSERVER_KEY_NUMBER, 0, ANVL_CFGSERVER_MAX_VLAN_ID, false, &vlanId},
        {"vlanMemberMask", ANVL_CFGSERVER_KEY_NUMBER, 0, ANVL_CFGSERVER_PORT_MASK, false, &mask},
        {"isEnable", ANVL_CFGSERVER_KEY_NUMBER, INT32_MIN, INT32_MAX, false, &isEnable},
    };
    if (!scan(request, reply, keys, 3) || !haveSwitch(reply))
        return;
    const AnvlTarn_VlanIdInfo id = {vlanId, false};
    AnvlTarn_GetVlanEntryOutArgs found;
    memset(&found, 0, sizeof found);
    if (isEnable != 0) {
        const AnvlTarn_VlanEntryInfo e = vlanEntry(vlanId, mask, false);
        AnvlTarn_AddEntryOutArgs added = {};
        if (ioctl(ANVL_TARN_IOCTL_ADD_VLAN, &e, sizeof e, &added, sizeof added) == ANVL_SOK)
            return replyIndex(reply, added.tarnEntryIndex);
        // The VLAN may be there already: its index then, else not added.
        if (ioctl(ANVL_TARN_IOCTL_LOOKUP_VLAN, &id, sizeof id, &found, sizeof found) == ANVL_SOK)
            return replyIndex(reply, found.tarnEntryIndex);
        return replyCode(reply, "NA");
    }
    if (ioctl(ANVL_TARN_IOCTL_LOOKUP_VLAN, &id, sizeof id, &found, sizeof found) != ANVL_SOK)
        return replyCode(reply, "NF");
    replyCode(reply, ioctl(ANVL_TARN_IOCTL_REMOVE_VLAN, &id, sizeof id, nullptr, 0) == ANVL_SOK ? "R" : "NR");
}

void AnvlCfgServer_getCpuLoad(uint8_t*, uint8_t* reply)
{
    char text[16];
    (void)snprintf(text, sizeof text, "{\"load\":%d}", static_cast<int>(zel_korvo_utils_Load_getCPULoad__E() & 0xFF));
    AnvlCfgServer_reply(reply, "%s", text);
}

void AnvlCfgServer_enabledisableMcast(uint8_t* request, uint8_t* reply)
{
    AnvlTarn_MacAddrInfo addr;
    memset(&addr, 0, sizeof addr);
    uint32_t mask = 0, isEnable = 0;
    const AnvlCfgServer_Key keys[] = {
        {"addr", ANVL_CFGSERVER_KEY_MAC, 0, 0, true, addr.addr},
        {"vlanId", ANVL_CFGSERVER_KEY_NUMBER, 0, ANVL_CFGSERVER_MAX_VLAN_ID, false, &addr.vlanId},
        {"vlanMemberMask", ANVL_CFGSERVER_KEY_NUMBER, 0, ANVL_CFGSERVER_PORT_MASK, false, &mask},
        {"isEnable", ANVL_CFGSERVER_KEY_NUMBER, INT32_MIN, INT32_MAX, false, &isEnable},
    };
    if (!scan(request, reply, keys, 4) || !haveSwitch(reply))
        return;
    AnvlTarn_GetMcastEntryInArgs lookup;
    memset(&lookup, 0, sizeof lookup);
    lookup.addr = addr;
    AnvlTarn_GetMcastEntryOutArgs found;
    memset(&found, 0, sizeof found);
    if (isEnable != 0) {
        AnvlTarn_SetMcastEntryInArgs in;
        memset(&in, 0, sizeof in);
        in.addr = addr;
        in.info.superFlag = false;
        in.info.fwdState = ANVL_TARN_FWDSTLVL_FWD_LRN;
        in.info.portMask = mask;
        AnvlTarn_AddEntryOutArgs added = {};
        if (ioctl(ANVL_TARN_IOCTL_ADD_MULTICAST, &in, sizeof in, &added, sizeof added) != ANVL_SOK)
            return replyCode(reply, "NA");
        if (ioctl(ANVL_TARN_IOCTL_LOOKUP_MULTICAST, &lookup, sizeof lookup, &found, sizeof found) != ANVL_SOK)
            return replyCode(reply, "NF");
        return replyIndex(reply, found.tarnIndex);
    }
    if (ioctl(ANVL_TARN_IOCTL_LOOKUP_MULTICAST, &lookup, sizeof lookup, &found, sizeof found) != ANVL_SOK)
        return replyCode(reply, "NF");
    replyCode(reply, ioctl(ANVL_TARN_IOCTL_REMOVE_ADDR, &addr, sizeof addr, nullptr, 0) == ANVL_SOK ? "R" : "NR");
}

void AnvlCfgServer_addIpNxtHdrFilter(uint8_t* request, uint8_t* reply)
{
    uint32_t vlanId = 0, mask = 0;
    const AnvlCfgServer_Key keys[] = {
        {"vlanId", ANVL_CFGSERVER_KEY_NUMBER, 0, ANVL_CFGSERVER_MAX_VLAN_ID, false, &vlanId},
        {"vlanMemberMask", ANVL_CFGSERVER_KEY_NUMBER, 0, ANVL_CFGSERVER_PORT_MASK, false, &mask},
    };
    if (!scan(request, reply, keys, 2) || !haveSwitch(reply))
        return;
    const AnvlTarn_VlanEntryInfo e = vlanEntry(vlanId, mask, true);
    AnvlTarn_AddEntryOutArgs added = {};
    if (ioctl(ANVL_TARN_IOCTL_ADD_VLAN, &e, sizeof e, &added, sizeof added) != ANVL_SOK)
        return replyCode(reply, "NA");
    replyIndex(reply, added.tarnEntryIndex);
}

void AnvlCfgServer_enableRateLimiting(uint8_t* request, uint8_t* reply)
{
    AnvlCfgServer_RateLimitingCfg cfg;
    memset(&cfg, 0, sizeof cfg);
    const AnvlCfgServer_Key keys[] = {
        {"src_mac_addr", ANVL_CFGSERVER_KEY_MAC, 0, 0, true, cfg.srcMacAddr},
        {"ing_portNum", ANVL_CFGSERVER_KEY_NUMBER, 0, ANVL_CFGSERVER_MAX_MAC_PORT, true, &cfg.ingPortNum},
        {"dst_mac_addr", ANVL_CFGSERVER_KEY_MAC, 0, 0, true, cfg.dstMacAddr},
        {"egr_portNum", ANVL_CFGSERVER_KEY_NUMBER, 0, ANVL_CFGSERVER_MAX_MAC_PORT, true, &cfg.egrPortNum},
        {"PIR", ANVL_CFGSERVER_KEY_NUMBER, 0, UINT32_MAX, true, &cfg.pir},
        {"CIR", ANVL_CFGSERVER_KEY_NUMBER, 0, UINT32_MAX, true, &cfg.cir},
    };
    if (!scan(request, reply, keys, 6) || !haveSwitch(reply))
        return;
    if (AnvlCfgServer_addTarnEntryRateLimiting(&cfg) != ANVL_SOK ||
        AnvlCfgServer_setPolicerPriorityRateLimiting(&cfg) != ANVL_SOK)
        return AnvlCfgServer_reply(reply, "{\"RateLimitingStatus\":\"Failed\"}");
    AnvlCfgServer_reply(reply, "{\"RateLimitingStatus\":\"OK\"}");
}
