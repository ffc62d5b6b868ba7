// The JSON configuration server: requests of exactly 1024 bytes over TCP port 5555, each a JSON
// object naming a command by its "cmd" member, answered with one 1024-byte frame. A network task
// reads and writes the frames; a dispatcher task tokenizes each request (jsmn), looks the command
// up in a 20-slot table and runs its handler. The two hand each request over through a pair of
// kernel mailboxes, so exactly one request is in flight and the frames, the token array and the
// parser are never used by two tasks at once.
//
// Nothing from the network is trusted: every token index is checked against the token count,
// every value against its field's range, records start zeroed and mandatory keys must be there.
// A request that fails any check gets an error reply and the server goes on serving. The reply
// frame is cleared before every handler runs, so no reply ever repeats the previous one.
//
// AnvlCfgServer_init runs once, in task context (the address hook's first call); the handlers
// run on the dispatcher task and issue switch commands with the firmware's own core id.
#pragma once

#include <stdint.h>

#define JSMN_HEADER
#include <jsmn.h>
#undef JSMN_HEADER

#include "drv/anvl/src/Anvl.h"
#include "korvo/knl/Mailbox.h"
#include "korvo/knl/Semaphore.h"
#include "korvo/knl/Task.h"

inline constexpr uint32_t ANVL_CFGSERVER_PORT = 5555;
inline constexpr uint32_t ANVL_CFGSERVER_FRAME_BYTES = 1024;
inline constexpr uint32_t ANVL_CFGSERVER_NUM_TOKENS = 1000;
inline constexpr uint32_t ANVL_CFGSERVER_NUM_CMDS = 20;
inline constexpr uint32_t ANVL_CFGSERVER_CMD_CHARS = 4;      // of the "cmd" value
inline constexpr uint32_t ANVL_CFGSERVER_VALUE_CHARS = 99;   // of any other value
inline constexpr uint32_t ANVL_CFGSERVER_TASK_PRI = 7;
inline constexpr uint32_t ANVL_CFGSERVER_TASK_STACK = 16384;
inline constexpr uint32_t ANVL_CFGSERVER_MBOX_MSGS = 10;
inline constexpr uint32_t ANVL_CFGSERVER_RETRY_TICKS = 10;    // after a failed read
inline constexpr uint32_t ANVL_CFGSERVER_REOPEN_TICKS = 100;  // between tries to open the listener
// How long a connected client has to send a whole request frame (from its connection, or from
// the reply before) before it is dropped, so that one that sends nothing, part of a frame, or its
// frame a byte at a time, does not hold the server from the clients waiting behind it.
inline constexpr uint32_t ANVL_CFGSERVER_RECV_TIMEOUT_SECONDS = 3;
inline constexpr uint32_t ANVL_CFGSERVER_CMD_SW_INTERVLAN = 9;
inline constexpr uint32_t ANVL_CFGSERVER_CMD_HW_INTERVLAN = 10;
// The highest VLAN id and lookup-engine port mask (host port 0, MAC ports 1..8) a request may name.
inline constexpr uint32_t ANVL_CFGSERVER_MAX_VLAN_ID = 4095;
inline constexpr uint32_t ANVL_CFGSERVER_PORT_MASK = 0x1FF;
inline constexpr uint32_t ANVL_CFGSERVER_MAX_MAC_PORT = 7;

typedef struct AnvlCfgServer_AppObj {
    Anvl_Handle hAnvl;
    Anvl_Type anvlType;
    uint32_t coreId;
    zel_korvo_knl_Mailbox_Handle hMboxIn;    // "Dispatch Request MailBox"
    zel_korvo_knl_Mailbox_Handle hMboxOut;   // "Dispatch Response MailBox"
    zel_korvo_knl_Task_Handle taskNetwork;
    zel_korvo_knl_Task_Handle taskDispatcher;
    zel_korvo_knl_Task_Handle taskUart;      // reserved for a serial transport; never created
    jsmn_parser parser;
} AnvlCfgServer_AppObj;

// The parsed inter-VLAN routing request of commands 9 and 10. Ports are MAC ports 0..7.
typedef struct AnvlCfgServer_InterVlanConfig {
    uint8_t srcMacAddr[6];
    uint8_t srcIpv4Addr[4];
    uint32_t ingVlanId;
    uint32_t ingPortNum;
    uint8_t dstMacAddr[6];
    uint8_t dstIpv4Addr[4];
    uint32_t egrVlanId;
    uint32_t egrPortNum;
} AnvlCfgServer_InterVlanConfig;

typedef struct AnvlDispatcher_MailboxObj {
    uint8_t* recv;
    uint8_t* send;
} AnvlDispatcher_MailboxObj;
static_assert(sizeof(AnvlDispatcher_MailboxObj) == 8);

// A command handler: the request frame (slots 9 and 10: the parsed AnvlCfgServer_InterVlanConfig)
// and the reply frame, which the dispatcher has cleared. Every handler writes a reply.
typedef void (*AnvlCfgServer_CmdFxn)(uint8_t* request, uint8_t* reply);

