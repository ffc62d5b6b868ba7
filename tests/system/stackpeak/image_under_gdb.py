#!/usr/bin/env python3
# Stands in for an image (a link named like it): runs $STACKPEAK_BIN/<name> under gdb with
# stackpeak.py, passes Ctrl-C and TERM on to it and ends with its status.
import os, signal, subprocess, sys, tempfile

here = os.path.dirname(os.path.realpath(__file__))
real = os.path.join(os.environ["STACKPEAK_BIN"], os.path.basename(sys.argv[0]))
fd, pidfile = tempfile.mkstemp()
os.close(fd)
os.environ["STACKPEAK_PIDFILE"] = pidfile


def forward(signo, _):
    try:
        os.kill(int(open(pidfile).read()), signo)
    except (ValueError, OSError):
        pass


signal.signal(signal.SIGINT, forward)
signal.signal(signal.SIGTERM, forward)
gdb = subprocess.Popen(["gdb", "-q", "-nx", "-batch", "-ex", "set pagination off", "-ex", "set confirm off",
                        "-ex", "handle all nostop noprint pass", "-ex", "handle SIGINT nostop noprint pass",
                        "-ex", "source " + os.path.join(here, "stackpeak.py"), "-ex", "run", "-ex", "python finish()",
                        "--args", real] + sys.argv[1:],
                       preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
status = gdb.wait()
os.unlink(pidfile)
sys.exit(status)
