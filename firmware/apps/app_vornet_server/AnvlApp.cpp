// The switch's open configuration and the MAC ports' link arguments, handed to the switch
// manager. Runs in the task of the switch's first local user; every step that can fail is
// asserted.
#include "apps/app_vornet_server/AnvlApp.h"

#include <string.h>

#include "apps/app_vornet_server/AnvlAppAssert.h"
#include "apps/app_vornet_server/AnvlMain.h"
#include "drv/anvl/src/AnvlTarn.h"
#include "utils/anvl/AnvlAppUtils.h"
#include "utils/board/AnvlAppBoardUtils.h"
#include "utils/board/AnvlAppSoc.h"

const Anvl_MacPort gAnvlMainAppMacPorts[ANVL_APP_NUM_MAC_PORTS] = {0, 2, 3, 7, 1, 4, 5, 6};

namespace {

constexpr uint32_t kTarnEnable = 0x1;   // lookup engine on, no bypass
constexpr uint32_t kAgingPeriodMs = 1000;
constexpr uint8_t kIpProtoTcp = 6, kIpProtoUdp = 17;

// The lookup engine's base settings and the DMA receive channel's priority, before the plan.
void setTarnBase(Anvl_Config* cfg)
{
    AnvlTarn_Config& tarn = cfg->tarnConfig;
    tarn.policerGlobalConfig.policingEnable = true;
    tarn.policerGlobalConfig.yellowDropEnable = false;
    tarn.policerGlobalConfig.redDropEnable = true;
    tarn.policerGlobalConfig.policerNoMatchMode = ANVL_TARN_POLICER_NOMATCH_MODE_GREEN;
    tarn.agingConfig.enableAutoAging = true;
    tarn.agingConfig.agingPeriodInMs = kAgingPeriodMs;
    tarn.vlanConfig.tarnVlanAwareMode = true;
    tarn.vlanConfig.anvlVlanAwareMode = true;
    tarn.vlanConfig.autoLearnWithVLAN = false;
    tarn.vlanConfig.unknownRegMcastFloodMask = 0;
    tarn.vlanConfig.unknownUnregMcastFloodMask = 0;
    tarn.vlanConfig.unknownVlanMemberListMask = 0;
    cfg->dmaConfig.rxChInitPrms.dmaPriority = 0;
}

// The policer settings, written again once the plan is in.
void setPolicer(AnvlTarn_PolicerGlobalConfig* policer)
{
    policer->policingEnable = true;
    policer->yellowDropEnable = false;
    policer->redDropEnable = true;
    policer->policerNoMatchMode = ANVL_TARN_POLICER_NOMATCH_MODE_GREEN;
}

// A port VLAN with all nine ports as members, flooded and untagged on egress.
AnvlTarn_PortVlanConfig portVlan(uint32_t vlanId)
{
    AnvlTarn_PortVlanConfig v;
    memset(&v, 0, sizeof v);
    v.vlanIdInfo.vlanId = vlanId;
    v.vlanIdInfo.outerVlanFlag = false;
    v.vlanMemberList = ANVL_TARN_PORT_MASK;
    v.unregMcastFloodMask = 0;
    v.regMcastFloodMask = ANVL_TARN_PORT_MASK;
    v.forceUntaggedEgressMask = ANVL_TARN_PORT_MASK;
    v.noLearnMask = 0;
    v.vidIngressCheck = false;
    v.limitIPNxtHdr = false;
    v.disallowIPFragmentation = false;
    return v;
}

}  // namespace

