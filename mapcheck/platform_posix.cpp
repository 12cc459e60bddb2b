#include "gbk.h"
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <linux/securebits.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

const char *const built_program = "build/mapdemo";
const bool on_windows = false;

// How a run goes, in its phases: open the pipes; spawn the run's init, a
// process of mapcheck's own, which starts the program and reaps whatever is
// orphaned below it; wait for the program's end and drain its output; end
// the tree; read the facts.
//
// Where the system allows it without root, the init is the first process
// of a user and a PID namespace of their own: the program, its parent's
// pid 1 there, can neither see mapcheck nor signal it, and everything in the
// namespace ends when the init is killed, however fast it forks. (The
// program is not that pid 1 itself, whose signals would follow other
// rules.) Where namespaces are refused (a container, qemu), the init is a
// plain child and a subreaper, and the tree is stopped, then killed, round
// after round, until nothing is left. mapcheck, a subreaper too, gets
// whatever is orphaned should the init go.

namespace {

using steady = std::chrono::steady_clock;

const std::size_t error_limit = 16 * 1024;
// How long ending everything that a program started may take: a killed
// process ends at once, unless the kernel holds it (a disk that does not
// answer); past this, mapcheck says that it could not end it.
const std::chrono::milliseconds end_limit(3000);
// How long the pipes are still read once everything has been ended: what
// it wrote is there at once, and only a process that could not be ended
// holds them open.
const std::chrono::milliseconds drain_limit(250);
// Run as root, mapcheck runs the program as nobody, as judges run what they
// judge under a user of their own: one that a bound on processes binds, and
// that owns nothing.
const unsigned judged_id = 65534;

double seconds_between(steady::time_point from, steady::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Milliseconds from now to `until`, rounded up, for poll.
int ms_until(steady::time_point until)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - steady::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// ---- mapcheck's own process ----

bool started_up = false;
bool stdout_was_closed = false;
// The self-pipe: a byte for each signal that came, so that one poll waits
// for the program's output, its end and mapcheck's own signals together.
int wake[2] = {-1, -1};
// A program is being run: a signal that would end or stop mapcheck waits
// until the program and everything it started have been ended or stopped.
volatile sig_atomic_t running = 0;
volatile sig_atomic_t ending_signal_came = 0;
volatile sig_atomic_t suspend_came = 0; // Ctrl-Z
// SIGTSTP was ignored when mapcheck started: it stays so.
bool suspend_ignored = false;

// Signals whose default is to end a process. Those that a fault raises are
// mapcheck's own fault when the kernel raises them, and end it at once;
// sent by another process, they end the program's tree first, as the rest.
const int ending_signals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1,   SIGUSR2, SIGALRM,
                              SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGXCPU, SIGXFSZ,
                              SIGTRAP,   SIGSYS,  SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,  SIGABRT};

bool is_fault(int sig)
{
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGABRT ||
           sig == SIGTRAP || sig == SIGSYS;
}

void poke()
{
    const unsigned char byte = 1;
    (void)!write(wake[1], &byte, 1);
}

void on_signal(int sig, siginfo_t *info, void *)
{
    const int saved = errno;
    if (is_fault(sig) && (info->si_code > 0 || info->si_pid == getpid())) {
        // mapcheck's own fault, or its own abort(): it ends now, and the
        // run's init, seeing it end, ends the tree.
        signal(sig, SIG_DFL);
    } else if (sig == SIGCHLD) {
        poke();
    } else if (running != 0) {
        if (sig == SIGTSTP)
            suspend_came = 1;
        else
            ending_signal_came = sig;
        poke();
    } else {
        // Nothing to end or stop first: as if mapcheck had not caught it,
        // once this handler returns.
        signal(sig, SIG_DFL);
        raise(sig);
    }
    errno = saved;
}

void catch_signal(int sig)
{
    struct sigaction action = {};
    action.sa_sigaction = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigaction(sig, &action, nullptr);
}

// Empties the self-pipe.
void take_wake()
{
    unsigned char bytes[256];
    while (read(wake[0], bytes, sizeof bytes) > 0) {
    }
}

// Does to mapcheck what the signal does to a process that does not catch
// it: ends it, or stops it until it is continued.
void act_as_uncaught(int sig)
{
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

// Ends mapcheck as the signal asked, as if it had not been caught.
[[noreturn]] void die_of(int sig)
{
    act_as_uncaught(sig);
    _exit(128 + sig);
}

// ---- Descriptors ----

// Puts fd at `target` for the program, open across exec.
bool place(int fd, int target)
{
    if (fd == target)
        // dup2 would leave it as it is: close-on-exec.
        return fcntl(fd, F_SETFD, 0) == 0;
    return dup2(fd, target) == target;
}

// Closes every descriptor from 3 on but those kept.
void close_all_but(std::vector<int> keep)
{
    std::sort(keep.begin(), keep.end());
    unsigned from = 3;
    bool done = true;
    for (const int k : keep) {
        if (k < 3 || static_cast<unsigned>(k) < from)
            continue;
        if (static_cast<unsigned>(k) > from)
            done = done && close_range(from, static_cast<unsigned>(k) - 1, 0) == 0;
        from = static_cast<unsigned>(k) + 1;
    }
    if (done && close_range(from, ~0U, 0) == 0)
        return;
    // A kernel before 5.9: the open ones, as /proc lists them.
    std::vector<int> open_fds;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (const dirent *e = readdir(d))
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9')
                open_fds.push_back(std::atoi(e->d_name));
        closedir(d);
    } else {
        for (int fd = 3; fd < 65536; ++fd)
            open_fds.push_back(fd);
    }
    for (const int fd : open_fds)
        if (fd >= 3 && !std::binary_search(keep.begin(), keep.end(), fd))
            close(fd);
}

// Reads what there is on fd into `into`, keeping at most `limit` bytes;
// false at the end of the stream.
bool read_some(int fd, std::string &into, std::size_t limit, bool &over)
{
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN;
    if (n == 0)
        return false;
    const std::size_t room = limit > into.size() ? limit - into.size() : 0;
    into.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    if (static_cast<std::size_t>(n) > room)
        over = true;
    return true;
}

bool write_file(const std::string &path, const std::string &text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// ---- The process tree ----

// The children of a process, as the kernel lists them for each of its
// threads (or /proc, where the kernel has no such list).
std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> found;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    bool listed = false;
    if (DIR *tasks = opendir(task.c_str())) {
        while (const dirent *e = readdir(tasks)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream list(task + "/" + e->d_name + "/children");
            listed = listed || static_cast<bool>(list);
            for (long child; list >> child;)
                found.push_back(static_cast<pid_t>(child));
        }
        closedir(tasks);
    }
    if (listed)
        return found;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    const std::string parent = std::to_string(pid);
    while (const dirent *e = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || !std::getline(stat, line))
            continue;
        // "pid (name) state ppid ...", where the name may hold anything.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state;
        std::string ppid;
        if (rest >> state >> ppid && ppid == parent)
            found.push_back(static_cast<pid_t>(std::atol(e->d_name)));
    }
    closedir(proc);
    return found;
}

