// The multi-client switch manager's command interface as its clients hold it: the request and
// response mailboxes of one manager instance. A record without a request mailbox stands for a
// switch type whose manager is not set up yet.
#pragma once

#include "korvo/knl/Mailbox.h"

typedef struct AnvlMcm_CmdIf {
    zel_korvo_knl_Mailbox_Handle hMboxCmd;
    zel_korvo_knl_Mailbox_Handle hMboxResponse;
} AnvlMcm_CmdIf;
