#include "gbk.h"
#include "platform.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

const char *const built_program = "build/mapdemo";
const bool on_windows = false;

namespace {

const std::size_t error_limit = 16 * 1024;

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

// What a signal that ended the program means, in English and in Chinese.
void describe_signal(int sig, run_result &r)
{
    switch (sig) {
    case SIGSEGV:
        r.crash = "a segmentation fault (signal SIGSEGV)";
        r.crash_zh = "段错误（信号 SIGSEGV）";
        break;
    case SIGBUS:
        r.crash = "a bus error (signal SIGBUS)";
        r.crash_zh = "总线错误（信号 SIGBUS）";
        break;
    case SIGFPE:
        r.crash = "an arithmetic error, such as a division by zero (signal SIGFPE)";
        r.crash_zh = "浮点错误，例如除以零（信号 SIGFPE）";
        break;
    case SIGABRT:
        r.crash = "abort() (signal SIGABRT)";
        r.crash_zh = "abort()（信号 SIGABRT）";
        r.aborted = true;
        break;
    default:
        r.crash = "signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
        r.crash_zh = "信号 " + std::to_string(sig);
        break;
    }
}

} // namespace

run_result run_program(const std::filesystem::path &program, double seconds,
                       std::size_t output_limit)
{
    run_result r;
    int out[2];
    int err[2];
    int failed[2]; // the child's errno when it cannot start the program
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(failed, O_CLOEXEC) != 0) {
        r.failure = std::strerror(errno);
        return r;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        r.failure = std::strerror(errno);
        return r;
    }
    if (pid == 0) {
        // A process group of its own, so that everything it starts can be
        // ended with it.
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        signal(SIGPIPE, SIG_DFL);
        execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        const int e = errno;
        (void)!write(failed[1], &e, sizeof e);
        _exit(127);
    }
    setpgid(pid, pid);
    close(out[1]);
    close(err[1]);
    close(failed[1]);
    int exec_errno = 0;
    const bool exec_failed = read(failed[0], &exec_errno, sizeof exec_errno) == sizeof exec_errno;
    close(failed[0]);

    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    bool out_open = true;
    bool err_open = true;
    bool ended = false;
    int status = 0;
    bool err_over = false;
    while (out_open || err_open || !ended) {
        if (!ended && waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            // Whatever it left behind in its group goes with it.
            kill(-pid, SIGKILL);
        }
        const bool stop =
            !ended && (r.too_much_output || std::chrono::steady_clock::now() > deadline);
        if (stop) {
            r.timed_out = !r.too_much_output;
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            ended = true;
        }
        pollfd fds[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
        // Once it has ended, what is left in the pipes is there at once; a
        // descendant that escaped its group may hold them open, and is not
        // waited for.
        const int ready = poll(fds, 2, ended ? 100 : 20);
        if (ready == 0 && ended)
            break;
        if (ready < 0 && errno != EINTR)
            break;
        if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            out_open = read_some(out[0], r.out, output_limit, r.too_much_output);
        if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            err_open = read_some(err[0], r.err, error_limit, err_over);
    }
    close(out[0]);
    close(err[0]);

    if (exec_failed) {
        r.failure = std::strerror(exec_errno);
        return r;
    }
    if (r.timed_out || r.too_much_output)
        return r;
    if (WIFEXITED(status)) {
        r.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        describe_signal(WTERMSIG(status), r);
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

void write_text(const std::string &utf8)
{
    const std::string bytes = locale_is_gbk() ? utf8_to_gbk(utf8) : utf8;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

bool console_of_its_own()
{
    return false;
}

void wait_for_key()
{
}

void set_environment(const char *name, const std::string &value)
{
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
}