// A process's state and parent, as /proc/<pid>/stat has them; state 0 if
// it is gone.
struct proc_stat {
    char state = 0;
    pid_t parent = 0;
};

proc_stat stat_of(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    proc_stat s;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return s;
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    long parent = 0;
    rest >> s.state >> parent;
    s.parent = static_cast<pid_t>(parent);
    return s;
}

// A process of the tree, and the one that it was found under.
struct member {
    pid_t pid;
    pid_t parent;
};

// Sends a signal to a member, never to another process that has its pid
// now: the pidfd names one process, which is the member if its parent is
// still the one it was found under (stopped, that one can neither reap it
// nor start another). mapcheck's own children are held by it until reaped.
// False if it has another parent now (its own has ended): it is to be found
// again, under that one.
bool signal_member(const member &m, int sig)
{
    if (m.parent == getpid())
        return kill(m.pid, sig) == 0 || errno == ESRCH;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, m.pid, 0));
    if (fd < 0)
        // Gone; or before Linux 5.3, without pidfds.
        return errno != ENOSYS || kill(m.pid, sig) == 0 || errno == ESRCH;
    const proc_stat now = stat_of(m.pid);
    const bool same = now.state == 0 || now.parent == m.parent;
    if (same)
        syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0);
    close(fd);
    return same;
}

// Stops every process below `root`, breadth first, round after round, until
// a round finds none that it had not stopped and all are stopped (or gone),
// or `until` has passed. Gives every process found; in `were_running`,
// those that it stopped (not those stopped already).
std::vector<member> stop_below(pid_t root, steady::time_point until,
                               std::vector<member> *were_running, bool &complete)
{
    std::vector<member> found;
    std::set<pid_t> seen;
    for (;;) {
        bool more = false;
        std::vector<member> level;
        for (const pid_t child : children_of(root))
            level.push_back({child, root});
        while (!level.empty()) {
            std::vector<member> next;
            for (const member &m : level) {
                if (seen.count(m.pid) == 0) {
                    const char state = stat_of(m.pid).state;
                    more = true;
                    if (signal_member(m, SIGSTOP)) {
                        seen.insert(m.pid);
                        found.push_back(m);
                        if (were_running != nullptr && state != 'T' && state != 't' &&
                            state != 'Z' && state != 0)
                            were_running->push_back(m);
                    }
                }
                for (const pid_t child : children_of(m.pid))
                    next.push_back({child, m.pid});
            }
            level = std::move(next);
        }
        if (!more) {
            complete = std::all_of(found.begin(), found.end(), [](const member &m) {
                const char s = stat_of(m.pid).state;
                return s == 'T' || s == 't' || s == 'Z' || s == 'X' || s == 0;
            });
            if (complete)
                return found;
        }
        if (steady::now() >= until) {
            complete = false;
            return found;
        }
        if (!more)
            // Signals are on their way to the processes that are not
            // stopped yet.
            sched_yield();
    }
}

// ---- The program's start ----

