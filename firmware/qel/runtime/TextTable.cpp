// The text table: every message text at the offset its ids name, then the fragments of module
// names, then the configured names of the static tasks; and the nodes that join fragments
// into module names. Built at compile time: a text that overlaps another, a fragment chain
// deeper than the printers' stack, or a table over its configured size does not compile.
#include <array>
#include <string_view>

#include "qel/runtime/Text.h"

namespace {

// The total size in bytes, terminators included. It must stay below 0x8000: bit 15 of a rope marks
// a node, and the exported count is an int16_t. The contents end at 6035, so the remaining 1365
// bytes are zero and read as empty strings.
constexpr int kCharCnt = 7400;
// Must equal the number of initializers in kNodes. More entries do not compile, but fewer leave
// zeroed nodes, which join the empty string at offset 0 with itself and pass nodes_sound, so such
// a module id would print nothing.
constexpr int kNodeCnt = 76;

// The text's size excludes the terminator, so code that walks the table adds one byte for each
// entry.
struct Placed {
    uint16_t offset;
    std::string_view text;
};

// Message texts at the offsets of their ids (also of modules this firmware does not contain;
// the gaps hold texts of configured modules that nothing here raises).
constexpr Placed kMessages[] = {
    {0x0001, "A_initializedParams: uninitialized Params struct"},
    {0x02B8, "A_badThreadType: Cannot create/delete a Clock from Hwi or Swi thread."},
    {0x037F, "A_badContext: bad calling context. Must be called from a Task."},
    {0x0418, "Mailbox_create's bufSize parameter is invalid (too small)"},
    {0x0452, "A_noEvents: The Event.supportsEvents flag is disabled."},
    {0x04CA, "A_overflow: Count has exceeded 65535 and rolled over."},
    {0x0500, "A_pendTaskDisabled: Cannot call Semaphore_pend() while the Task or Swi scheduler is disabled."},
    {0x0597, "A_badPriority: An invalid Swi priority was used."},
    {0x05C8, "A_badThreadType: Cannot create/delete a task from Hwi or Swi thread."},
    {0x060D, "A_badTaskState: Can't delete a task in RUNNING state."},
    {0x0643, "A_noPendElem: Not enough info to delete BLOCKED task."},
    {0x06B8, "A_badPriority: An invalid task priority was used."},
    {0x06EA, "A_badTimeout: Can't sleep FOREVER."},
    {0x072E, "A_sleepTaskDisabled: Cannot call Task_sleep() while the Task scheduler is disabled."},
    {0x0782, "A_invalidCoreId: Cannot pass a non-zero CoreId in a non-SMP application."},
    {0x0996, "A_invalidFree: Invalid free"},
    {0x09B2, "A_zeroBlock: Cannot allocate size 0"},
    {0x09D6, "A_heapSize: Requested heap size is too small"},
    {0x0A03, "A_align: Requested align is not a power of 2"},
    {0x0B98, "A_badContext: bad calling context. May not be entered from a hardware interrupt thread."},
    {0x0C54, "A_badContext: bad calling context. See GateMutexPri API doc for details."},
    {0x0C9D, "A_enterTaskDisabled: Cannot call GateMutexPri_enter() while the Task or Swi scheduler is disabled."},
    {0x0D00, "A_badContext: bad calling context. See GateMutex API doc for details."},
    {0x0E7F, "A_badThreadType: Cannot call a C runtime library API from a Hwi or Swi thread."},
    {0x0F43, "assertion failure%s%s"},
    {0x0F5D, "out of memory: heap=0x%x, size=%u"},
    {0x1082, "E_stackOverflow: Task 0x%x stack overflow."},
    {0x10AD, "E_spOutOfBounds: Task 0x%x stack error, SP = 0x%x."},
    {0x10E0, "E_deleteNotAllowed: Task 0x%x."},
    {0x1205, "out of memory: handle=0x%x, size=%u"},
    {0x124E, "E_invalidTimer: Invalid Timer Id %d"},
    {0x1272, "E_notAvailable: Timer not available %d"},
    {0x1299, "E_cannotSupport: Timer cannot support requested period %d"},
    {0x12D3, "E_freqMismatch: Frequency mismatch: Expected %d Hz, actual: %d Hz.  You need to modify "
             "Timer.intFreq.lo to match the actual frequency."},
    {0x135A, "E_badIntNum: Timer requires a valid intNum. Please use OvTimer module's timerSettings config "
             "param to assign a valid intNum for the selected timer."},
    {0x13EE, "E_mismatchedIds: Core_Id: %d does not match hardware core Id: %d"},
    {0x142F, "E_alreadyDefined: Hwi already defined: intr# %d"},
    {0x145F, "E_badIntNum, intnum: %d is out of range"},
    {0x14AE, "E_swi: pc = 0x%08x, lr = 0x%08x."},
    {0x14CF, "E_prefetchAbort: pc = 0x%08x, lr = 0x%08x."},
    {0x14FA, "E_dataAbort: pc = 0x%08x, lr = 0x%08x."},
    {0x1521, "E_undefinedInstruction: pc = 0x%08x, lr = 0x%08x."},
};

// Name fragments, laid out one after another behind the messages.
enum Frag {
    // The order here must match kFragments, which is indexed by these values. F_COUNT stays last,
    // as it is both the array's size and the end position passed to fragment_offset.
    F_qel, F_runtime, F_Assert, F_Core, F_Defaults, F_Diags, F_Error, F_Gate, F_Log, F_Main, F_Memory,
    F_Registry, F_Startup, F_SysMin, F_System, F_Text, F_Types, F_Timestamp, F_IGateProvider, F_IHeap,
    F_zel, F_korvo, F_Korvo, F_hal, F_Hwi, F_SecondsClock, F_Cache, F_knl, F_Clock, F_Event, F_Idle,
    F_Intrinsics, F_Mailbox, F_Queue, F_Semaphore, F_Swi, F_Task, F_heaps, F_HeapBuf, F_HeapMem, F_utils,
    F_Cpu, F_Load, F_gates, F_timers, F_ovtimer, F_family, F_arm, F_v7r, F_vardo3, F_exc, F_a15, F_rts,
    F_TaskSupport, F_GateHwi, F_GateSwi, F_GateTask, F_GateMutexPri, F_GateMutex, F_MPU, F_Timer,
    F_TimerSupport, F_IntrinsicsSupport, F_TimestampProvider, F_Exception, F_MemAlloc, F_Clib, F_Boot,
    F_ReentSupport, F_COUNT
};
// A trailing dot belongs to the fragment, since the printers join fragments without a separator.
// That is why "korvo." and "Korvo" are separate entries. A string left out at the end would become
// an empty view without a compile error.
constexpr std::string_view kFragments[F_COUNT] = {
    "qel.", "runtime.", "Assert", "Core", "Defaults", "Diags", "Error", "Gate", "Log", "Main", "Memory",
    "Registry", "Startup", "SysMin", "System", "Text", "Types", "Timestamp", "IGateProvider", "IHeap",
    "zel.", "korvo.", "Korvo", "hal.", "Hwi", "SecondsClock", "Cache", "knl.", "Clock", "Event", "Idle",
    "Intrinsics", "Mailbox", "Queue", "Semaphore", "Swi", "Task", "heaps.", "HeapBuf", "HeapMem", "utils.",
    "Cpu", "Load", "gates.", "timers.", "ovtimer.", "family.", "arm.", "v7r.", "vardo3.", "exc.", "a15.", "rts.",
    "TaskSupport", "GateHwi", "GateSwi", "GateTask", "GateMutexPri", "GateMutex", "MPU", "Timer",
    "TimerSupport", "IntrinsicsSupport", "TimestampProvider", "Exception", "MemAlloc", "Clib", "Boot",
    "ReentSupport",
};
// Whole strings rather than ropes: no node refers to them. Because they lie inside the character
// table, qel_runtime_Text_cordText__E treats pointers to them as table text.
constexpr std::string_view kStaticTaskNames[] = {"OSSA Stack Thread", "zel.korvo.knl.Task.IdleTask"};

// Must not lie below the end of the last message. That one starts at 0x1521 and takes 49
// characters and a terminator, so it ends at 0x1553 and 13 bytes are spare. Moving the base shifts
// every fragment, and the nodes follow because L computes its offsets.
constexpr int kFragmentBase = 0x1560;

// Adds up the sizes of the fragments before f, with one terminator each. F_runtime is at 0x1560 +
// 5 = 0x1565 and F_Assert at 0x1565 + 9 = 0x156E. Passing F_COUNT gives the first byte after the
// last fragment.
constexpr int fragment_offset(int f)
{
    int at = kFragmentBase;
    for (int i = 0; i < f; ++i) at += static_cast<int>(kFragments[i].size()) + 1;
    return at;
}

constexpr int kTaskNamesBase = fragment_offset(F_COUNT);

// Walks the messages once with the first free byte in end, so kMessages must be sorted by offset:
// an entry out of order fails just like an overlap. Gaps are allowed.
constexpr bool messages_fit()
{
    int end = 1;   // offset 0 holds the empty string
    for (const Placed& m : kMessages) {
        // A text may start exactly at end. The message at 0x14FA takes 39 bytes with its
        // terminator, and the next one starts right there, at 0x1521.
        if (m.offset < end) return false;
        end = m.offset + static_cast<int>(m.text.size()) + 1;
    }
    return end <= kFragmentBase;
}
static_assert(messages_fit(), "message texts overlap or run into the fragments");

// One past the terminator of the last task name, so a result equal to kCharCnt still fits.
constexpr int table_end()
{
    int at = kTaskNamesBase;
    for (std::string_view n : kStaticTaskNames) at += static_cast<int>(n.size()) + 1;
    return at;
}
static_assert(table_end() <= kCharCnt, "the text table is larger than configured");

// Copies the text and its terminator. The position is passed by value, so a caller placing texts
// in a row must advance it by size + 1 itself.
constexpr void put(std::array<char, kCharCnt>& tab, int at, std::string_view text)
{
    for (char c : text) tab[at++] = c;
    tab[at] = '\0';
}

constexpr std::array<char, kCharCnt> build_chars()
{
    // The zero fill gives offset 0 its empty string and makes the gaps between messages read as
    // empty strings.
    std::array<char, kCharCnt> tab{};
    for (const Placed& m : kMessages) put(tab, m.offset, m.text);
    for (int f = 0; f < F_COUNT; ++f) put(tab, fragment_offset(f), kFragments[f]);
    // Must step exactly as table_end does, or the size check no longer describes what is written.
    int at = kTaskNamesBase;
    for (std::string_view n : kStaticTaskNames) {
        put(tab, at, n);
        at += static_cast<int>(n.size()) + 1;
    }
    return tab;
}

constexpr std::array<char, kCharCnt> kChars = build_chars();

// Rope of a leaf. The table's size limit keeps the offset below 0x8000, so the cast loses nothing
// and bit 15 stays clear.
constexpr qel_runtime_Types_RopeId L(Frag f)
{
    return static_cast<qel_runtime_Types_RopeId>(fragment_offset(f));
}
// Rope of a node: N(34) is 0x8022. Followed through nodes 34, 25 and 19, it yields
// "zel.korvo.knl.Task".
constexpr qel_runtime_Types_RopeId N(int node)
{
    return static_cast<qel_runtime_Types_RopeId>(0x8000 | node);
}

// Node i is the name of module id 0x8000 + i.
constexpr qel_runtime_Text_Node kNodes[kNodeCnt] = {
    /* 0 */ {L(F_qel), L(F_runtime)},         {N(0), L(F_Assert)},         {N(0), L(F_Defaults)},
    /* 3 */ {N(0), L(F_Core)},                {N(0), L(F_Diags)},          {N(0), L(F_Error)},
    /* 6 */ {N(0), L(F_Gate)},                {N(0), L(F_Log)},            {N(0), L(F_Registry)},
    /* 9 */ {N(0), L(F_Main)},                {N(0), L(F_Memory)},         {N(0), L(F_Startup)},
    /* 12 */ {N(0), L(F_SysMin)},             {N(0), L(F_System)},         {N(0), L(F_Text)},
    /* 15 */ {N(0), L(F_Types)},              {N(0), L(F_Timestamp)},      {N(0), L(F_IGateProvider)},
    /* 18 */ {N(0), L(F_IHeap)},              {L(F_zel), L(F_korvo)},      {N(19), L(F_Korvo)},
    /* 21 */ {N(19), L(F_hal)},               {N(21), L(F_Hwi)},           {N(21), L(F_SecondsClock)},
    /* 24 */ {N(21), L(F_Cache)},             {N(19), L(F_knl)},           {N(25), L(F_Clock)},
    /* 27 */ {N(25), L(F_Event)},             {N(25), L(F_Idle)},          {N(25), L(F_Intrinsics)},
    /* 30 */ {N(25), L(F_Mailbox)},           {N(25), L(F_Queue)},         {N(25), L(F_Semaphore)},
    /* 33 */ {N(25), L(F_Swi)},               {N(25), L(F_Task)},          {N(19), L(F_heaps)},
    /* 36 */ {N(35), L(F_HeapBuf)},           {N(19), L(F_utils)},         {N(35), L(F_HeapMem)},
    /* 39 */ {N(37), L(F_Cpu)},               {N(37), L(F_Load)},          {N(19), L(F_gates)},
    /* 42 */ {N(19), L(F_timers)},            {N(42), L(F_ovtimer)},       {N(19), L(F_family)},
    /* 45 */ {N(44), L(F_arm)},               {N(45), L(F_v7r)},           {N(46), L(F_vardo3)},
    /* 48 */ {N(45), L(F_exc)},               {N(45), L(F_a15)},           {N(19), L(F_rts)},
    /* 51 */ {N(50), L(F_zel)},               {N(45), L(F_TaskSupport)},   {N(41), L(F_GateHwi)},
    /* 54 */ {N(41), L(F_GateSwi)},           {N(41), L(F_GateTask)},      {N(41), L(F_GateMutexPri)},
    /* 57 */ {N(41), L(F_GateMutex)},         {N(45), L(F_MPU)},           {N(46), L(F_Cache)},
    /* 60 */ {N(43), L(F_Timer)},             {N(47), L(F_TimerSupport)},  {N(47), L(F_TaskSupport)},
    /* 63 */ {N(47), L(F_Core)},              {N(47), L(F_Hwi)},           {N(47), L(F_IntrinsicsSupport)},
    /* 66 */ {N(49), L(F_TimestampProvider)}, {N(48), L(F_Exception)},     {N(50), L(F_MemAlloc)},
    /* 69 */ {N(50), L(F_Clib)},              {N(50), L(F_Boot)},          {N(21), L(F_Core)},
    /* 72 */ {N(21), L(F_Timer)},             {N(51), L(F_ReentSupport)},  {N(45), L(F_IntrinsicsSupport)},
    /* 75 */ {N(49), L(F_Core)},
};

// Counts the fragments of a name: one for the leftmost leaf and one for each node on the way to
// it. N(34) gives 4. N(61) passes nodes 61, 47, 46, 45, 44 and 19 and gives 7, the maximum, so
// nothing can be added below it.
constexpr int chain_depth(qel_runtime_Types_RopeId rope)
{
    int depth = 1;
    while (rope & 0x8000) {
        ++depth;
        rope = kNodes[rope & 0x7FFF].left;
    }
    return depth;
}

// The order of the checks matters: chain_depth ends only because each left index has first been
// shown to be smaller than its node's own. The depth limit matters because
// qel_runtime_Text_visitRope2__I stops descending when its stack is full, and a longer name would
// lose its leftmost fragments.
constexpr bool nodes_sound()
{
    for (int i = 0; i < kNodeCnt; ++i) {
        const qel_runtime_Text_Node& n = kNodes[i];
        if (n.right & 0x8000) return false;                              // the right side is a leaf
        if ((n.left & 0x8000) && (n.left & 0x7FFF) >= i) return false;   // left-deep, no cycles
        if (chain_depth(N(i)) > qel_runtime_Text_maxRopeDepth) return false;
    }
    return true;
}
static_assert(nodes_sound(), "a module name is not a left-deep chain of at most 7 fragments");

}  // namespace

