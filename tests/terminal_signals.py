# tabfunc on a pseudo-terminal of its own, in the foreground process group
# of a session whose leader stands for the shell, loading a table from a
# FIFO slowly enough that the progress line is up and typing held; then
# SIGQUIT, or SIGTSTP and SIGCONT. Prints the echo of the terminal after
# each step, one line each. Run in a folder of its own.
# Usage: python3 terminal_signals.py TABFUNC quit|stop
import os, pty, select, signal, sys, termios, time

tabfunc, mode = sys.argv[1], sys.argv[2]
# The line editor's history goes to this folder, never the user's.
os.environ["HOME"] = os.getcwd()
os.environ["XDG_STATE_HOME"] = os.path.join(os.getcwd(), "state")
os.mkfifo("slow")
pid, master = pty.fork()
if pid == 0:
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    child = os.fork()
    if child == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(0, os.getpgrp())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.execv(tabfunc, [tabfunc])
    os.setpgid(child, child)
    with open("pid", "w") as f:
        f.write(str(child))
    while True:
        _, status = os.waitpid(child, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            open("stopped", "w").close()
            continue
        os._exit(0)

screen = b""
def read_until(text, seconds=20):
    global screen
    end = time.time() + seconds
    while text not in screen and time.time() < end:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                screen += os.read(master, 4096)
            except OSError:
                break
    return text in screen

def echo():
    return "on" if termios.tcgetattr(master)[3] & termios.ECHO else "off"

def wait_for(path, seconds=10):
    end = time.time() + seconds
    while not os.path.exists(path) and time.time() < end:
        time.sleep(0.05)
    return os.path.exists(path)

read_until(b"7 - Exit")
os.write(master, b"1 slow\n")
fifo = open("slow", "w")
fifo.write("3\n0 1\n")
fifo.flush()
# Past a second the monitor is asked again, at the next piece read.
time.sleep(1.3)
fifo.write("1 3\n")
fifo.flush()
if not read_until(b"tabfunc: slow: "):
    print("no-progress-line")
    sys.exit(1)
wait_for("pid")
child = int(open("pid").read())
print("held", echo())
if mode == "quit":
    os.kill(child, signal.SIGQUIT)
    end = time.time() + 10
    while time.time() < end:
        try:
            os.kill(child, 0)
        except ProcessLookupError:
            break
        # The leader reaps it; until then it lingers as a zombie.
        if not os.path.exists("/proc/%d" % child) or \
           open("/proc/%d/stat" % child).read().split(") ")[1][0] == "Z":
            break
        time.sleep(0.05)
    print("quit", echo())
else:
    os.kill(child, signal.SIGTSTP)
    print("stopped" if wait_for("stopped") else "not-stopped", echo())
    os.kill(child, signal.SIGCONT)
    time.sleep(0.5)
    print("continued", echo())
    fifo.write("2 5\n")
    fifo.close()
    os.write(master, b"7\n")
    gone = False
    end = time.time() + 10
    while time.time() < end and not gone:
        try:
            gone = open("/proc/%d/stat" % child).read().split(") ")[1][0] == "Z"
        except OSError:
            gone = True
        time.sleep(0.05)
    print("ended" if gone else "running", echo())