// Whether RLIMIT_NPROC counts a user's processes in each user namespace on
// its own (Linux 5.14): before, it counted all of the user's processes.
bool process_bound_per_namespace()
{
    utsname u{};
    int major = 0;
    int minor = 0;
    return uname(&u) == 0 && std::sscanf(u.release, "%d.%d", &major, &minor) == 2 &&
           (major > 5 || (major == 5 && minor >= 14));
}

// The filter that tells mapcheck of each request for address space (mmap,
// mremap) of the program and what it starts, so that mapcheck sees those
// that the memory limit refuses. (A brk that the limit refuses is not
// seen: malloc then asks mmap.)
bool watch_memory(int &listener)
{
#if defined(__x86_64__)
    const unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    const unsigned arch = AUDIT_ARCH_AARCH64;
#else
    const unsigned arch = 0;
    return false;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mmap, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mremap, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    listener = static_cast<int>(
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
    return listener >= 0;
}

// What the program tells mapcheck on the start socket, before its exec.
struct start_message {
    char kind;     // 'S' started; 'W' started, with the memory watch; 'E' exec failed
    int value = 0; // 'E': errno
};

void tell(int socket, start_message m, int fd = -1)
{
    iovec io = {&m, sizeof m};
    msghdr h = {};
    h.msg_iov = &io;
    h.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        h.msg_control = control;
        h.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&h);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    (void)!sendmsg(socket, &h, MSG_NOSIGNAL);
}

// What the init tells mapcheck on the facts pipe.
struct facts_record {
    char kind;        // 'X' the program ended; 'F' it could not be started (fork failed)
    int status = 0;   // 'X': its wait status; 'F': errno
    long max_rss = 0; // 'X': its peak resident memory, in KiB
};

// Everything that a run is made of, from its pipes to its facts.
struct run_state {
    const run_limits *limits = nullptr;
    // Open the pipes.
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    int start[2] = {-1, -1}; // the program to mapcheck, before its exec
    int facts[2] = {-1, -1}; // the init to mapcheck, when the program ends
    int go[2] = {-1, -1};    // mapcheck to the init, once its namespaces are set
    // Spawn.
    pid_t mapcheck = 0;
    pid_t init = -1;
    bool in_namespaces = false;
    bool as_nobody = false; // mapcheck is root: the program runs as nobody
    bool bound_processes = false;
    std::vector<std::string> environment;
    int spawn_errno = 0;
    steady::time_point started;
    steady::time_point deadline;
    // Wait and drain.
    pid_t program = 0; // as mapcheck numbers it, once the program has said so
    int watch = -1;    // the memory watch's listener
    std::string out_text;
    std::string err_text;
    bool out_over = false;
    bool err_over = false;
    int exec_errno = 0;
    bool program_ended = false;
    int status = 0;
    long max_rss = 0;
    int fork_errno = 0;
    bool init_gone = false;
    bool ending = false; // the tree is being stopped or ended by mapcheck
    bool timed_out = false;
    bool memory_refused = false;
    double wall = 0;
    double stopped = 0;
    double cpu = 0;
    int ending_signal = 0;
    // End the tree.
    bool all_ended = true;
};

void close_fd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

[[noreturn]] void could_not_start(int socket, int e)
{
    tell(socket, {'E', e});
    _exit(127);
}

// The program's side: its start state, then the program.
[[noreturn]] void start_program(run_state &r, const std::filesystem::path &program, pid_t parent)
{
    // A session of its own, with no terminal: the terminal's keys reach
    // mapcheck alone. Killed with its parent, the init.
    setsid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
    // Every signal as a program that a shell starts has it: not ignored, not
    // caught, not blocked (all are blocked here until now).
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        sigaction(sig, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);

    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || !place(null, STDIN_FILENO) || !place(r.out[1], STDOUT_FILENO) ||
        !place(r.err[1], STDERR_FILENO))
        could_not_start(r.start[1], errno);
    close_all_but({r.start[1]});

    // The limits, as a judge sets them: no core file; no file larger than
    // a judge's output; the memory; and, in its own user namespace, the
    // processes (counted there alone, with the init among them unless the
    // program runs as a user of its own).
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const rlimit file_size = {32 << 20, 32 << 20};
    setrlimit(RLIMIT_FSIZE, &file_size);
    if (r.limits->memory > 0) {
        const rlimit memory = {r.limits->memory, r.limits->memory};
        setrlimit(RLIMIT_AS, &memory);
    }
    if (r.bound_processes && r.in_namespaces) {
        const rlim_t n = static_cast<rlim_t>(r.limits->processes) + (r.as_nobody ? 0 : 1);
        const rlimit processes = {n, n};
        setrlimit(RLIMIT_NPROC, &processes);
    }

    int self = -1; // the program, opened while it can still be reached
    if (r.as_nobody) {
        self = open(program.c_str(), O_PATH | O_CLOEXEC);
        if (setgroups(0, nullptr) != 0 || setresgid(judged_id, judged_id, judged_id) != 0 ||
            setresuid(judged_id, judged_id, judged_id) != 0)
            could_not_start(r.start[1], errno);
    } else if (geteuid() == 0) {
        // Root where nobody could not be mapped, or no namespace made: the
        // program keeps the user, but has none of root's powers (reading
        // mapcheck's memory among them), nor can it gain them.
        prctl(PR_SET_SECUREBITS, SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP |
                                     SECBIT_NO_SETUID_FIXUP_LOCKED | SECBIT_KEEP_CAPS_LOCKED);
        for (int cap = 0; prctl(PR_CAPBSET_READ, cap) >= 0; ++cap)
            prctl(PR_CAPBSET_DROP, cap);
    }
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    // Again: a change of user clears it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
    int listener = -1;
    if (r.limits->memory > 0 && watch_memory(listener)) {
        tell(r.start[1], {'W'}, listener);
        close(listener);
    } else {
        tell(r.start[1], {'S'});
    }
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<char *> env;
    for (std::string &v : r.environment)
        env.push_back(v.data());
    env.push_back(nullptr);
    char *const argv[] = {const_cast<char *>(program.c_str()), nullptr};
    execve(program.c_str(), argv, env.data());
    if (self >= 0 && errno == EACCES)
        // Not reachable by nobody (root's folder): the file opened as root.
        syscall(SYS_execveat, self, "", argv, env.data(), AT_EMPTY_PATH);
    const int e = errno;
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    could_not_start(r.start[1], e);
}

