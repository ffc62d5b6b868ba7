// The switch driver's instance and its one public command entry. Every command from outside
// the driver enters through Anvl_ioctl, which refuses private ids, asks the resource manager
// whether the calling core may issue the command, keeps the commands whose records carry an
// address the driver follows to the firmware's own core, takes the instance mutex and
// dispatches by module id through a table of module rows (kAnvlModules in Anvl.cpp: a module
// joins with one row); a client core's lookup-engine steering reaches only its own receive
// flows. Inside the driver, modules call each other's command functions directly.
//
// The calling core is the one the caller (the transport, for a remote core) verified; the
// entry never takes it from a command record. Task context only: the entry blocks on the mutex.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/AnvlTypes.h"

// Command identifier: bits 0..15 the command, 16..23 the module, 24 the private flag.
inline constexpr uint32_t ANVL_IOCTL_TYPE_PUBLIC = 0;
inline constexpr uint32_t ANVL_IOCTL_TYPE_PRIVATE = 0x1000000u;
inline constexpr uint32_t ANVL_IOCTL_NONPUBLIC_MASK = 0xFF000000u;

typedef enum Anvl_IoctlMajor {
    ANVL_IOCTL_ANVL_MAJOR = 1,
    ANVL_IOCTL_TARN_MAJOR = 2,
    ANVL_IOCTL_ORLO_MAJOR = 3,
    ANVL_IOCTL_HOSTPORT_MAJOR = 5,
    ANVL_IOCTL_MACPORT_MAJOR = 6,
    ANVL_IOCTL_MDIO_MAJOR = 7,
    ANVL_IOCTL_SGMII_MAJOR = 8,
    ANVL_IOCTL_STATS_MAJOR = 9,
    ANVL_IOCTL_SS_MAJOR = 10,
    ANVL_IOCTL_PHY_MAJOR = 11,
    ANVL_IOCTL_RM_MAJOR = 12,
} Anvl_IoctlMajor;

inline constexpr uint32_t ANVL_IOCTL_BASE(uint32_t major) { return major << 16; }
inline constexpr uint32_t ANVL_IOCTL_ANVL_BASE = ANVL_IOCTL_BASE(ANVL_IOCTL_ANVL_MAJOR);
inline constexpr uint32_t ANVL_IOCTL_TARN_BASE = ANVL_IOCTL_BASE(ANVL_IOCTL_TARN_MAJOR);
inline constexpr uint32_t ANVL_IOCTL_ORLO_BASE = ANVL_IOCTL_BASE(ANVL_IOCTL_ORLO_MAJOR);
inline constexpr uint32_t ANVL_IOCTL_HOSTPORT_BASE = ANVL_IOCTL_BASE(ANVL_IOCTL_HOSTPORT_MAJOR);
inline constexpr uint32_t ANVL_IOCTL_MACPORT_BASE = ANVL_IOCTL_BASE(ANVL_IOCTL_MACPORT_MAJOR);
inline constexpr uint32_t ANVL_IOCTL_MDIO_BASE = ANVL_IOCTL_BASE(ANVL_IOCTL_MDIO_MAJOR);
inline constexpr uint32_t ANVL_IOCTL_SGMII_BASE = ANVL_IOCTL_BASE(ANVL_IOCTL_SGMII_MAJOR);
inline constexpr uint32_t ANVL_IOCTL_STATS_BASE = ANVL_IOCTL_BASE(ANVL_IOCTL_STATS_MAJOR);
inline constexpr uint32_t ANVL_IOCTL_SS_BASE = ANVL_IOCTL_BASE(ANVL_IOCTL_SS_MAJOR);
inline constexpr uint32_t ANVL_IOCTL_PHY_BASE = ANVL_IOCTL_BASE(ANVL_IOCTL_PHY_MAJOR);
inline constexpr uint32_t ANVL_IOCTL_RM_BASE = ANVL_IOCTL_BASE(ANVL_IOCTL_RM_MAJOR);

inline constexpr uint32_t ANVL_IOCTL_MAJOR(uint32_t cmd) { return (cmd >> 16) & 0xFFu; }

inline constexpr uint32_t ANVL_DRV_MAGIC = 0x213D090Fu;
inline constexpr uint32_t ANVL_NO_MAGIC = 0;
inline constexpr uint32_t ANVL_MAX_MACPORTS = 8;
inline constexpr uint32_t ANVL_NUM_TX_PRIORITIES = 8;   // transmit priorities, each with its MTU
inline constexpr uint32_t ANVL_RSVD_FLOW_REFUSED = 0xABCDABCDu;

// The argument block of every command. The receiving module compares both sizes with its
// command's record sizes exactly.
typedef struct Anvl_IoctlPrms {
    const void* inArgs;
    uint32_t inArgsSize;
    void* outArgs;
    uint32_t outArgsSize;
} Anvl_IoctlPrms;

// Handles of the driver's modules; each module defines its own object.
typedef struct AnvlDma_DrvObj* AnvlDma_Handle;
typedef struct AnvlDma_RxFlowObj* AnvlDma_RxFlowHandle;
typedef struct AnvlHostPort_Obj* AnvlHostPort_Handle;
typedef struct AnvlMacPort_Obj* AnvlMacPort_Handle;
typedef struct AnvlPhy_Obj* AnvlPhy_Handle;
typedef struct AnvlTarn_Obj* AnvlTarn_Handle;
typedef struct AnvlOrlo_Obj* AnvlOrlo_Handle;
typedef struct AnvlMdio_Obj* AnvlMdio_Handle;
typedef struct AnvlStats_Obj* AnvlStats_Handle;
typedef struct AnvlRm_Obj* AnvlRm_Handle;

