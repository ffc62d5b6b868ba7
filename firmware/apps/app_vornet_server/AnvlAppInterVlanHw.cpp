// Hardware inter-VLAN routing (AnvlAppInterVlan.h): the switch's egress routes rewrite the flow
// (MAC addresses, VLAN id, TTL) on the way out; a lookup-engine classifier entry on the ingress
// side matches it. Four routes: forward IPv6 (A), a second IPv6 destination (B), the IPv6 return
// path (C) and forward IPv4 (D). The classifier the driver reports back is checked against what
// was asked; a mismatch ends the command with an error, as a failed command does.
#include <string.h>

#include "apps/app_vornet_server/AnvlAppInterVlan.h"
#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "apps/app_vornet_server/AnvlMain.h"
#include "drv/anvl/src/AnvlInterVlan.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlTopIoctl.h"
#include "utils/board/AnvlAppSoc.h"

const uint8_t testHostMacAddr[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

namespace {

constexpr uint8_t testSrcIpv6Addr[16] = {0x20, 0x00, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x02};
constexpr uint8_t testDstIpv6Addr[16] = {0x20, 0x00, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x02};
constexpr uint8_t testDstIpv6Addr2[16] = {0x20, 0x00, 0, 0x01, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0x02};
constexpr uint32_t kIpv6IgnoreBits = 8;
constexpr uint32_t kEtherTypeIpv6 = 0x86dd;
constexpr uint32_t ANVL_TEST_INTERVLAN_DEFAULT_SHORTIPG_THRESHOLD = 11;
constexpr uint32_t kShortGapPorts[] = {3, 2};
constexpr uint32_t kMatchIpv6 = ANVL_TARN_POLICER_MATCH_PORT | ANVL_TARN_POLICER_MATCH_DST_MAC |
                                ANVL_TARN_POLICER_MATCH_SRC_MAC | ANVL_TARN_POLICER_MATCH_ETHERTYPE |
                                ANVL_TARN_POLICER_MATCH_SRC_IP | ANVL_TARN_POLICER_MATCH_DST_IP;   // 0x399
constexpr uint32_t kMatchIpv4 = ANVL_TARN_POLICER_MATCH_DST_MAC | ANVL_TARN_POLICER_MATCH_SRC_MAC |
                                ANVL_TARN_POLICER_MATCH_SRC_IP | ANVL_TARN_POLICER_MATCH_DST_IP;   // 0x318
static_assert(kMatchIpv6 == 0x399 && kMatchIpv4 == 0x318);
const char kTableEntries[] = "AnvlAppInterVlan_addUniEgressTarnTableEntries";

int32_t ioctl(Anvl_Handle h, uint32_t cmd, const void* in, uint32_t inSize, void* out, uint32_t outSize)
{
    const Anvl_IoctlPrms prms = {in, inSize, out, outSize};
    return Anvl_ioctl(h, AnvlAppSoc_getCoreId(), cmd, &prms);
}

uint32_t lookupPort(uint32_t macPort)
{
    return macPort + 1;
}

enum class RouteIp { Ipv6Forward, Ipv6Second, Ipv6Return, Ipv4Forward };

void setIpv6(AnvlTarn_IpAddrClassifierInfo* ip, const uint8_t* addr)
{
    ip->ipAddrtype = ANVL_TARN_IPADDR_CLASSIFIER_IPV6;
    memcpy(ip->ipv6.ipv6Addr, addr, 16);
    ip->ipv6.numLSBIgnoreBits = kIpv6IgnoreBits;
}
void setIpv4(AnvlTarn_IpAddrClassifierInfo* ip, const uint8_t* addr)
{
    ip->ipAddrtype = ANVL_TARN_IPADDR_CLASSIFIER_IPV4;
    memcpy(ip->ipv4.ipv4Addr, addr, 4);
    ip->ipv4.numLSBIgnoreBits = 0;
}

// Fills the reused record for one route; fields a route does not name keep the previous value.
void fillRoute(Anvl_SetInterVlanRouteUniEgressInArgs* in, RouteIp route, const AnvlCfgServer_InterVlanConfig& c)
{
    Anvl_InterVlanRouteIngressPktMatchCfg& m = in->inPktMatchCfg;
    AnvlMacPort_InterVlanRoutingParams& mod = in->egressCfg.outPktModCfg;
    const bool ret = route == RouteIp::Ipv6Return;
    m.packetMatchEnableMask = route == RouteIp::Ipv4Forward ? kMatchIpv4 : kMatchIpv6;
    m.enableTTLCheck = true;
    m.ingressPort = static_cast<Anvl_MacPort>(ret || route == RouteIp::Ipv4Forward ? c.egrPortNum : c.ingPortNum);
    memcpy(m.srcMacAddr.addr.addr, ret ? c.dstMacAddr : c.srcMacAddr, 6);
    m.srcMacAddr.addr.vlanId = 0;
    m.srcMacAddr.ingressPortNum = lookupPort(ret ? c.egrPortNum : c.ingPortNum);
    memcpy(m.dstMacAddr.addr.addr, testHostMacAddr, 6);
    m.dstMacAddr.addr.vlanId = 0;
    m.dstMacAddr.egressPortNum = route == RouteIp::Ipv4Forward ? 0 : lookupPort(c.egrPortNum);
    m.vlanId = ret ? c.egrVlanId : c.ingVlanId;
    switch (route) {
    case RouteIp::Ipv6Forward:
        setIpv6(&m.srcIp, testSrcIpv6Addr);
        setIpv6(&m.dstIp, testDstIpv6Addr);
        break;
    case RouteIp::Ipv6Second:
        setIpv6(&m.srcIp, testSrcIpv6Addr);
        setIpv6(&m.dstIp, testDstIpv6Addr2);
        break;
    case RouteIp::Ipv6Return:
        setIpv6(&m.srcIp, testDstIpv6Addr);
        setIpv6(&m.dstIp, testSrcIpv6Addr);
        break;
    case RouteIp::Ipv4Forward:
        setIpv4(&m.srcIp, c.srcIpv4Addr);
        setIpv4(&m.dstIp, c.dstIpv4Addr);
        break;
    }
    m.etherType.etherType = kEtherTypeIpv6;
    const bool towardsIngress = route == RouteIp::Ipv6Second || ret;
    in->egressCfg.egressPort = static_cast<Anvl_MacPort>(towardsIngress ? c.ingPortNum : c.egrPortNum);
    memcpy(mod.dstAddr, ret ? c.srcMacAddr : c.dstMacAddr, 6);
    memcpy(mod.srcAddr, testHostMacAddr, 6);
    mod.vlanId = ret ? c.ingVlanId : c.egrVlanId;
    mod.replaceDASA = true;
    mod.forceUntaggedEgress = false;
    mod.decrementTTL = true;
}

// The classifier the driver programmed is the one asked for.
bool classifierAsAsked(const Anvl_SetInterVlanRouteUniEgressOutArgs& out, RouteIp route,
                       const AnvlCfgServer_InterVlanConfig& c)
{
    const AnvlTarn_SetInterVLANConfigOutArgs& k = out.ingressPacketClassifierInfo;
    if (!k.egressOpEnabled || k.egressOpcode != 1u + out.egressPortRouteId || !k.enableTTLCheck)
        return false;
    const bool ret = route == RouteIp::Ipv6Return;
    const uint32_t egress = route == RouteIp::Ipv6Second || ret ? c.ingPortNum : c.egrPortNum;
    if (k.destPortMask != 1u << lookupPort(egress))
        return false;
    if (route == RouteIp::Ipv4Forward)
        return k.policerMatchEnableMask == (kMatchIpv4 | ANVL_TARN_POLICER_MATCH_IVLAN);
    return k.policerMatchEnableMask == (kMatchIpv6 | ANVL_TARN_POLICER_MATCH_IVLAN) && !k.portIsTrunk &&
           k.port == lookupPort(ret ? c.egrPortNum : c.ingPortNum);
}

}  // namespace

uint32_t AnvlAppInterVlan_getIngressVlanMembershipMask(const AnvlCfgServer_InterVlanConfig* cfg)
{
    return 1u | 1u << lookupPort(cfg->ingPortNum);
}

uint32_t AnvlAppInterVlan_getEgressVlanMembershipMask(const AnvlCfgServer_InterVlanConfig* cfg)
{
    return 1u | 1u << lookupPort(cfg->egrPortNum);
}

int32_t AnvlAppInterVlan_addUnicast(Anvl_Handle hAnvl, const uint8_t* macAddr, uint32_t vlanId, uint32_t portNum,
                                    const char* caller)
{
    AnvlTarn_SetUcastEntryInArgs in;
    memset(&in, 0, sizeof in);
    memcpy(in.addr.addr, macAddr, 6);
    in.addr.vlanId = vlanId;
    in.info.portNum = portNum;
    AnvlTarn_AddEntryOutArgs out = {};
    const int32_t status = ioctl(hAnvl, ANVL_TARN_IOCTL_ADD_UNICAST, &in, sizeof in, &out, sizeof out);
    if (status != ANVL_SOK)
        AnvlAppUtils_print("%s() failed ANVL_TARN_IOCTL_ADD_UNICAST: %d\n", caller, static_cast<int>(status));
    return status;
}

int32_t AnvlAppInterVlan_addVlan(Anvl_Handle hAnvl, uint32_t vlanId, uint32_t mask, const char* caller)
{
    AnvlTarn_VlanEntryInfo in;
    memset(&in, 0, sizeof in);
    in.vlanIdInfo.vlanId = vlanId;
    in.vlanIdInfo.outerVlanFlag = false;
    in.vlanMemberList = mask;
    in.unregMcastFloodMask = mask;
    in.regMcastFloodMask = mask;
    AnvlTarn_AddEntryOutArgs out = {};
    const int32_t status = ioctl(hAnvl, ANVL_TARN_IOCTL_ADD_VLAN, &in, sizeof in, &out, sizeof out);
    if (status != ANVL_SOK)
        AnvlAppUtils_print("%s() failed ADD_VLAN ioctl failed: %d\n", caller, static_cast<int>(status));
    return status;
}

int32_t AnvlAppInterVlan_setShortIPG(Anvl_Handle hAnvl)
{
    Anvl_SetShortTxIPGConfigInArgs in;
    memset(&in, 0, sizeof in);
    in.configureGapThreshold = false;
    in.numMacPorts = 2;
    for (uint32_t i = 0; i < 2; i++) {
        in.portIPGCfg[i].portNum = static_cast<Anvl_MacPort>(kShortGapPorts[i]);
        in.portIPGCfg[i].shortGapCfg.enableTxShortGap = false;
        in.portIPGCfg[i].shortGapCfg.enableTxShortGapLimit = false;
    }
    int32_t status = ioctl(hAnvl, ANVL_IOCTL_SET_SHORT_IPG_CONFIG, &in, sizeof in, nullptr, 0);
    if (status != ANVL_SOK)
        return status;
    Anvl_GetShortTxIPGConfigOutArgs out;
    memset(&out, 0, sizeof out);
    status = ioctl(hAnvl, ANVL_IOCTL_GET_SHORT_IPG_CONFIG, nullptr, 0, &out, sizeof out);
    if (status != ANVL_SOK)
        return status;
    bool asSet = out.ipgTriggerThresholdBlkCount == ANVL_TEST_INTERVLAN_DEFAULT_SHORTIPG_THRESHOLD &&
                 out.numMacPorts <= ANVL_MAX_MACPORTS;
    for (uint32_t i = 0; asSet && i < out.numMacPorts; i++) {
        const AnvlMacPort_PortTxShortGapConfig& p = out.portIPGCfg[i];
        if ((p.portNum == 2 || p.portNum == 3) && (p.shortGapCfg.enableTxShortGap || p.shortGapCfg.enableTxShortGapLimit))
            asSet = false;
    }
    if (!asSet) {
        AnvlAppUtils_print("AnvlAppInterVlan_setShortIPG() read back another short-gap configuration\n");
        return ANVL_EFAIL;
    }
    return ANVL_SOK;
}

int32_t AnvlAppInterVlan_addUniEgressTarnTableEntries(Anvl_Handle hAnvl, const AnvlCfgServer_InterVlanConfig* cfg)
{
    int32_t status = AnvlAppInterVlan_addUnicast(hAnvl, testHostMacAddr, 0, 0, kTableEntries);
    if (status != ANVL_SOK)
        return status;
    status = AnvlAppInterVlan_addVlan(hAnvl, cfg->ingVlanId, AnvlAppInterVlan_getIngressVlanMembershipMask(cfg),
                                      kTableEntries);
    if (status != ANVL_SOK)
        return status;
    return AnvlAppInterVlan_addVlan(hAnvl, cfg->egrVlanId, AnvlAppInterVlan_getEgressVlanMembershipMask(cfg),
                                    kTableEntries);
}

int32_t AnvlAppInterVlan_setInterVlanUniEgress(Anvl_Handle hAnvl, const AnvlCfgServer_InterVlanConfig* cfg)
{
    int32_t status = AnvlAppInterVlan_addUniEgressTarnTableEntries(hAnvl, cfg);
    if (status != ANVL_SOK)
        return status;
    static constexpr RouteIp kRoutes[] = {RouteIp::Ipv6Forward, RouteIp::Ipv6Second, RouteIp::Ipv6Return,
                                          RouteIp::Ipv4Forward};
    Anvl_SetInterVlanRouteUniEgressInArgs in;
    memset(&in, 0, sizeof in);
    for (RouteIp route : kRoutes) {
        fillRoute(&in, route, *cfg);
        Anvl_SetInterVlanRouteUniEgressOutArgs out;
        memset(&out, 0, sizeof out);
        status = ioctl(hAnvl, ANVL_IOCTL_SET_INTERVLAN_ROUTE_UNI_EGRESS, &in, sizeof in, &out, sizeof out);
        if (status != ANVL_SOK) {
            AnvlAppUtils_print(
                "AnvlAppInterVlan_setInterVlanUniEgress() failed ANVL_IOCTL_SET_INTERVLAN_ROUTE_UNI_EGRESS: %d\n",
                static_cast<int>(status));
            return status;
        }
        if (!classifierAsAsked(out, route, *cfg)) {
            AnvlAppUtils_print("AnvlAppInterVlan_setInterVlanUniEgress() programmed another classifier than asked\n");
            return ANVL_EFAIL;
        }
    }
    return ANVL_SOK;
}

int32_t AnvlApp_hwInterVlanRouting(Anvl_Type anvlType, const AnvlCfgServer_InterVlanConfig* cfg)
{
    const Anvl_Handle h = Anvl_getHandle(anvlType);
    if (h == nullptr)
        return ANVL_EFAIL;
    const int32_t status = AnvlAppInterVlan_setShortIPG(h);
    if (status != ANVL_SOK)
        return status;
    return AnvlAppInterVlan_setInterVlanUniEgress(h, cfg);
}

void AnvlApp_startHwInterVlan(uint8_t* record, uint8_t* reply)
{
    if (record == nullptr)
        return AnvlCfgServer_replyError(reply, ANVL_CFGSERVER_ERR_BAD_VALUE);
    if (Anvl_getHandle(gAnvlMainAppObj.anvlType) == nullptr)
        return AnvlCfgServer_replyError(reply, ANVL_CFGSERVER_ERR_NO_SWITCH);
    AnvlCfgServer_replyStatus(reply, AnvlApp_hwInterVlanRouting(gAnvlMainAppObj.anvlType,
                                                                reinterpret_cast<const AnvlCfgServer_InterVlanConfig*>(record)));
}