// The init's own end, without mapcheck (which has gone, however): where
// there is no namespace to end with it, it stops and ends everything below
// it first.
[[noreturn]] void init_ends_all()
{
    const steady::time_point until = steady::now() + end_limit;
    for (;;) {
        bool complete = false;
        const std::vector<member> all = stop_below(getpid(), until, nullptr, complete);
        for (const member &m : all)
            signal_member(m, SIGKILL);
        sigset_t chld;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        pid_t w;
        while ((w = waitpid(-1, nullptr, WNOHANG | __WALL)) > 0) {
        }
        if ((w < 0 && errno == ECHILD) || steady::now() >= until)
            _exit(0);
        const timespec tick = {0, 10 * 1000 * 1000};
        sigtimedwait(&chld, nullptr, &tick);
    }
}

// The run's init: it starts the program, tells mapcheck how it ended, and
// reaps everything orphaned below it as it comes, until nothing is left or
// mapcheck asks it to end everything (in a namespace: every process there
// is killed at once, and then reaped here, which counts their processor
// time). Every signal stays blocked: one that the program sends it waits
// unheeded.
[[noreturn]] void be_init(run_state &r, const std::filesystem::path &program)
{
    // None of mapcheck's handlers here.
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            sigaction(sig, &default_action, nullptr);
    // Ended with mapcheck: with the namespace, or ending all itself.
    prctl(PR_SET_PDEATHSIG, r.in_namespaces ? SIGKILL : SIGTERM);
    close_all_but({r.out[1], r.err[1], r.start[1], r.facts[1], r.go[0]});
    char go = 0;
    if (read(r.go[0], &go, 1) != 1 || (!r.in_namespaces && getppid() != r.mapcheck))
        _exit(0); // mapcheck has gone
    r.as_nobody = go == 'N';
    // Dumpable until now, for mapcheck to map its namespace; from here on
    // its memory, a copy of mapcheck's, is out of the program's reach.
    prctl(PR_SET_DUMPABLE, 0);
    setsid();
    if (!r.in_namespaces)
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t self = getpid();
    const pid_t program_pid = fork();
    if (program_pid == 0)
        start_program(r, program, self);
    facts_record record{'X'};
    if (program_pid < 0) {
        record = {'F', errno};
        (void)!write(r.facts[1], &record, sizeof record);
        _exit(0);
    }
    close(r.out[1]);
    close(r.err[1]);
    close(r.start[1]);
    sigset_t waited;
    sigemptyset(&waited);
    sigaddset(&waited, SIGCHLD);
    sigaddset(&waited, SIGTERM);
    const int signals = signalfd(-1, &waited, SFD_CLOEXEC);
    bool ending = false;
    for (;;) {
        int status = 0;
        rusage usage{};
        pid_t w;
        while ((w = wait4(-1, &status, (ending ? 0 : WNOHANG) | __WALL, &usage)) > 0)
            if (w == program_pid) {
                record.status = status;
                record.max_rss = usage.ru_maxrss;
                (void)!write(r.facts[1], &record, sizeof record);
            }
        if (w < 0 && errno == ECHILD)
            _exit(0);
        pollfd p[2] = {{signals, POLLIN, 0}, {r.go[0], POLLIN, 0}};
        if (poll(p, 2, -1) <= 0)
            continue;
        if ((p[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            if (read(signals, &info, sizeof info) == sizeof info && info.ssi_signo == SIGTERM &&
                !r.in_namespaces && getppid() != r.mapcheck)
                init_ends_all();
        }
        if ((p[1].revents & (POLLIN | POLLHUP)) != 0) {
            if (read(r.go[0], &go, 1) != 1 && !r.in_namespaces)
                init_ends_all(); // mapcheck has gone
            if (r.in_namespaces) {
                // Every process of the namespace but this one: none can
                // start another once it has been signalled.
                kill(-1, SIGKILL);
                ending = true;
            }
        }
    }
}

// ---- The phases of a run ----

bool open_pipes(run_state &r)
{
    const int one = 1;
    if (pipe2(r.out, O_CLOEXEC) != 0 || pipe2(r.err, O_CLOEXEC) != 0 ||
        pipe2(r.facts, O_CLOEXEC) != 0 || pipe2(r.go, O_CLOEXEC) != 0 ||
        socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, r.start) != 0 ||
        setsockopt(r.start[0], SOL_SOCKET, SO_PASSCRED, &one, sizeof one) != 0) {
        r.spawn_errno = errno;
        return false;
    }
    // Only mapcheck's ends are non-blocking: the program writes as into any
    // pipe, waiting while it is full.
    for (const int fd : {r.out[0], r.err[0], r.start[0], r.facts[0]})
        fcntl(fd, F_SETFL, O_NONBLOCK);
    return true;
}

// The judge's environment: a PATH of the system's own, mapcheck's own
// variables (MAPCHECK_..., from its environment, as a tester gives them)
// with MAPCHECK=judge and nothing of a learner's MAPCHECK_PEOPLE, then
// `variables`.
std::vector<std::string> judge_environment(const std::vector<std::string> &variables)
{
    std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "MAPCHECK=judge"};
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        if (v.rfind("MAPCHECK_", 0) == 0 && v.rfind("MAPCHECK_PEOPLE=", 0) != 0)
            env.push_back(v);
    }
    for (const std::string &v : variables) {
        const std::string name = v.substr(0, v.find('=') + 1);
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string &e) { return e.rfind(name, 0) == 0; }),
                  env.end());
        env.push_back(v);
    }
    return env;
}

