// A minimal intrusive doubly linked list: a record takes part by beginning with an
// OSSA_LIST_NODE; the list is a pointer to its first node (null = empty). Nothing here locks:
// callers hold the kernel lock while they touch stack lists.
#pragma once

struct OSSA_LIST_NODE {
    OSSA_LIST_NODE* p_next;
    OSSA_LIST_NODE* p_prev;
};

typedef void (*OSSA_LIST_FREE)(void* ptr);
typedef void* (*OSSA_LIST_ALLOC)(int size);

extern "C" {
void list_add(OSSA_LIST_NODE** ptr_list, OSSA_LIST_NODE* ptr_node);
void list_cat(OSSA_LIST_NODE** ptr_dst, OSSA_LIST_NODE** ptr_src);
OSSA_LIST_NODE* list_remove(OSSA_LIST_NODE** ptr_list);
// The node must be on that list; -1 for an empty list.
int list_remove_node(OSSA_LIST_NODE** ptr_list, OSSA_LIST_NODE* ptr_remove);
OSSA_LIST_NODE* list_get_head(OSSA_LIST_NODE** ptr_list);
OSSA_LIST_NODE* list_get_next(OSSA_LIST_NODE* ptr_node);
void list_clean(OSSA_LIST_NODE* ptr_list, OSSA_LIST_FREE free_fxn);
// Copies of every record, in reverse order of the source; null when an allocation fails.
OSSA_LIST_NODE* list_replicate(OSSA_LIST_NODE* ptr_srcList, int size, OSSA_LIST_ALLOC alloc_fxn,
                               OSSA_LIST_FREE free_fxn);
}