extern "C" {
extern AnvlCfgServer_AppObj gAnvlCfgServerObj;
extern AnvlCfgServer_CmdFxn anvlCfgServer_fxn_table[ANVL_CFGSERVER_NUM_CMDS];
extern jsmntok_t token[ANVL_CFGSERVER_NUM_TOKENS];
}

// 0 when both tasks run; -1 when the switch is not open or a mailbox or task cannot be created.
int32_t AnvlCfgServer_init(int anvlType);
// One request: tokenize, find the command, run it (or the "No cmd" reply). Dispatcher task.
void AnvlCfgServer_dispatch(uint8_t* request, uint8_t* reply);
// The request's record of commands 9 and 10: zeroed, then every key filled. 0, or the error text
// the client is to get (a key missing, a value out of range, a malformed address).
const char* AnvlCfgServer_parseInterVlanRoutingCfg(const uint8_t* request, AnvlCfgServer_InterVlanConfig* cfg);

// Tokenizes the frame into `token` with the server's parser: the token count, or a jsmn error.
int AnvlCfgServer_tokenize(const uint8_t* frame);
// 0 when token `tok` is a JSON string equal to `key`, else -1.
int jsoneq(const char* json, const jsmntok_t* tok, const char* key);

// Replies: the text at the start of the frame, zero bytes after it; a text that does not fit
// is cut at the frame's end with its terminator kept.
void AnvlCfgServer_reply(uint8_t* reply, const char* format, ...) __attribute__((format(printf, 2, 3)));
// {"val":[c0,...,c127]}; counters that do not fit are left out and the reply ends
// ],"cut":true} instead.
struct AnvlStats_PortStats;
void AnvlCfgServer_replyStats(uint8_t* reply, const AnvlStats_PortStats& stats);
// {"Error":"<text>"}, and {"status":0} or {"Error":<status>}.
void AnvlCfgServer_replyError(uint8_t* reply, const char* text);
void AnvlCfgServer_replyStatus(uint8_t* reply, int32_t status);

// The reply texts of refused requests.
inline constexpr const char* ANVL_CFGSERVER_ERR_NO_CMD = "No cmd";
inline constexpr const char* ANVL_CFGSERVER_ERR_MISSING_KEY = "Missing key";
inline constexpr const char* ANVL_CFGSERVER_ERR_BAD_VALUE = "Bad value";
inline constexpr const char* ANVL_CFGSERVER_ERR_BAD_ADDRESS = "Bad address";
inline constexpr const char* ANVL_CFGSERVER_ERR_NO_SWITCH = "No switch";

// Keys of a command: each key, how its value converts, its range and whether it must be there.
typedef enum AnvlCfgServer_KeyKind {
    ANVL_CFGSERVER_KEY_NUMBER = 0,   // a whole decimal integer, into a uint32_t (signed values stored as such)
    ANVL_CFGSERVER_KEY_MAC = 1,      // six bytes
    ANVL_CFGSERVER_KEY_IPV4 = 2,     // four bytes, first octet first
} AnvlCfgServer_KeyKind;
typedef struct AnvlCfgServer_Key {
    const char* name;
    AnvlCfgServer_KeyKind kind;
    int64_t min;
    int64_t max;
    bool mandatory;
    void* dest;
} AnvlCfgServer_Key;
// Tokenizes the request and fills the keys' destinations (left as the caller set them when the
// key is absent). 0, or the error text for the client.
const char* AnvlCfgServer_scanKeys(const uint8_t* request, const AnvlCfgServer_Key* keys, uint32_t numKeys);

// Address texts: 0 or -1.
int8_t AnvlAppUtils_hex2Num(char c);
int32_t AnvlAppUtils_macAddrAtoI(const char* text, uint8_t* macAddr);
int32_t AnvlAppUtils_ipAddrAtoI(const char* text, uint8_t* ipAddr);

// The handlers of the table (commands 1..8, 11, 12).
void AnvlCfgServer_getVersion(uint8_t* request, uint8_t* reply);
void AnvlCfgServer_getBcastMcastLimits(uint8_t* request, uint8_t* reply);
void AnvlCfgServer_lookupUnicast(uint8_t* request, uint8_t* reply);
void AnvlCfgServer_getHostPortStats(uint8_t* request, uint8_t* reply);
void AnvlCfgServer_getMacPortStats(uint8_t* request, uint8_t* reply);
void AnvlCfgServer_addVlanEntry(uint8_t* request, uint8_t* reply);
void AnvlCfgServer_getCpuLoad(uint8_t* request, uint8_t* reply);
void AnvlCfgServer_enabledisableMcast(uint8_t* request, uint8_t* reply);
void AnvlCfgServer_addIpNxtHdrFilter(uint8_t* request, uint8_t* reply);
void AnvlCfgServer_enableRateLimiting(uint8_t* request, uint8_t* reply);