// Maps the init's user namespace: mapcheck's own user and group, as they
// are; as root, nobody too, for the program.
bool map_ids(run_state &r)
{
    const std::string proc = "/proc/" + std::to_string(r.init);
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0 && write_file(proc + "/uid_map", "0 0 1\n65534 65534 1\n") &&
        write_file(proc + "/gid_map", "0 0 1\n65534 65534 1\n")) {
        r.as_nobody = true;
        return true;
    }
    const std::string u = std::to_string(uid);
    const std::string g = std::to_string(gid);
    return write_file(proc + "/uid_map", u + " " + u + " 1\n") &&
           (write_file(proc + "/setgroups", "deny") || true) &&
           write_file(proc + "/gid_map", g + " " + g + " 1\n");
}

bool spawn(run_state &r, const std::filesystem::path &program)
{
    r.mapcheck = getpid();
    // The child starts with every signal blocked, until it has put back the
    // dispositions that mapcheck's handlers replaced.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    for (const bool namespaces : {true, false}) {
        r.in_namespaces = namespaces;
        r.as_nobody = false;
        // The init's /proc files, its namespace's map among them, are its
        // user's (not root's) only while its memory is dumpable: so it is
        // born, as mapcheck is for that moment, and stays until it is told
        // to go on, while no program of this run (nor of any before) runs;
        // a process of the same user outside the namespace could read it
        // then, as it could ask that user's other programs anything.
        // Root writes any map.
        const bool user_writes_map = namespaces && geteuid() != 0;
        if (user_writes_map)
            prctl(PR_SET_DUMPABLE, 1);
        r.init = namespaces
                     ? static_cast<pid_t>(syscall(SYS_clone, CLONE_NEWUSER | CLONE_NEWPID | SIGCHLD,
                                                  nullptr, nullptr, nullptr, nullptr))
                     : fork();
        if (r.init == 0)
            be_init(r, program);
        if (user_writes_map)
            prctl(PR_SET_DUMPABLE, 0);
        if (r.init < 0)
            continue;
        if (!namespaces || map_ids(r))
            break;
        // Namespaces that cannot be mapped (a kernel that restricts them):
        // without them.
        kill(r.init, SIGKILL);
        waitpid(r.init, nullptr, __WALL);
        r.init = -1;
    }
    const int fork_errno = errno;
    r.started = steady::now();
    r.deadline = r.started + std::chrono::duration_cast<steady::duration>(
                                 std::chrono::duration<double>(r.limits->seconds));
    sigprocmask(SIG_SETMASK, &old, nullptr);
    for (int *fd : {&r.out[1], &r.err[1], &r.start[1], &r.facts[1], &r.go[0]})
        close_fd(*fd);
    if (r.init < 0) {
        r.spawn_errno = fork_errno;
        return false;
    }
    const char go = r.as_nobody ? 'N' : 'G';
    (void)!write(r.go[1], &go, 1);
    return true;
}

