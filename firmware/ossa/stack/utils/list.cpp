// The list library.
#include "ossa/stack/utils/list.h"

#include <cstring>

// Keeps doubly linked lists through a caller-held head pointer, which list_add and list_remove
// rewrite. Both work at the front, so together they act as a stack. A removed node leaves with
// both links null.
void list_add(OSSA_LIST_NODE** ptr_list, OSSA_LIST_NODE* ptr_node)
{
    ptr_node->p_prev = nullptr;
    ptr_node->p_next = *ptr_list;
    if (*ptr_list) (*ptr_list)->p_prev = ptr_node;
    *ptr_list = ptr_node;
}

// Walks to the destination's tail, so the cost grows with its length. *ptr_src is not cleared and
// afterwards points into the joined list.
void list_cat(OSSA_LIST_NODE** ptr_dst, OSSA_LIST_NODE** ptr_src)
{
    if (!*ptr_src) return;
    if (!*ptr_dst) {
        *ptr_dst = *ptr_src;
        return;
    }
    OSSA_LIST_NODE* last = *ptr_dst;
    while (last->p_next) last = last->p_next;
    last->p_next = *ptr_src;
    (*ptr_src)->p_prev = last;
}

OSSA_LIST_NODE* list_remove(OSSA_LIST_NODE** ptr_list)
{
    OSSA_LIST_NODE* head = *ptr_list;
    if (!head) return nullptr;
    *ptr_list = head->p_next;
    if (*ptr_list) (*ptr_list)->p_prev = nullptr;
    head->p_next = head->p_prev = nullptr;
    return head;
}

int list_remove_node(OSSA_LIST_NODE** ptr_list, OSSA_LIST_NODE* ptr_remove)
{
    if (!*ptr_list) return -1;
    if (*ptr_list == ptr_remove) {
        list_remove(ptr_list);
        return 0;
    }
    // Past the head case, p_prev is non-null for a node on this list; p_next is null at the tail.
    ptr_remove->p_prev->p_next = ptr_remove->p_next;
    if (ptr_remove->p_next) ptr_remove->p_next->p_prev = ptr_remove->p_prev;
    ptr_remove->p_next = ptr_remove->p_prev = nullptr;
    return 0;
}

OSSA_LIST_NODE* list_get_head(OSSA_LIST_NODE** ptr_list) { return *ptr_list; }

OSSA_LIST_NODE* list_get_next(OSSA_LIST_NODE* ptr_node) { return ptr_node->p_next; }

// Takes the head by value, so the caller's own pointer is not reset.
void list_clean(OSSA_LIST_NODE* ptr_list, OSSA_LIST_FREE free_fxn)
{
    while (OSSA_LIST_NODE* n = list_remove(&ptr_list)) free_fxn(n);
}

OSSA_LIST_NODE* list_replicate(OSSA_LIST_NODE* ptr_srcList, int size, OSSA_LIST_ALLOC alloc_fxn,
                               OSSA_LIST_FREE free_fxn)
{
    OSSA_LIST_NODE* copies = nullptr;
    for (OSSA_LIST_NODE* n = ptr_srcList; n; n = n->p_next) {
        auto* copy = static_cast<OSSA_LIST_NODE*>(alloc_fxn(size));
        if (!copy) {
            list_clean(copies, free_fxn);
            return nullptr;
        }
        std::memcpy(copy, n, static_cast<size_t>(size));
        // list_add overwrites the links that memcpy brought along; adding at the front turns 1, 2,
        // 3 into 3, 2, 1.
        list_add(&copies, copy);
    }
    return copies;
}
