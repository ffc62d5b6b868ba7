// The module text table and the printers of module names, sites and object labels.
//
// Message texts and name fragments live in one character table; a message is addressed by
// its offset (the text id in the upper half of an error id), a module name by a rope: a leaf
// is a text offset, a node (bit 15 set) joins the text of its left side (a leaf or a node)
// with its right leaf, so names are left-deep chains of shared fragments ("zel." + "korvo."
// + "knl." + "Task").
//
// The printers take a pointer to an output position, which they advance, and a length; a
// NULL pointer or position sends the output to the trace ring, a negative length means
// unbounded. They return the characters produced.
#pragma once

#include "qel/runtime/Types.h"

struct qel_runtime_Text_Node {
    qel_runtime_Types_RopeId left;
    qel_runtime_Types_RopeId right;
};

struct qel_runtime_Text_PrintVisState {
    char** bufp;
    uint16_t len;
    qel_Int res;
};

typedef qel_Bool (*qel_runtime_Text_VisitFxn)(void* state, qel_CString text);

struct qel_runtime_Registry_Module_State {
    qel_runtime_Types_RegDesc* listHead;
    qel_runtime_Types_ModuleId curId;
};

enum : qel_runtime_Types_ModuleId {
    qel_runtime_Text_unnamedModsLastId__C = 0x4000,
    qel_runtime_Text_registryModsLastId__C = 0x7FFF,
};

enum { qel_runtime_Text_maxRopeDepth = 7 };

extern "C" {
extern const char* const qel_runtime_Text_charTab__C;
extern const int16_t qel_runtime_Text_charCnt__C;
extern const qel_runtime_Text_Node* const qel_runtime_Text_nodeTab__C;
extern const int16_t qel_runtime_Text_nodeCnt__C;
extern const qel_Bool qel_runtime_Text_isLoaded__C;
extern const qel_CString qel_runtime_Text_nameEmpty__C;
extern const qel_CString qel_runtime_Text_nameStatic__C;
extern const qel_CString qel_runtime_Text_nameUnknown__C;
extern qel_runtime_Registry_Module_State qel_runtime_Registry_Module__state__V;

qel_CString qel_runtime_Text_ropeText__E(qel_runtime_Types_RopeId rope);
qel_CString qel_runtime_Text_cordText__E(qel_CString text);
qel_Int qel_runtime_Text_putMod__E(qel_runtime_Types_ModuleId mod, char** bufp, qel_Int len);
qel_Int qel_runtime_Text_putSite__E(const qel_runtime_Types_Site* site, char** bufp, qel_Int len);
qel_Int qel_runtime_Text_putLab__E(const qel_runtime_Types_Label* label, char** bufp, qel_Int len);
void qel_runtime_Text_visitRope__I(qel_runtime_Types_RopeId rope, qel_runtime_Text_VisitFxn fxn, void* state);
void qel_runtime_Text_visitRope2__I(qel_runtime_Types_RopeId rope, qel_runtime_Text_VisitFxn fxn, void* state,
                                    qel_CString* stack);
qel_Bool qel_runtime_Text_printVisFxn__I(void* state, qel_CString text);
qel_Int qel_runtime_Text_xprintf__I(char** bufp, qel_Int len, qel_CString fmt, ...);

qel_runtime_Types_RegDesc* qel_runtime_Registry_findById__E(qel_runtime_Types_ModuleId id);
}