// Takes a request for address space that the memory watch reports, and
// lets it go on: the kernel refuses it if it goes past the limit, and it
// does exactly when the process's size and the request pass it.
void take_watched(run_state &r)
{
    static seccomp_notif_sizes sizes = {};
    if (sizes.seccomp_notif == 0 && syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) {
        close_fd(r.watch);
        return;
    }
    std::vector<char> request(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
    std::vector<char> response(
        std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    auto *n = reinterpret_cast<seccomp_notif *>(request.data());
    if (ioctl(r.watch, SECCOMP_IOCTL_NOTIF_RECV, n) != 0)
        return; // the process went (a signal) before it was read
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    std::uint64_t asked = 0;
    if (n->data.nr == __NR_mmap && (n->data.args[3] & (MAP_FIXED | MAP_FIXED_NOREPLACE)) == 0)
        asked = n->data.args[1];
    else if (n->data.nr == __NR_mremap && n->data.args[2] > n->data.args[1])
        asked = n->data.args[2] - n->data.args[1];
    std::uint64_t size = 0; // in pages
    std::ifstream("/proc/" + std::to_string(n->pid) + "/statm") >> size;
    if (asked > 0 && ioctl(r.watch, SECCOMP_IOCTL_NOTIF_ID_VALID, &n->id) == 0 &&
        size + (asked + page - 1) / page > r.limits->memory / page)
        r.memory_refused = true;
    auto *answer = reinterpret_cast<seccomp_notif_resp *>(response.data());
    answer->id = n->id;
    answer->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    ioctl(r.watch, SECCOMP_IOCTL_NOTIF_SEND, answer);
}

// Reads what the program says before its exec.
bool take_start(run_state &r)
{
    start_message m{};
    iovec io = {&m, sizeof m};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int))] = {};
    msghdr h = {};
    h.msg_iov = &io;
    h.msg_iovlen = 1;
    h.msg_control = control;
    h.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(r.start[0], &h, MSG_CMSG_CLOEXEC);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN;
    if (n == 0)
        return false;
    for (cmsghdr *c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
        if (c->cmsg_level != SOL_SOCKET)
            continue;
        if (c->cmsg_type == SCM_CREDENTIALS) {
            ucred who{};
            std::memcpy(&who, CMSG_DATA(c), sizeof who);
            r.program = who.pid; // as mapcheck numbers it, whatever its namespace
        } else if (c->cmsg_type == SCM_RIGHTS) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
            if (m.kind == 'W' && r.watch < 0) {
                r.watch = fd;
                fcntl(fd, F_SETFL, O_NONBLOCK);
            } else {
                close(fd);
            }
        }
    }
    if (m.kind == 'E')
        r.exec_errno = m.value;
    return true;
}

// Reaps mapcheck's children that have ended: the init, and in a tree
// without namespaces whatever was orphaned to mapcheck when the init went.
void reap(run_state &r)
{
    int status = 0;
    rusage usage{};
    pid_t w;
    while ((w = wait4(-1, &status, WNOHANG | __WALL, &usage)) > 0) {
        r.cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        if (w == r.init)
            r.init_gone = true;
        if (w == r.program && r.program > 0 && !r.program_ended) {
            r.program_ended = true;
            r.status = status;
            r.max_rss = usage.ru_maxrss;
        }
    }
    // The init stopped, and not by mapcheck: by the program (its parent,
    // without a namespace). It goes on, to tell of the program's end.
    siginfo_t stopped{};
    if (!r.ending && !r.init_gone && r.init > 0 &&
        waitid(P_PID, static_cast<id_t>(r.init), &stopped, WSTOPPED | WNOHANG) == 0 &&
        stopped.si_pid == r.init)
        kill(r.init, SIGCONT);
}

// Ctrl-Z: the program's tree stops, then mapcheck, as the terminal asked;
// once continued (fg), the tree goes on where it was. The time between is
// not the program's.
void suspend(run_state &r)
{
    r.ending = true;
    bool complete = false;
    std::vector<member> stopped;
    stop_below(getpid(), steady::now() + end_limit, &stopped, complete);
    const steady::time_point at = steady::now();
    act_as_uncaught(SIGTSTP);
    // Continued.
    catch_signal(SIGTSTP);
    const steady::duration away = steady::now() - at;
    r.stopped += std::chrono::duration<double>(away).count();
    r.deadline += away;
    for (const member &m : stopped)
        signal_member(m, SIGCONT);
    r.ending = false;
}

void end_tree(run_state &r);

// Reads how the program ended, as its init tells it.
void take_facts(run_state &r)
{
    facts_record record{};
    const ssize_t n = read(r.facts[0], &record, sizeof record);
    if (n == static_cast<ssize_t>(sizeof record) && record.kind == 'X' && !r.program_ended) {
        r.program_ended = true;
        r.status = record.status;
        r.max_rss = record.max_rss;
    } else if (n == static_cast<ssize_t>(sizeof record) && record.kind == 'F') {
        r.fork_errno = record.status;
        r.program_ended = true;
    } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        close_fd(r.facts[0]);
    }
}

