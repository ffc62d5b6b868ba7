// Reclaiming exited POSIX threads: the first idle function.
//
// Exited threads wait on a singly linked list of their records; the idle task reclaims one
// per pass (the record's task and the record itself).
#pragma once

#include "korvo/cfg/KorvoHooks.h"   // _pthread_cleanupFxn, which the kernel's idle list names
#include "korvo/knl/Task.h"

// The parts of a POSIX thread record the clean-up uses: the link first, then the task.
struct pthread_Obj {
    pthread_Obj* next;
    zel_korvo_knl_Task_Handle task;
};

extern "C" {
extern pthread_Obj* zelposix_pthread_terminatedList;
}