// The arrays are local to this source, and the printers reach them through these constants. The
// extern declarations in Text.h give the constants external linkage; a const at namespace scope
// would otherwise be internal.
const char* const qel_runtime_Text_charTab__C = kChars.data();
// Bounds the offsets qel_runtime_Text_ropeText__E accepts; it returns null from this value up.
const int16_t qel_runtime_Text_charCnt__C = kCharCnt;
const qel_runtime_Text_Node* const qel_runtime_Text_nodeTab__C = kNodes;
// Bounds the node index in qel_runtime_Text_putMod__E: ids from 0x804C up print as
// "{module-rope:804c}" and the like.
const int16_t qel_runtime_Text_nodeCnt__C = kNodeCnt;
// If this were false, rope module ids would print as numbers and qel_runtime_Text_cordText__E
// would return null for table text.
const qel_Bool qel_runtime_Text_isLoaded__C = qel_TRUE;
// These three placeholders are literals outside the character table, so
// qel_runtime_Text_cordText__E returns them unchanged whether or not the table is loaded.
const qel_CString qel_runtime_Text_nameEmpty__C = "{empty-instance-name}";
const qel_CString qel_runtime_Text_nameStatic__C = "{static-instance-name}";
const qel_CString qel_runtime_Text_nameUnknown__C = "{unknown-instance-name}";