// Waits for the program's end, or for a limit, reading its outputs as they
// come and taking what mapcheck is told; then ends the tree, and reads what
// is left in the pipes. A signal that ends mapcheck ends the tree, and the
// run.
void wait_and_drain(run_state &r)
{
    bool ended = false;
    steady::time_point drain_until;
    for (;;) {
        take_wake();
        reap(r);
        // What the init said before it went.
        if (r.init_gone && r.facts[0] >= 0)
            take_facts(r);
        if (ending_signal_came != 0) {
            r.ending_signal = ending_signal_came;
            if (!ended)
                end_tree(r);
            return;
        }
        if (suspend_came != 0) {
            suspend_came = 0;
            if (!ended)
                suspend(r);
        }
        const bool over_time = steady::now() >= r.deadline;
        if (!ended && (r.program_ended || r.init_gone || r.out_over || over_time)) {
            r.timed_out = !(r.program_ended || r.init_gone || r.out_over);
            r.wall = seconds_between(r.started, steady::now()) - r.stopped;
            end_tree(r);
            ended = true;
            drain_until = steady::now() + drain_limit;
        }
        if (ended && ((r.out[0] < 0 && r.err[0] < 0) || steady::now() >= drain_until))
            return;
        pollfd p[6] = {{r.out[0], POLLIN, 0},   {r.err[0], POLLIN, 0}, {r.start[0], POLLIN, 0},
                       {r.facts[0], POLLIN, 0}, {r.watch, POLLIN, 0},  {wake[0], POLLIN, 0}};
        const int ready = poll(p, 6, ms_until(ended ? drain_until : r.deadline));
        if (ready < 0 && errno != EINTR) {
            // Nothing is known of the program's end: it is ended, and the
            // run is no run.
            r.spawn_errno = errno;
            if (!ended)
                end_tree(r);
            return;
        }
        if (ready <= 0)
            continue;
        const short readable = POLLIN | POLLHUP | POLLERR;
        if (r.out[0] >= 0 && (p[0].revents & readable) != 0 &&
            !read_some(r.out[0], r.out_text, r.limits->output, r.out_over))
            close_fd(r.out[0]);
        if (r.err[0] >= 0 && (p[1].revents & readable) != 0 &&
            !read_some(r.err[0], r.err_text, error_limit, r.err_over))
            close_fd(r.err[0]);
        if (r.start[0] >= 0 && (p[2].revents & readable) != 0 && !take_start(r))
            close_fd(r.start[0]);
        if (r.facts[0] >= 0 && (p[3].revents & readable) != 0)
            take_facts(r);
        if (r.watch >= 0 && (p[4].revents & POLLIN) != 0)
            take_watched(r);
        else if (r.watch >= 0 && (p[4].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            close_fd(r.watch);
    }
}

// Ends the program's tree: with its namespace, killing the init; without,
// stopped first, then killed, round after round, until mapcheck has no
// child left. Within end_limit; what outlasts it is said in all_ended.
void end_tree(run_state &r)
{
    r.ending = true;
    const steady::time_point until = steady::now() + end_limit;
    // Asked first, the init ends its namespace and reaps it; killed, should
    // it not have within half the limit, the kernel does, but for the
    // processor time of what it had not reaped.
    const steady::time_point kill_init = steady::now() + end_limit / 2;
    bool init_killed = false;
    if (r.in_namespaces && !r.init_gone) {
        const char end = 'E';
        (void)!write(r.go[1], &end, 1);
    }
    for (;;) {
        if (r.in_namespaces && !r.init_gone && !init_killed && steady::now() >= kill_init) {
            kill(r.init, SIGKILL);
            init_killed = true;
        }
        reap(r);
        siginfo_t info{};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT | __WALL) != 0 && errno == ECHILD)
            break;
        if (!r.in_namespaces || r.init_gone) {
            bool complete = false;
            for (const member &m : stop_below(getpid(), until, nullptr, complete))
                signal_member(m, SIGKILL);
        }
        if (steady::now() >= until) {
            r.all_ended = false;
            break;
        }
        pollfd p = {wake[0], POLLIN, 0};
        if (poll(&p, 1, ms_until(init_killed || !r.in_namespaces ? until : kill_init)) > 0)
            take_wake();
    }
    close_fd(r.go[1]);
    close_fd(r.watch);
    close_fd(r.start[0]);
    close_fd(r.facts[0]);
}

run_result read_facts(run_state &r)
{
    run_result f;
    for (int *fd : {&r.out[0], &r.err[0]})
        close_fd(*fd);
    f.out = std::move(r.out_text);
    f.err = std::move(r.err_text);
    f.wall_seconds = std::max(0.0, r.wall);
    f.cpu_seconds = r.cpu;
    f.stopped_seconds = r.stopped;
    f.all_ended = r.all_ended;
    f.peak_memory = static_cast<std::uint64_t>(std::max(0L, r.max_rss)) * 1024;
    f.memory_limit_reached = r.memory_refused;
    const int failure = r.exec_errno != 0 ? r.exec_errno : r.fork_errno;
    if (r.spawn_errno != 0 || failure != 0) {
        f.end = run_result::ending::not_started;
        f.why_not_started = r.exec_errno != 0 ? run_result::start_failure::refused
                                              : run_result::start_failure::no_resources;
        f.system_error = r.spawn_errno != 0 ? r.spawn_errno : failure;
        f.system_error_text = std::strerror(f.system_error);
        return f;
    }
    if (r.timed_out) {
        f.end = run_result::ending::time_limit;
    } else if (r.out_over) {
        f.end = run_result::ending::output_limit;
    } else if (!r.program_ended) {
        // Its init went before it could say: the program was killed with it.
        f.end = run_result::ending::signalled;
        f.signal = SIGKILL;
    } else if (WIFEXITED(r.status)) {
        f.exit_status = WEXITSTATUS(r.status);
    } else if (WIFSIGNALED(r.status)) {
        f.end = run_result::ending::signalled;
        f.signal = WTERMSIG(r.status);
    }
    if (f.end == run_result::ending::signalled) {
        const char *abbrev = sigabbrev_np(f.signal);
        f.signal_name = abbrev != nullptr ? std::string("SIG") + abbrev : "";
    }
    return f;
}

} // namespace

