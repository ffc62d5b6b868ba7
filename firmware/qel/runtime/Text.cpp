// Printers of module names, sites and object labels, over the text table.
//
// Names are assembled fragment by fragment into the output, never copied into a buffer of
// their own. Everything is bounded: by the caller's length, by the seven-entry fragment
// stack, and by the table's own sizes (an id the table does not know prints its number).
#include "qel/runtime/Text.h"

#include <cstdarg>
#include <cstring>

#include "qel/runtime/System.h"

qel_runtime_Registry_Module_State qel_runtime_Registry_Module__state__V = {nullptr, 0x7FFF};

static constexpr qel_Int kUnbounded = 0x7FFF;

static bool is_node(qel_runtime_Types_RopeId rope)
{
    return (rope & 0x8000) != 0;
}

qel_CString qel_runtime_Text_ropeText__E(qel_runtime_Types_RopeId rope)
{
    if (is_node(rope) || rope >= qel_runtime_Text_charCnt__C) return nullptr;
    return qel_runtime_Text_charTab__C + rope;
}

qel_CString qel_runtime_Text_cordText__E(qel_CString text)
{
    const char* lo = qel_runtime_Text_charTab__C;
    if (text >= lo && text < lo + qel_runtime_Text_charCnt__C) return qel_runtime_Text_isLoaded__C ? text : nullptr;
    return text;
}

qel_Int qel_runtime_Text_xprintf__I(char** bufp, qel_Int len, qel_CString fmt, ...)
{
    char* buf = bufp ? *bufp : nullptr;
    va_list va;
    va_start(va, fmt);
    qel_Int res = qel_runtime_System_vsnprintf__E(buf, static_cast<qel_UInt>(len), fmt, va);
    va_end(va);
    // Cut to what fitted: a result that reaches the length left its last byte to the
    // terminator. A zero length took nothing (the position never moves back).
    if (static_cast<qel_UInt>(len) <= static_cast<qel_UInt>(res)) res = len > 0 ? len - 1 : 0;
    if (buf) *bufp += res;
    return res;
}

qel_Bool qel_runtime_Text_printVisFxn__I(void* state, qel_CString text)
{
    auto* vis = static_cast<qel_runtime_Text_PrintVisState*>(state);
    if (vis->len == 0) return qel_TRUE;
    qel_Int res = qel_runtime_Text_xprintf__I(vis->bufp, vis->len, "%s", text);
    vis->len = static_cast<uint16_t>(vis->len - res);
    vis->res += res;
    return qel_FALSE;
}

void qel_runtime_Text_visitRope2__I(qel_runtime_Types_RopeId rope, qel_runtime_Text_VisitFxn fxn, void* state,
                                    qel_CString* stack)
{
    int depth = 0;
    while (is_node(rope) && depth < qel_runtime_Text_maxRopeDepth - 1) {
        const qel_runtime_Text_Node& node = qel_runtime_Text_nodeTab__C[rope & 0x7FFF];
        stack[depth++] = qel_runtime_Text_ropeText__E(node.right);
        rope = node.left;
    }
    stack[depth++] = qel_runtime_Text_ropeText__E(rope);
    while (depth > 0) {
        qel_CString text = stack[--depth];
        if (text && fxn(state, text)) return;
    }
}

void qel_runtime_Text_visitRope__I(qel_runtime_Types_RopeId rope, qel_runtime_Text_VisitFxn fxn, void* state)
{
    qel_CString stack[qel_runtime_Text_maxRopeDepth];
    qel_runtime_Text_visitRope2__I(rope, fxn, state, stack);
}

qel_runtime_Types_RegDesc* qel_runtime_Registry_findById__E(qel_runtime_Types_ModuleId id)
{
    for (qel_runtime_Types_RegDesc* d = qel_runtime_Registry_Module__state__V.listHead; d; d = d->next) {
        if (d->id == id) return d;
    }
    return nullptr;
}

qel_Int qel_runtime_Text_putMod__E(qel_runtime_Types_ModuleId mod, char** bufp, qel_Int len)
{
    if (mod <= qel_runtime_Text_unnamedModsLastId__C) return qel_runtime_Text_xprintf__I(bufp, len, "{module#%d}", mod);
    if (mod <= qel_runtime_Text_registryModsLastId__C) {
        const qel_runtime_Types_RegDesc* desc = qel_runtime_Registry_findById__E(mod);
        // A registered name is text, never a format.
        if (desc) return qel_runtime_Text_xprintf__I(bufp, len, "%s", desc->modName);
        return qel_runtime_Text_xprintf__I(bufp, len, "{module#%d}", mod);
    }
    if (!qel_runtime_Text_isLoaded__C || (mod & 0x7FFF) >= qel_runtime_Text_nodeCnt__C)
        return qel_runtime_Text_xprintf__I(bufp, len, "{module-rope:%x}", mod);
    // The visit keeps its room in 16 bits: a larger length is as unbounded as a negative one.
    const bool unbounded = len < 0 || len > kUnbounded;
    qel_runtime_Text_PrintVisState vis = {bufp, static_cast<uint16_t>(unbounded ? kUnbounded : len), 0};
    qel_runtime_Text_visitRope__I(mod, qel_runtime_Text_printVisFxn__I, &vis);
    return vis.res;
}

qel_Int qel_runtime_Text_putSite__E(const qel_runtime_Types_Site* site, char** bufp, qel_Int len)
{
    const uint16_t limit = static_cast<uint16_t>((len < 0 || len >= 0x8000) ? kUnbounded : len);
    if (!site) return 0;
    uint16_t res = 0;
    if (site->mod != 0) res = static_cast<uint16_t>(res + qel_runtime_Text_putMod__E(site->mod, bufp, limit));
    if (res == limit) return res;
    if (site->mod != 0) res = static_cast<uint16_t>(res + qel_runtime_Text_xprintf__I(bufp, limit - res, ": "));
    if (site->line != 0) {
        if (site->file && std::strlen(site->file) + 5 <= static_cast<size_t>(limit - res))
            res = static_cast<uint16_t>(res + qel_runtime_Text_xprintf__I(bufp, limit - res, "\"%s\", ", site->file));
        if (limit - res > 17)
            res = static_cast<uint16_t>(res + qel_runtime_Text_xprintf__I(bufp, limit - res, "line %d: ", site->line));
    }
    return res;
}

qel_Int qel_runtime_Text_putLab__E(const qel_runtime_Types_Label* label, char** bufp, qel_Int len)
{
    qel_Int res = qel_runtime_Text_putMod__E(label->modId, bufp, len);
    if (len < 0 || len - res >= 10) res += qel_runtime_Text_xprintf__I(bufp, len < 0 ? len : len - res, "%p", label->handle);
    if (label->named && (len < 0 || static_cast<qel_Int>(std::strlen(label->iname)) + 5 <= len - res))
        res += qel_runtime_Text_xprintf__I(bufp, len < 0 ? len : len - res, "('%s')", label->iname);
    return res;
}
