// The JSON configuration server's tasks, dispatch and key scanning (AnvlCfgServer.h).
//
// This file holds jsmn's implementation: the header is included once without JSMN_HEADER.
#include <jsmn.h>

#include "apps/app_vornet_server/jsonserver/AnvlCfgServer.h"
#include "apps/app_vornet_server/jsonserver/AnvlNetworkUtils.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "drv/anvl/src/AnvlServices.h"
#include "ossa/netctrl/netctrl.h"
#include "qel/runtime/Error.h"
#include "utils/board/AnvlAppSoc.h"

AnvlCfgServer_AppObj gAnvlCfgServerObj;
AnvlCfgServer_CmdFxn anvlCfgServer_fxn_table[ANVL_CFGSERVER_NUM_CMDS];
jsmntok_t token[ANVL_CFGSERVER_NUM_TOKENS];

namespace {

uint8_t gNwRecvBuff[ANVL_CFGSERVER_FRAME_BYTES];
uint8_t gNwSendBuff[ANVL_CFGSERVER_FRAME_BYTES];
AnvlNetworkUtils_SockObj netRxSockObj;
alignas(8) uint8_t gAnvlNetworkTskStackMain[ANVL_CFGSERVER_TASK_STACK];
alignas(8) uint8_t gAnvlDispatcherTskStackMain[ANVL_CFGSERVER_TASK_STACK];

struct TableSlot {
    uint32_t cmd;
    AnvlCfgServer_CmdFxn fxn;
};
// Slots 9 and 10 are the address hook's.
constexpr TableSlot kCommands[] = {
    {1, AnvlCfgServer_getVersion},          {2, AnvlCfgServer_getBcastMcastLimits},
    {3, AnvlCfgServer_lookupUnicast},       {4, AnvlCfgServer_getHostPortStats},
    {5, AnvlCfgServer_getMacPortStats},     {6, AnvlCfgServer_addVlanEntry},
    {7, AnvlCfgServer_getCpuLoad},          {8, AnvlCfgServer_enabledisableMcast},
    {11, AnvlCfgServer_addIpNxtHdrFilter},  {12, AnvlCfgServer_enableRateLimiting},
};

// The text of token `tok` into `field` (room for maxChars and the terminator); false when the
// token is not a value or its text does not fit.
bool copyTokenText(const uint8_t* frame, const jsmntok_t& tok, char* field, uint32_t maxChars)
{
    if ((tok.type != JSMN_STRING && tok.type != JSMN_PRIMITIVE) || tok.start < 0 || tok.end < tok.start ||
        static_cast<uint32_t>(tok.end) > ANVL_CFGSERVER_FRAME_BYTES)
        return false;
    const uint32_t len = static_cast<uint32_t>(tok.end - tok.start);
    if (len > maxChars)
        return false;
    memcpy(field, frame + tok.start, len);
    field[len] = '\0';
    return true;
}

// A decimal integer in [min, max], as a JSON number or a string holding one: an optional sign,
// then digits to the end of the text. Anything else ("true", "null", "abc", "1.5", "" or a leading
// blank) is refused rather than read as 0, which would make "isEnable":true a removal.
bool readInteger(const char* text, int64_t min, int64_t max, int64_t* value)
{
    const char* digits = text + (text[0] == '-' || text[0] == '+' ? 1 : 0);
    if (*digits < '0' || *digits > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    *value = v;
    return true;
}

// The command number of the request, or -1 when it names none that fits the table.
int32_t commandNumber(const uint8_t* frame, int r)
{
    for (int i = 0; i < r; i++) {
        if (jsoneq(reinterpret_cast<const char*>(frame), &token[i], "cmd") != 0)
            continue;
        char field[ANVL_CFGSERVER_CMD_CHARS + 1] = {};
        int64_t cmd = -1;
        if (i + 1 >= r || !copyTokenText(frame, token[i + 1], field, ANVL_CFGSERVER_CMD_CHARS) ||
            !readInteger(field, 0, ANVL_CFGSERVER_NUM_CMDS - 1, &cmd))
            return -1;
        return static_cast<int32_t>(cmd);
    }
    return -1;
}

bool convertNumber(const char* text, int64_t min, int64_t max, uint32_t* out)
{
    int64_t v = 0;
    if (!readInteger(text, min, max, &v))
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

const char* convertKey(const AnvlCfgServer_Key& key, const char* text)
{
    switch (key.kind) {
    case ANVL_CFGSERVER_KEY_NUMBER:
        return convertNumber(text, key.min, key.max, static_cast<uint32_t*>(key.dest)) ? nullptr
                                                                                         : ANVL_CFGSERVER_ERR_BAD_VALUE;
    case ANVL_CFGSERVER_KEY_MAC:
        return AnvlAppUtils_macAddrAtoI(text, static_cast<uint8_t*>(key.dest)) == 0 ? nullptr
                                                                                     : ANVL_CFGSERVER_ERR_BAD_ADDRESS;
    case ANVL_CFGSERVER_KEY_IPV4:
        return AnvlAppUtils_ipAddrAtoI(text, static_cast<uint8_t*>(key.dest)) == 0 ? nullptr
                                                                                    : ANVL_CFGSERVER_ERR_BAD_ADDRESS;
    }
    return ANVL_CFGSERVER_ERR_BAD_VALUE;
}

// Opens the listener: at start, and again after the stack closed it by restarting. While the
// stack is down, or the listener cannot be opened, the task waits a pause and tries again.
void openListener()
{
    while (NC_NetHalted() || AnvlNetworkUtils_createSocket(&netRxSockObj) != 0)
        zel_korvo_knl_Task_sleep__E(ANVL_CFGSERVER_REOPEN_TICKS);
}

void networkTask(qel_UArg, qel_UArg)
{
    netRxSockObj.port = ANVL_CFGSERVER_PORT;
    for (;;) {
        if (netRxSockObj.state == ANVL_NETWORK_STATE_CLOSED)
            openListener();
        if (AnvlNetworkUtils_readPayload(&netRxSockObj, gNwRecvBuff, sizeof gNwRecvBuff) != 0) {
            zel_korvo_knl_Task_sleep__E(ANVL_CFGSERVER_RETRY_TICKS);
            continue;
        }
        AnvlDispatcher_MailboxObj msg = {gNwRecvBuff, gNwSendBuff};
        (void)zel_korvo_knl_Mailbox_post__E(gAnvlCfgServerObj.hMboxIn, &msg, zel_korvo_knl_Semaphore_WAIT_FOREVER);
        (void)zel_korvo_knl_Mailbox_pend__E(gAnvlCfgServerObj.hMboxOut, &msg, zel_korvo_knl_Semaphore_WAIT_FOREVER);
        (void)AnvlNetworkUtils_writePayload(&netRxSockObj, gNwSendBuff, sizeof gNwSendBuff);
    }
}

void dispatcherTask(qel_UArg, qel_UArg)
{
    for (;;) {
        AnvlDispatcher_MailboxObj msg = {};
        (void)zel_korvo_knl_Mailbox_pend__E(gAnvlCfgServerObj.hMboxIn, &msg, zel_korvo_knl_Semaphore_WAIT_FOREVER);
        AnvlCfgServer_dispatch(msg.recv, msg.send);
        (void)zel_korvo_knl_Mailbox_post__E(gAnvlCfgServerObj.hMboxOut, &msg, zel_korvo_knl_Semaphore_WAIT_FOREVER);
    }
}

zel_korvo_knl_Mailbox_Handle createMailbox(const char* name)
{
    zel_korvo_knl_Mailbox_Params p;
    zel_korvo_knl_Mailbox_Params__init__S(&p);
    p.instance->name = name;
    return zel_korvo_knl_Mailbox_create(sizeof(AnvlDispatcher_MailboxObj), ANVL_CFGSERVER_MBOX_MSGS, &p,
                                        &qel_runtime_Error_IgnoreBlock);
}

zel_korvo_knl_Task_Handle createTask(zel_korvo_knl_Task_FuncPtr fxn, const char* name, uint8_t* stack)
{
    zel_korvo_knl_Task_Params p;
    zel_korvo_knl_Task_Params__init__S(&p);
    p.instance->name = name;
    p.priority = ANVL_CFGSERVER_TASK_PRI;
    p.stack = stack;
    p.stackSize = ANVL_CFGSERVER_TASK_STACK;
    return zel_korvo_knl_Task_create(fxn, &p, &qel_runtime_Error_IgnoreBlock);
}

}  // namespace

int32_t AnvlCfgServer_init(int anvlType)
{
    AnvlCfgServer_AppObj& o = gAnvlCfgServerObj;
    o.anvlType = static_cast<Anvl_Type>(anvlType);
    o.hAnvl = Anvl_getHandle(o.anvlType);
    o.coreId = AnvlAppSoc_getCoreId();
    if (o.hAnvl == nullptr)
        return -1;
    o.hMboxIn = createMailbox("Dispatch Request MailBox");
    if (o.hMboxIn == nullptr)
        return -1;
    o.hMboxOut = createMailbox("Dispatch Response MailBox");
    if (o.hMboxOut == nullptr)
        return -1;
    for (const TableSlot& s : kCommands)
        anvlCfgServer_fxn_table[s.cmd] = s.fxn;
    o.taskNetwork = createTask(networkTask, "Network Task", gAnvlNetworkTskStackMain);
    if (o.taskNetwork == nullptr)
        return -1;
    o.taskDispatcher = createTask(dispatcherTask, "Dispatcher Task", gAnvlDispatcherTskStackMain);
    return o.taskDispatcher == nullptr ? -1 : 0;
}

int AnvlCfgServer_tokenize(const uint8_t* frame)
{
    jsmn_init(&gAnvlCfgServerObj.parser);
    // jsmn stops at the first NUL; a frame without one is read to its last byte.
    return jsmn_parse(&gAnvlCfgServerObj.parser, reinterpret_cast<const char*>(frame), ANVL_CFGSERVER_FRAME_BYTES,
                      token, ANVL_CFGSERVER_NUM_TOKENS);
}

int jsoneq(const char* json, const jsmntok_t* tok, const char* key)
{
    const size_t len = strlen(key);
    if (tok->type == JSMN_STRING && tok->start >= 0 && tok->end >= tok->start &&
        static_cast<size_t>(tok->end - tok->start) == len && strncmp(json + tok->start, key, len) == 0)
        return 0;
    return -1;
}

void AnvlCfgServer_dispatch(uint8_t* request, uint8_t* reply)
{
    memset(reply, 0, ANVL_CFGSERVER_FRAME_BYTES);
    const int r = AnvlCfgServer_tokenize(request);
    const int32_t cmd = r > 0 ? commandNumber(request, r) : -1;
    AnvlCfgServer_CmdFxn fxn = cmd >= 0 ? anvlCfgServer_fxn_table[cmd] : nullptr;
    if (fxn == nullptr)
        return AnvlCfgServer_replyError(reply, ANVL_CFGSERVER_ERR_NO_CMD);
    if (cmd != ANVL_CFGSERVER_CMD_SW_INTERVLAN && cmd != ANVL_CFGSERVER_CMD_HW_INTERVLAN)
        return fxn(request, reply);
    AnvlCfgServer_InterVlanConfig cfg;
    if (const char* err = AnvlCfgServer_parseInterVlanRoutingCfg(request, &cfg))
        return AnvlCfgServer_replyError(reply, err);
    fxn(reinterpret_cast<uint8_t*>(&cfg), reply);
}

const char* AnvlCfgServer_scanKeys(const uint8_t* request, const AnvlCfgServer_Key* keys, uint32_t numKeys)
{
    const int r = AnvlCfgServer_tokenize(request);
    if (r < 1)
        return ANVL_CFGSERVER_ERR_BAD_VALUE;
    uint32_t found = 0;   // one bit per key (a command has at most eight)
    for (int i = 1; i < r; i++) {
        for (uint32_t k = 0; k < numKeys; k++) {
            if (jsoneq(reinterpret_cast<const char*>(request), &token[i], keys[k].name) != 0)
                continue;
            char field[ANVL_CFGSERVER_VALUE_CHARS + 1] = {};
            if (i + 1 >= r || !copyTokenText(request, token[i + 1], field, ANVL_CFGSERVER_VALUE_CHARS))
                return ANVL_CFGSERVER_ERR_BAD_VALUE;
            if (const char* err = convertKey(keys[k], field))
                return err;
            found |= 1u << k;
            i++;   // past the value: a value equal to a key name is not a key
            break;
        }
    }
    for (uint32_t k = 0; k < numKeys; k++)
        if (keys[k].mandatory && (found & (1u << k)) == 0)
            return ANVL_CFGSERVER_ERR_MISSING_KEY;
    return nullptr;
}

const char* AnvlCfgServer_parseInterVlanRoutingCfg(const uint8_t* request, AnvlCfgServer_InterVlanConfig* cfg)
{
    if (request == nullptr || cfg == nullptr)
        return ANVL_CFGSERVER_ERR_BAD_VALUE;
    memset(cfg, 0, sizeof *cfg);
    const AnvlCfgServer_Key keys[] = {
        {"src_mac_addr", ANVL_CFGSERVER_KEY_MAC, 0, 0, true, cfg->srcMacAddr},
        {"src_IpAddr", ANVL_CFGSERVER_KEY_IPV4, 0, 0, true, cfg->srcIpv4Addr},
        {"ing_vlanId", ANVL_CFGSERVER_KEY_NUMBER, 0, ANVL_CFGSERVER_MAX_VLAN_ID, true, &cfg->ingVlanId},
        {"ing_portNum", ANVL_CFGSERVER_KEY_NUMBER, 0, ANVL_CFGSERVER_MAX_MAC_PORT, true, &cfg->ingPortNum},
        {"dst_mac_addr", ANVL_CFGSERVER_KEY_MAC, 0, 0, true, cfg->dstMacAddr},
        {"dst_IpAddr", ANVL_CFGSERVER_KEY_IPV4, 0, 0, true, cfg->dstIpv4Addr},
        {"egr_vlanId", ANVL_CFGSERVER_KEY_NUMBER, 0, ANVL_CFGSERVER_MAX_VLAN_ID, true, &cfg->egrVlanId},
        {"egr_portNum", ANVL_CFGSERVER_KEY_NUMBER, 0, ANVL_CFGSERVER_MAX_MAC_PORT, true, &cfg->egrPortNum},
    };
    return AnvlCfgServer_scanKeys(request, keys, sizeof keys / sizeof keys[0]);
}

void AnvlCfgServer_reply(uint8_t* reply, const char* format, ...)
{
    memset(reply, 0, ANVL_CFGSERVER_FRAME_BYTES);
    va_list ap;
    va_start(ap, format);
    (void)vsnprintf(reinterpret_cast<char*>(reply), ANVL_CFGSERVER_FRAME_BYTES, format, ap);
    va_end(ap);
}

void AnvlCfgServer_replyError(uint8_t* reply, const char* text)
{
    AnvlCfgServer_reply(reply, "{\"Error\":\"%s\"}", text);
}

void AnvlCfgServer_replyStatus(uint8_t* reply, int32_t status)
{
    if (status == 0)
        AnvlCfgServer_reply(reply, "{\"status\":0}");
    else
        AnvlCfgServer_reply(reply, "{\"Error\":%d}", static_cast<int>(status));
}