void start_up()
{
    if (started_up)
        return;
    started_up = true;
    // Nothing of mapcheck's memory (the answers) can be read by another
    // process of the same user, nor written to a core file.
    prctl(PR_SET_DUMPABLE, 0);
    // Descriptors 0-2 closed at start would be the numbers of the first
    // files opened: the null device takes them. mapcheck's own output, had
    // it none, still has none.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        stdout_was_closed |= fd == STDOUT_FILENO;
        const int null = open("/dev/null", O_RDWR);
        if (null > fd) {
            dup2(null, fd);
            close(null);
        }
    }
    // Every process below mapcheck that loses its parent becomes mapcheck's
    // child, so that it can be found and ended.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        wake[0] = wake[1] = -1;
    sigset_t handled;
    sigemptyset(&handled);
    std::vector<int> signals(std::begin(ending_signals), std::end(ending_signals));
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        signals.push_back(sig);
    signals.push_back(SIGTSTP);
    for (const int sig : signals) {
        // One ignored when mapcheck started (nohup, a background job) stays
        // ignored.
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
            suspend_ignored = suspend_ignored || sig == SIGTSTP;
            continue;
        }
        catch_signal(sig);
        sigaddset(&handled, sig);
    }
    // Caught, SIGCHLD wakes the poll; and were it ignored by whoever started
    // mapcheck, the kernel would reap the program before mapcheck could.
    catch_signal(SIGCHLD);
    sigaddset(&handled, SIGCHLD);
    sigprocmask(SIG_UNBLOCK, &handled, nullptr);
    // A reader of mapcheck's output that has gone is a failure to say, not a
    // silent end.
    signal(SIGPIPE, SIG_IGN);
}

run_result run_program(const std::filesystem::path &program, const run_limits &limits,
                       const std::vector<std::string> &variables)
{
    start_up();
    run_state r;
    r.limits = &limits;
    r.environment = judge_environment(variables);
    r.bound_processes = limits.processes > 0 && process_bound_per_namespace();
    if (!suspend_ignored)
        // Stopped before, mapcheck may have its default back.
        catch_signal(SIGTSTP);
    take_wake();
    ending_signal_came = 0;
    suspend_came = 0;
    running = 1;
    if (wake[0] < 0 || !open_pipes(r) || !spawn(r, program)) {
        if (r.spawn_errno == 0)
            r.spawn_errno = EMFILE;
    } else {
        wait_and_drain(r);
    }
    running = 0;
    for (int *fd : {&r.out[1], &r.err[1], &r.start[1], &r.facts[1], &r.go[0], &r.go[1]})
        close_fd(*fd);
    if (r.ending_signal != 0)
        die_of(r.ending_signal);
    return read_facts(r);
}

std::string pause_prompt()
{
    return "";
}

std::filesystem::path own_folder()
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
}

namespace {

// Whether the locale's character set is GBK or a superset of it. The
// program is static: it reads the locale's name, as the C library would,
// rather than load the locale.
bool locale_is_gbk()
{
    const char *name = nullptr;
    for (const char *var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        name = std::getenv(var);
        if (name != nullptr && *name != '\0')
            break;
    }
    if (name == nullptr)
        return false;
    std::string locale = name;
    const std::size_t at = locale.find('@');
    if (at != std::string::npos)
        locale.erase(at);
    const std::size_t dot = locale.find('.');
    if (dot == std::string::npos)
        // Without a character set named, zh_CN and zh_SG are GB2312, which
        // GBK contains.
        return locale == "zh_CN" || locale == "zh_SG";
    std::string charset;
    for (const char c : locale.substr(dot + 1))
        if (c != '-' && c != '_')
            charset += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return charset == "gbk" || charset == "gb18030" || charset == "gb2312" || charset == "euccn" ||
           charset == "cp936";
}

} // namespace

namespace {

// Writes all of `bytes` to fd; false, and why, when it cannot.
bool write_all(int fd, const std::string &bytes, std::string *failure)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor left non-blocking by whoever started mapcheck.
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, -1);
        } else if (n == 0 || errno != EINTR) {
            if (failure != nullptr)
                *failure = n < 0 ? std::strerror(errno) : "nothing could be written";
            return false;
        }
    }
    return true;
}

} // namespace

bool write_text(const std::string &utf8, std::string *failure)
{
    start_up();
    if (stdout_was_closed) {
        if (failure != nullptr)
            *failure = "standard output is closed";
        return false;
    }
    return write_all(STDOUT_FILENO, locale_is_gbk() ? utf8_to_gbk(utf8) : utf8, failure);
}

void write_error(const std::string &utf8)
{
    write_all(STDERR_FILENO, locale_is_gbk() ? utf8_to_gbk(utf8) : utf8, nullptr);
}

bool console_of_its_own()
{
    return false;
}

void wait_for_key()
{
}
