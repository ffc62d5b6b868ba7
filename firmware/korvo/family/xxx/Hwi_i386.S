# The stack move of the interrupt module for the 32-bit host ABI (cdecl).

        .text

# runOnStack(UArg* spSave, void* top, void (*fxn)(UArg), UArg arg)
        .globl  zel_korvo_family_xxx_Hwi_runOnStack__I
        .type   zel_korvo_family_xxx_Hwi_runOnStack__I, @function
zel_korvo_family_xxx_Hwi_runOnStack__I:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        movl    8(%ebp), %ebx               # spSave
        movl    %esp, (%ebx)                # taskSP = SP
        movl    12(%ebp), %eax
        andl    $-16, %eax
        leal    -16(%eax), %esp             # SP = the interrupt stack, ABI-aligned
        movl    20(%ebp), %ecx
        movl    %ecx, (%esp)
        call    *16(%ebp)                   # fxn(arg)
        movl    (%ebx), %esp                # SP = taskSP
        popl    %ebx
        popl    %ebp
        ret
        .size   zel_korvo_family_xxx_Hwi_runOnStack__I, .-zel_korvo_family_xxx_Hwi_runOnStack__I

        .section .note.GNU-stack,"",@progbits
