# gdb script: the deepest use of every task stack and of the interrupt stack of an image, read
# from the 0xBE fill, for a stack-depth audit (see peaks.sh). A task's record is read at its
# deletion and, for every live one, when the kernel exits; one JSON line each goes to
# $STACKPEAK_OUT. A task made by the stack's TaskCreate is named by its entry function (known at
# its first run), any other by the kernel's entry function. Where less than a quarter of a stack
# is left, the record also holds the code addresses found in its deepest used part: the path
# that went deepest. The release images carry no debug information: the offsets below are those
# of the kernel's records in the 32-bit build (Task.h, Hwi.h).
import gdb, json, os

OUT = os.environ["STACKPEAK_OUT"]
TEST = os.environ.get("STACKPEAK_TEST", "")
TASK_STACK_SIZE, TASK_STACK, TASK_FXN, TASK_SIZE = 28, 32, 40, 68
STATE_CUR_TASK, HWI_STACK_BASE, HWI_STACK_SIZE, INST_HDR = 16, 8, 12, 8
STATIC_TASKS = 2
inf = gdb.selected_inferior
image = os.path.basename(gdb.current_progspace().filename)


def addr_of(name):
    try:
        return int(gdb.parse_and_eval("(unsigned)&'%s'" % name))
    except gdb.error:
        return None


def reg(name):
    return int(gdb.parse_and_eval("(unsigned)$" + name))


def rd(a, n):
    return bytes(inf().read_memory(a, n))


def u32(a):
    return int.from_bytes(rd(a, 4), "little")


def sym(a):
    s = gdb.execute("info symbol %#x" % a, to_string=True)
    return s.split(" in section ")[0].strip() if " in section " in s else "%#x" % a


def peak(base, size):
    d = rd(base, size)
    return size - (len(d) - len(d.lstrip(b"\xbe")))


def deepest_path(lo, n):
    out = []
    for a in range(lo & ~3, lo + n, 4):
        t = gdb.execute("info symbol %#x" % u32(a), to_string=True)
        if " in section .text" in t:
            s = t.replace(" in section .text", "").strip()
            if not out or out[-1][1] != s:
                out.append((a - lo, s))
    return ["%x:%s" % e for e in out]


def write(rec):
    with open(OUT, "a") as f:
        f.write(json.dumps(rec) + "\n")


names = {}


def record(kind, task):
    size, stack = u32(task + TASK_STACK_SIZE), u32(task + TASK_STACK)
    name = (names.pop(task, None) if kind == "deleted" else names.get(task)) or sym(u32(task + TASK_FXN))
    used = peak(stack, size)
    rec = {"image": image, "test": TEST, "task": name, "size": size, "peak": used, "when": kind}
    if (size - used) * 4 < size:
        rec["deepest"] = deepest_path(stack + size - used, min(used, 2048))
    write(rec)


STATE = addr_of("zel_korvo_knl_Task_Module__state__V")


class StackTaskStart(gdb.Breakpoint):   # the stack's start wrapper: its record holds the entry
    def stop(self):
        start = u32(reg("esp") + 4)
        fun, arg1 = u32(start), u32(start + 4)
        names[u32(STATE + STATE_CUR_TASK)] = "%s(%d)" % (sym(fun), arg1) if arg1 < 16 else sym(fun)
        return False


last = [None]


def finalized(task, status):
    if status == 0 and last[0] != task:
        record("deleted", task)
    last[0] = task


class Finalize(gdb.Breakpoint):   # called through a pointer: arguments on the stack
    def stop(self):
        sp = reg("esp")
        finalized(u32(sp + 4), u32(sp + 8))
        return False


class FinalizeLocal(gdb.Breakpoint):   # a copy the optimiser made local: arguments in eax, edx
    def stop(self):
        finalized(reg("eax"), reg("edx"))
        return False


done = [False]


def dump_live():
    if done[0]:
        return
    done[0] = True
    table = addr_of("zel_korvo_knl_Task_Object__table__V")
    for i in range(STATIC_TASKS):
        record("live", table + TASK_SIZE * i)
    head = addr_of("_ZL13taskInstances.lto_priv.0") or addr_of("_ZL13taskInstances")
    h = u32(head)
    while h != head:
        record("live", h + INST_HDR)
        h = u32(h)
    hwi = addr_of("zel_korvo_family_arm_v7r_vardo3_Hwi_Module__state__V")
    base, size = u32(hwi + HWI_STACK_BASE), u32(hwi + HWI_STACK_SIZE)
    write({"image": image, "test": TEST, "task": "(interrupt stack)", "size": size, "peak": peak(base, size),
           "when": "live"})


class KernelExit(gdb.Breakpoint):
    def stop(self):
        dump_live()
        return False


class Main(gdb.Breakpoint):   # the pid, for the wrapper that passes signals on
    def stop(self):
        with open(os.environ["STACKPEAK_PIDFILE"], "w") as f:
            f.write(str(inf().pid))
        return False


def at(name):
    a = addr_of(name)
    return "*%#x" % a if a else None


for cls, name in ((StackTaskStart, "zel_ossa_os_threadStub"),
                  (Finalize, "_Z35qel_runtime_Core_finalizeWithStatusI25zel_korvo_knl_Task_ObjectXadL_Z39"
                             "zel_korvo_knl_Task_Instance_finalize__EEEEvPvi"),
                  (FinalizeLocal, "zel_korvo_knl_Task_Instance_finalize__E"),
                  (KernelExit, "zel_korvo_Korvo_exit__E"), (Main, "main")):
    if at(name):
        cls(at(name), internal=True)
gdb.execute("catch syscall exit_group")


def finish():
    # Stopped where the process ends: what the kernel's exit did not record yet, then the end.
    while inf().pid:
        try:
            dump_live()
        except gdb.error:
            pass
        gdb.execute("continue")
    code = gdb.parse_and_eval("$_exitcode")
    gdb.execute("quit %d" % (int(code) if str(code) != "void" else 128 + int(gdb.parse_and_eval("$_exitsignal"))))
