# Context switch and task entry for the 32-bit host ABI (cdecl: ebx, esi, edi, ebp are
# callee-saved). The saved context mirrors the chip's 25-word frame: the four host registers
# sit in the r11..r8 words, the r7..r4 and d8..d15 words are kept as space.

        .text

# swapContext(Ptr* oldContext, Ptr* newContext): IRQs are masked by the caller.
        .globl  zel_korvo_family_arm_TaskSupport_swapContext__I
        .type   zel_korvo_family_arm_TaskSupport_swapContext__I, @function
zel_korvo_family_arm_TaskSupport_swapContext__I:
        movl    4(%esp), %eax
        movl    8(%esp), %edx
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        subl    $80, %esp
        movl    %esp, (%eax)
        movl    (%edx), %esp
        addl    $80, %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
        .size   zel_korvo_family_arm_TaskSupport_swapContext__I, .-zel_korvo_family_arm_TaskSupport_swapContext__I

# First code of a task, reached by the first switch into it with esp at the frame's arg0
# word: [esp] arg0, [esp+4] arg1, [esp+8] entry function, [esp+12] exit function,
# [esp+16] enter function.
        .globl  zel_korvo_family_arm_TaskSupport_glue
        .type   zel_korvo_family_arm_TaskSupport_glue, @function
zel_korvo_family_arm_TaskSupport_glue:
        movl    %esp, %esi
        xorl    %ebp, %ebp                  # ends frame-pointer backtraces here
        andl    $-16, %esp
        subl    $12, %esp
        pushl   $0
        call    vsoc_stack_switch_end       # a new stack has no fake stack to restore
        addl    $16, %esp
        call    *16(%esi)                   # enter: scheduler unlocked, IRQs enabled
        subl    $8, %esp
        pushl   4(%esi)
        pushl   (%esi)
        call    *8(%esi)                    # fxn(arg0, arg1)
        andl    $-16, %esp
        call    *12(%esi)                   # returning from fxn ends the task
        ud2
        .size   zel_korvo_family_arm_TaskSupport_glue, .-zel_korvo_family_arm_TaskSupport_glue

        .section .note.GNU-stack,"",@progbits