typedef struct Anvl_PortLinkState {
    uint32_t phyAddr;   // 0xFFFFFFFF: no PHY
    bool isOpen;
    bool isLinkUp;
    bool isPollEnabled;
    bool isTickEnabled;
} Anvl_PortLinkState;

// What changed at one MDIO address, handed to the application's MDIO link callback.
typedef struct Anvl_MdioLinkStateChangeInfo {
    uint32_t phyAddr;
    bool aliveChanged;
    bool isAlive;
    bool linkChanged;
    bool isLinked;
} Anvl_MdioLinkStateChangeInfo;

typedef void (*Anvl_MdioLinkStateChangeCb)(const Anvl_MdioLinkStateChangeInfo* info, void* arg);
typedef void (*Anvl_PortLinkStatusChangeCb)(uint32_t macPort, bool linkUp, void* arg);

typedef struct Anvl_MdioLinkIntCtx {
    uint32_t aliveMask;
    uint32_t linkedMask;
    uint32_t pollEnableMask;
    Anvl_MdioLinkStateChangeCb linkStateChangeCb;
    void* linkStateChangeCbArg;
} Anvl_MdioLinkIntCtx;

typedef struct Anvl_Obj {
    uint32_t magic;
    Anvl_Type anvlType;
    uint32_t selfCoreId;
    void* lock;
    AnvlDma_Handle dma;
    AnvlHostPort_Handle hostPort;
    AnvlMacPort_Handle macPort[ANVL_MAX_MACPORTS];
    AnvlPhy_Handle phy[ANVL_MAX_MACPORTS];
    AnvlTarn_Handle tarn;
    AnvlOrlo_Handle orlo;
    AnvlMdio_Handle mdio;
    AnvlStats_Handle stats;
    AnvlRm_Handle hRm;
    AnvlDma_RxFlowHandle hRxRsvdFlow;
    uint32_t rsvdFlowId;
    void* anvlSsRegs;
    void* anvlRegs;
    Anvl_PortLinkState portLinkState[ANVL_MAX_MACPORTS];
    void* hStatsIntr;
    void* hMdioIntr;
    void* hOrloIntr;
    Anvl_MdioLinkIntCtx mdioLinkIntCtx;
    Anvl_PortLinkStatusChangeCb portLinkStatusChangeCb;
    void* portLinkStatusChangeCbArg;
    uint32_t maxPerPrioMtu;
} Anvl_Obj;

typedef Anvl_Obj* Anvl_Handle;

// One row of the dispatch table: the module id and the function that runs its public
// commands on this instance. Called under the instance mutex, after the permission check.
typedef int32_t (*Anvl_ModuleIoctlFxn)(Anvl_Obj* hAnvl, uint32_t coreId, uint32_t cmd, const Anvl_IoctlPrms* prms);
typedef struct Anvl_IoctlModule {
    uint32_t major;
    Anvl_ModuleIoctlFxn ioctl;
} Anvl_IoctlModule;

// The instance of a switch type; nullptr for an unknown type.
Anvl_Handle Anvl_getObj(Anvl_Type anvlType);

// Clears the instance, installs the OS hooks (the defaults when `osalPrms` is nullptr) and the
// print/trace utilities, and creates the instance mutex. Task context.
struct AnvlOsal_Prms;
struct AnvlUtils_Prms;
void Anvl_init(Anvl_Type anvlType, const struct AnvlOsal_Prms* osalPrms, const struct AnvlUtils_Prms* utilsPrms);
void Anvl_deinit(Anvl_Type anvlType);

// The public command entry. -3 for a private id, an unknown module, a command of a module
// that is not open or a closed instance; -13 when the calling core is not permitted: by the
// permission table, for a command whose record carries an address the driver follows by not
// being the firmware's own core, and for a lookup-engine command that steers received frames
// to, or takes them from, a receive flow of another core.
// Task context only; blocks on the instance mutex.
int32_t Anvl_ioctl(Anvl_Handle hAnvl, uint32_t coreId, uint32_t cmd, const Anvl_IoctlPrms* prms);

// True when a command's argument block carries exactly the records it takes: an input record
// of inSize bytes and an output record of outSize bytes, a size of 0 meaning none is read.
bool Anvl_ioctlArgsMatch(const Anvl_IoctlPrms* prms, uint32_t inSize, uint32_t outSize);

// A command's records, typed, once their sizes are checked.
template <class T>
const T& Anvl_inArgs(const Anvl_IoctlPrms* prms)
{
    return *static_cast<const T*>(prms->inArgs);
}
template <class T>
T& Anvl_outArgs(const Anvl_IoctlPrms* prms)
{
    return *static_cast<T*>(prms->outArgs);
}

// One command of a module's command set: its id, exact record sizes (0: none), the message a
// size mismatch traces with the module's operation name (none: the records are not looked
// at) and the function that carries it out on the module's object, given checked records.
template <class Obj>
struct Anvl_CommandRow {
    uint32_t id;
    uint32_t inSize;
    uint32_t outSize;
    const char* invalidMessage;
    int32_t (*fxn)(Obj* obj, const Anvl_IoctlPrms* prms);
};

// The row of command `cmd`, or nullptr.
template <class Obj, unsigned N>
const Anvl_CommandRow<Obj>* Anvl_findCommand(const Anvl_CommandRow<Obj> (&rows)[N], uint32_t cmd)
{
    for (const Anvl_CommandRow<Obj>& row : rows)
        if (row.id == cmd)
            return &row;
    return nullptr;
}

// The MAC port a MAC-port or PHY command names (the first byte of its input record): 0, or
// -3 when there is no input record or the port is at or above the switch's MAC-port count.
int32_t Anvl_getCommandPort(const Anvl_Obj* hAnvl, const Anvl_IoctlPrms* prms, uint32_t* port);

uint32_t Anvl_getMacPortMax(Anvl_Type anvlType);