void AnvlAppInterVlan_setOpenPrms(Anvl_Config* cfg)
{
    cfg->vlanConfig.vlanAware = true;
    cfg->hostPortConfig.passPriorityTaggedUnchanged = true;
    cfg->hostPortConfig.vlanCfg = {ANVL_APP_HOST_PORT_PRIORITY, 0, ANVL_APP_HOST_PORT_VLAN};

    AnvlTarn_Config& tarn = cfg->tarnConfig;
    tarn.modeFlags = kTarnEnable;
    tarn.vlanConfig.tarnVlanAwareMode = true;
    tarn.vlanConfig.anvlVlanAwareMode = true;
    tarn.vlanConfig.unknownRegMcastFloodMask = 0;
    tarn.vlanConfig.unknownUnregMcastFloodMask = 0;
    tarn.vlanConfig.unknownVlanMemberListMask = 0;
    tarn.nwSecCfg.hostOuiNoMatchDeny = false;
    tarn.nwSecCfg.enableVid0Mode = true;
    AnvlTarn_IPPktSecurityConfig& ip = tarn.nwSecCfg.ipPktCfg;
    ip.enableDefaultNxtHdrWhitelist = true;
    memset(ip.ipNxtHdrWhitelist, 0, sizeof ip.ipNxtHdrWhitelist);
    ip.ipNxtHdrWhitelist[0] = kIpProtoTcp;
    ip.ipNxtHdrWhitelist[1] = kIpProtoUdp;
    ip.ipNxtHdrWhitelistCount = 2;

    // Lookup-engine port 0 is the host port, port i + 1 is MAC port i.
    for (uint32_t p = 0; p < ANVL_TARN_MAX_PORTS; ++p) {
        AnvlTarn_PortConfig& port = tarn.portCfg[p];
        port.learningCfg.noLearn = false;
        port.vlanCfg.dropUntagged = false;
        port.pvidCfg = portVlan(p == 0 ? ANVL_APP_HOST_PORT_VLAN : ANVL_APP_MAC_PORT_VLAN_BASE + p - 1);
    }
}

void AnvlAppInterVlan_setMacConfig(Anvl_OpenPortLinkInArgs* linkArgs, Anvl_MacPort port)
{
    linkArgs->macConfig.enableLoopback = false;
    linkArgs->macConfig.vlanConfig = {port, 0, ANVL_APP_MAC_PORT_VLAN_BASE + port};
}

void AnvlApp_initLinkArgs(Anvl_OpenPortLinkInArgs* linkArgs, Anvl_MacPort port)
{
    linkArgs->portNum = port;
    Anvl_initMacPortParams(&linkArgs->macConfig);
    AnvlAppBoardUtils_setPhyConfig(gAnvlMainAppObj.anvlType, port, &linkArgs->macConfig, &linkArgs->interface,
                                   &linkArgs->phyConfig);
    if (linkArgs->phyConfig.phyAddr == ANVL_PHY_INVALID_PHYADDR)
        linkArgs->linkConfig = {ANVL_SPEED_1GBIT, ANVL_DUPLEX_FULL};
    else
        linkArgs->linkConfig = {ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO};
    AnvlAppInterVlan_setMacConfig(linkArgs, port);
}

int32_t AnvlApp_init(Anvl_Type anvlType)
{
    // A switch with fewer MAC ports than the port list is refused before anything is opened:
    // its packet DMA shares the hardware with the other type's.
    if (Anvl_getMacPortMax(anvlType) < ANVL_APP_NUM_MAC_PORTS)
        return ANVL_EINVALIDPARAMS;
    Anvl_Config cfg;
    memset(&cfg, 0, sizeof cfg);
    Anvl_initParams(&cfg);
    cfg.vlanConfig.vlanAware = true;
    cfg.hostPortConfig.removeCrc = true;
    cfg.hostPortConfig.padShortPacket = true;
    cfg.hostPortConfig.passCrcErrors = true;
    cfg.hostPortConfig.enableCsumOffload = true;
    AnvlAppUtils_initResourceConfig(anvlType, AnvlAppSoc_getCoreId(), &cfg.resourceConfig);
    setTarnBase(&cfg);
    AnvlAppInterVlan_setOpenPrms(&cfg);
    setPolicer(&cfg.tarnConfig.policerGlobalConfig);

    // Set up once per type and then shared, so a second first user gets the same instance.
    const Fenn_DrvHandle hFennDrv = AnvlAppUtils_fennOpen(anvlType, nullptr);
    cfg.dmaConfig.hFennDrv = hFennDrv;
    gAnvlMainAppObj.hFennDrv = hFennDrv;

    AnvlMcm_InitConfig mcmCfg;
    memset(&mcmCfg, 0, sizeof mcmCfg);
    mcmCfg.anvlType = anvlType;
    mcmCfg.pAnvlCfg = &cfg;
    mcmCfg.setPortLinkCfg = AnvlApp_initLinkArgs;
    memcpy(mcmCfg.macPortList, gAnvlMainAppMacPorts, sizeof gAnvlMainAppMacPorts);
    mcmCfg.numMacPorts = ANVL_APP_NUM_MAC_PORTS;
    mcmCfg.periodicTaskPeriod = ANVL_APP_TICK_PERIOD;
    // A type the configuration cannot serve is refused here; its first user reports it.
    return AnvlMcm_init(&mcmCfg);
}
