#include "gbk.h"
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

const char *const built_program = "build/mapdemo";
const bool on_windows = false;

namespace {

using steady = std::chrono::steady_clock;

const std::size_t error_limit = 16 * 1024;
// How long ending everything that a program started may take: a killed
// process ends at once, unless the kernel holds it (a disk that does not
// answer); past this mapcheck goes on without it.
const std::chrono::milliseconds end_limit(3000);
// How long the pipes are still read once the program has ended and
// everything it started has been killed: what they wrote is there at once,
// and only a process that could not be killed holds them open.
const std::chrono::milliseconds drain_limit(250);

bool started_up = false;
bool stdout_was_closed = false;
// The self-pipe: a byte for each signal that came, so that one poll waits
// for the program's output, its end and mapcheck's own signals together.
int wake[2] = {-1, -1};
// A program is being run: a signal that asks mapcheck to end waits until
// the program and everything it started have ended.
volatile sig_atomic_t running = 0;
// Such a signal: as it came, should the self-pipe be full; as taken.
volatile sig_atomic_t stop_signal_came = 0;
int stop_signal = 0;

const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

void on_signal(int sig)
{
    const int saved = errno;
    if (sig != SIGCHLD && running == 0) {
        // Nothing to end first: mapcheck ends as the signal asks, as soon as
        // this handler returns.
        signal(sig, SIG_DFL);
        raise(sig);
    } else {
        if (sig != SIGCHLD)
            stop_signal_came = sig;
        const unsigned char byte = static_cast<unsigned char>(sig);
        (void)!write(wake[1], &byte, 1);
    }
    errno = saved;
}

// Empties the self-pipe; keeps a signal that asks mapcheck to end.
void take_signals()
{
    unsigned char bytes[256];
    while (read(wake[0], bytes, sizeof bytes) > 0) {
    }
    if (stop_signal == 0)
        stop_signal = stop_signal_came;
}

// Ends mapcheck as the signal asked, as if it had not been caught.
[[noreturn]] void die_of(int sig)
{
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// Milliseconds from now to `until`, rounded up, for poll.
int ms_until(steady::time_point until)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - steady::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

double seconds_between(steady::time_point from, steady::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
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

// mapcheck's children, as the kernel lists them for each of its threads (or
// /proc, where the kernel has no such list).
std::vector<pid_t> children()
{
    std::vector<pid_t> found;
    bool listed = false;
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (const dirent *e = readdir(tasks)) {
            std::ifstream list(std::string("/proc/self/task/") + e->d_name + "/children");
            listed |= e->d_name[0] != '.' && static_cast<bool>(list);
            for (long pid; list >> pid;)
                found.push_back(static_cast<pid_t>(pid));
        }
        closedir(tasks);
    }
    if (listed)
        return found;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    const std::string self = std::to_string(getpid());
    while (const dirent *e = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || !std::getline(stat, line))
            continue;
        // "pid (name) state ppid ...", where the name may hold anything.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state;
        std::string ppid;
        if (rest >> state >> ppid && ppid == self)
            found.push_back(static_cast<pid_t>(std::atol(e->d_name)));
    }
    closedir(proc);
    return found;
}

// Ends the program and everything it started, and reaps them all: its
// group, then each process left. mapcheck is the subreaper of every process
// below it, so each of them is its child by now, or becomes one when its
// parent is ended: mapcheck's children are ended, round after round, until
// it has none. `status` gets the program's own. Within end_limit.
void end_everything(pid_t pid, int &status)
{
    // Not reaped yet, the program holds its pid and its group's id: neither
    // can be another process's while they are killed.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    const steady::time_point until = steady::now() + end_limit;
    for (;;) {
        int st = 0;
        pid_t w;
        while ((w = waitpid(-1, &st, WNOHANG)) > 0)
            if (w == pid)
                status = st;
        if (w < 0 && errno == ECHILD)
            return;
        // Each is mapcheck's child, not yet reaped: its pid, and the id of a
        // group it made, are still its own.
        for (const pid_t child : children()) {
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
        }
        if (steady::now() >= until)
            return;
        pollfd p{wake[0], POLLIN, 0};
        if (poll(&p, 1, ms_until(until)) > 0)
            take_signals();
    }
}

// Whether the program has ended, without reaping it.
bool has_ended(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Puts fd at `target` for the program, open across exec.
bool place(int fd, int target)
{
    if (fd == target)
        // dup2 would leave it as it is: close-on-exec.
        return fcntl(fd, F_SETFD, 0) == 0;
    return dup2(fd, target) == target;
}

// Closes every descriptor from 3 on but `keep` (which closes itself at
// exec), so that nothing of mapcheck's reaches the program.
void close_from_3(int keep)
{
    if ((keep == 3 || close_range(3, static_cast<unsigned>(keep) - 1, 0) == 0) &&
        close_range(static_cast<unsigned>(keep) + 1, ~0U, 0) == 0)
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
        if (fd >= 3 && fd != keep)
            close(fd);
}

double cpu_of_children()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The child's side: the program's start state, then the program.
[[noreturn]] void start_program(const std::filesystem::path &program, pid_t parent, int out,
                                int err, int failed, const std::vector<std::string> &variables)
{
    unsetenv("MAPCHECK_PEOPLE");
    for (const std::string &v : variables)
        putenv(const_cast<char *>(v.c_str()));
    // A process group of its own, so that what it starts can be ended with
    // it; and killed with mapcheck, should mapcheck be killed beyond
    // catching.
    setpgid(0, 0);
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
    sigprocmask(SIG_SETMASK, &none, nullptr);

    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0 && place(null, STDIN_FILENO) && place(out, STDOUT_FILENO) &&
        place(err, STDERR_FILENO)) {
        close_from_3(failed);
        execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
    }
    const int e = errno;
    (void)!write(failed, &e, sizeof e);
    _exit(127);
}

} // namespace

