// The switch manager's internal operations, shared by its client side (AnvlMcm.cpp) and its
// server side (AnvlMcmServer.cpp).
#pragma once

#include "utils/mcm/AnvlMcm.h"

// Creates the instance's two mailboxes and its server task (asserted).
void AnvlMcm_initMbox(AnvlMcm_Handle hMcm);
// Every entry free.
void AnvlMcm_initAttachTable(AnvlMcm_CoreAttachTable* table);
// The valid entry of the core, or NULL.
AnvlMcm_CoreAttachTableEntry* AnvlMcm_getCoreAttachEntry(AnvlMcm_CoreAttachTable* table, uint32_t coreId);

void AnvlMcm_serverTask(qel_UArg arg0, qel_UArg arg1);
