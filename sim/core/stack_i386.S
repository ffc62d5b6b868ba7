/* Stack switches of the virtual SoC for the i386 cdecl ABI. Both keep the stack pointer
 * 16-byte aligned at the call, as the ABI asks; the CFI lets debuggers walk back across
 * vsoc_call_on_stack to the caller's stack. */

    .text

/* void vsoc_run_on_stack(void* top, void (*fn)(void)): moves to `top` (aligned down) and
 * calls fn there for good; the old stack is abandoned, so backtraces end here. */
    .globl vsoc_run_on_stack
    .type vsoc_run_on_stack, @function
vsoc_run_on_stack:
    .cfi_startproc
    movl 4(%esp), %eax
    movl 8(%esp), %ecx
    andl $-16, %eax
    movl %eax, %esp
    .cfi_undefined %eip
    xorl %ebp, %ebp
    call *%ecx
    call vsoc_returned_from_stack
    .cfi_endproc
    .size vsoc_run_on_stack, . - vsoc_run_on_stack

/* void vsoc_call_on_stack(void* top, void (*fn)(void*), void* arg): calls fn(arg) with the
 * stack at `top` (aligned down) and returns on the caller's stack, through %ebp, which fn
 * preserves as the ABI requires. */
    .globl vsoc_call_on_stack
    .type vsoc_call_on_stack, @function
vsoc_call_on_stack:
    .cfi_startproc
    pushl %ebp
    .cfi_def_cfa_offset 8
    .cfi_offset %ebp, -8
    movl %esp, %ebp
    .cfi_def_cfa_register %ebp
    movl 8(%ebp), %eax
    movl 12(%ebp), %ecx
    movl 16(%ebp), %edx
    andl $-16, %eax
    leal -16(%eax), %esp
    movl %edx, (%esp)
    call *%ecx
    movl %ebp, %esp
    popl %ebp
    .cfi_def_cfa %esp, 4
    ret
    .cfi_endproc
    .size vsoc_call_on_stack, . - vsoc_call_on_stack

    .section .note.GNU-stack, "", @progbits