void start_up()
{
    if (started_up)
        return;
    started_up = true;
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
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t handled;
    sigemptyset(&handled);
    for (const int sig : stop_signals) {
        // One ignored when mapcheck started (nohup) stays ignored.
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &action, nullptr);
        sigaddset(&handled, sig);
    }
    // Caught, SIGCHLD wakes the poll; and were it ignored by whoever started
    // mapcheck, the kernel would reap the program before mapcheck could.
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, nullptr);
    sigaddset(&handled, SIGCHLD);
    sigprocmask(SIG_UNBLOCK, &handled, nullptr);
    // A reader of mapcheck's output that has gone is a failure to say, not a
    // silent end.
    signal(SIGPIPE, SIG_IGN);
}

run_result run_program(const std::filesystem::path &program, const run_limits &limits,
                       const std::vector<std::string> &variables)
{
    const double seconds = limits.seconds;
    const std::size_t output_limit = limits.output;
    start_up();
    run_result r;
    auto fail = [&r](int e) {
        r.end = run_result::ending::not_started;
        r.why_not_started = run_result::start_failure::no_resources;
        r.system_error = e;
        r.system_error_text = std::strerror(e);
    };
    if (wake[0] < 0) {
        fail(EMFILE);
        return r;
    }
    int out[2];
    int err[2];
    int failed[2]; // the child's errno when it cannot start the program
    if (pipe2(out, O_CLOEXEC) != 0) {
        fail(errno);
        return r;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        fail(errno);
        close(out[0]);
        close(out[1]);
        return r;
    }
    if (pipe2(failed, O_CLOEXEC) != 0) {
        fail(errno);
        for (const int fd : {out[0], out[1], err[0], err[1]})
            close(fd);
        return r;
    }
    // Only mapcheck's ends are non-blocking: the program writes as into any
    // pipe, waiting while it is full.
    for (const int fd : {out[0], err[0], failed[0]})
        fcntl(fd, F_SETFL, O_NONBLOCK);
    // The child starts with every signal blocked, until it has put back the
    // dispositions that mapcheck's handlers replaced.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    take_signals();
    stop_signal = 0;
    running = 1;
    const double cpu_before = cpu_of_children();
    const pid_t parent = getpid();
    const steady::time_point start = steady::now();
    const pid_t pid = fork();
    if (pid == 0)
        start_program(program, parent, out[1], err[1], failed[1], variables);
    const int fork_errno = errno;
    if (pid > 0)
        setpgid(pid, pid);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    for (const int fd : {out[1], err[1], failed[1]})
        close(fd);
    if (pid < 0) {
        running = 0;
        fail(fork_errno);
        for (const int fd : {out[0], err[0], failed[0]})
            close(fd);
        return r;
    }

    const steady::time_point deadline = start + std::chrono::duration_cast<steady::duration>(
                                                    std::chrono::duration<double>(seconds));
    int fds[3] = {out[0], err[0], failed[0]}; // -1 once at its end
    bool timed_out = false;
    bool too_much = false;
    std::string exec_errno;
    bool err_over = false;
    bool exec_over = false;
    bool ended = false;
    int status = 0;
    int poll_errno = 0;
    steady::time_point drain_until;
    auto end_it = [&] {
        end_everything(pid, status);
        ended = true;
        drain_until = steady::now() + drain_limit;
    };
    for (;;) {
        if (ended && fds[0] < 0 && fds[1] < 0 && fds[2] < 0)
            break;
        const steady::time_point until = ended ? drain_until : deadline;
        // Checked before each poll, since a program that writes without end
        // never lets one time out.
        if (steady::now() >= until) {
            if (ended)
                break;
            timed_out = true;
            r.wall_seconds = seconds_between(start, steady::now());
            end_it();
            continue;
        }
        pollfd p[4] = {
            {fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {fds[2], POLLIN, 0}, {wake[0], POLLIN, 0}};
        const int ready = poll(p, 4, ms_until(until));
        if (ready < 0 && errno != EINTR) {
            // Nothing is known of the program's end: it is ended, and the run
            // is no run.
            poll_errno = errno;
            if (!ended)
                end_it();
            break;
        }
        if (ready <= 0)
            continue;
        const short readable = POLLIN | POLLHUP | POLLERR;
        if (fds[0] >= 0 && (p[0].revents & readable) != 0 &&
            !read_some(fds[0], r.out, output_limit, too_much)) {
            close(fds[0]);
            fds[0] = -1;
        }
        if (fds[1] >= 0 && (p[1].revents & readable) != 0 &&
            !read_some(fds[1], r.err, error_limit, err_over)) {
            close(fds[1]);
            fds[1] = -1;
        }
        if (fds[2] >= 0 && (p[2].revents & readable) != 0 &&
            !read_some(fds[2], exec_errno, sizeof(int), exec_over)) {
            close(fds[2]);
            fds[2] = -1;
        }
        take_signals();
        if (stop_signal != 0) {
            if (!ended)
                end_it();
            break;
        }
        if (!ended && has_ended(pid)) {
            r.wall_seconds = seconds_between(start, steady::now());
            end_it();
        }
        if (!ended && too_much) {
            r.wall_seconds = seconds_between(start, steady::now());
            end_it();
        }
    }
    for (const int fd : fds)
        if (fd >= 0)
            close(fd);
    r.cpu_seconds = std::max(0.0, cpu_of_children() - cpu_before);
    running = 0;
    take_signals();
    if (stop_signal != 0)
        die_of(stop_signal);

    if (poll_errno != 0) {
        fail(poll_errno);
        return r;
    }
    if (exec_errno.size() == sizeof(int)) {
        int e = 0;
        std::memcpy(&e, exec_errno.data(), sizeof e);
        fail(e);
        r.why_not_started = run_result::start_failure::refused;
        return r;
    }
    if (timed_out || too_much) {
        r.end = timed_out ? run_result::ending::time_limit : run_result::ending::output_limit;
        return r;
    }
    if (WIFEXITED(status)) {
        r.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.end = run_result::ending::signalled;
        r.signal = WTERMSIG(status);
        r.signal_name = std::string("SIG") + sigabbrev_np(r.signal);
    }
    return r;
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
