// There is no "pause" command here, and running whatever a shell finds under
// that name on PATH would be unsafe, so the console's behaviour is built in:
// the prompt, one key without Enter or echo, a line feed. Only a person at a
// terminal can answer it; with a pipe or a file the program ends at once.

#include "console.h"
#include "same_bytes.h"

#include <cerrno>
#include <csignal>
#include <iostream>

#include <termios.h>
#include <unistd.h>

namespace {

// The Windows console's prompt, in GBK like the rest of the output.
constexpr const char prompt[] = "请按任意键继续. . .";
static_assert(same_bytes(prompt, "\xC7\xEB\xB0\xB4\xC8\xCE\xD2\xE2\xBC\xFC\xBC\xCC\xD0\xF8. . ."),
              "literals must be compiled to GBK");

// The terminal as the pause found it, and as the wait needs it. The signal
// handlers only read them.
termios saved_tty;
termios raw_tty;

// Not while another process group has the terminal in the foreground: it is
// the shell's then, and trying would stop the program (SIGTTOU). A terminal
// that is not the controlling one has no foreground (tcgetpgrp fails) and no
// job control: it is the program's to set back.
void set_tty(const termios &t)
{
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground <= 0 || foreground == getpgrp())
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

void set_action(int sig, void (*handler)(int))
{
    struct sigaction action {
    };
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

// The terminal as it was, then the death the signal would have brought.
void restore_tty_and_die(int sig)
{
    set_tty(saved_tty);
    set_action(sig, SIG_DFL);
    // Delivered, and fatal, as soon as this handler returns.
    raise(sig);
}

// Ctrl-Z is read as a key during the wait, but a SIGTSTP sent from elsewhere
// stops the program as it would by default, with the terminal handed back as
// it was. Execution resumes here when the program is continued, or at once
// when the kernel drops the stop (a process group with no shell to continue
// it, as under luit): either way the wait goes on in its own mode, and the
// next stop is handled as this one.
void stop_with_tty_restored(int)
{
    const int saved_errno = errno;
    set_tty(saved_tty);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    set_action(SIGTSTP, SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    sigprocmask(SIG_BLOCK, &tstp, nullptr);
    set_action(SIGTSTP, stop_with_tty_restored);
    set_tty(raw_tty);
    errno = saved_errno;
}

// Continued, after SIGTSTP or an uncatchable SIGSTOP: a shell may have changed
// the terminal meanwhile, so the wait's mode is set again. Continued in the
// background, the read stops the program (SIGTTIN) until it is brought back,
// and this runs again then.
void resume_wait(int)
{
    const int saved_errno = errno;
    set_tty(raw_tty);
    errno = saved_errno;
}

// While the terminal is in the wait's mode, the signals that end the program
// and those of job control must leave it as a shell expects it.
struct handled_signal {
    int sig;
    void (*handler)(int);
};
constexpr handled_signal handled_signals[] = {
    {SIGHUP, restore_tty_and_die},     {SIGINT, restore_tty_and_die},
    {SIGQUIT, restore_tty_and_die},    {SIGTERM, restore_tty_and_die},
    {SIGTSTP, stop_with_tty_restored}, {SIGCONT, resume_wait},
};
constexpr int signal_count = sizeof handled_signals / sizeof handled_signals[0];

} // namespace

void pause_console()
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return;
    if (tcgetattr(STDIN_FILENO, &saved_tty) != 0)
        return;

    // Every key must end the wait, so Ctrl-C, Ctrl-D, Ctrl-S, Ctrl-V and the
    // like are read as plain bytes instead of being acted on by the terminal.
    raw_tty = saved_tty;
    raw_tty.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw_tty.c_iflag &= ~static_cast<tcflag_t>(IXON);
    raw_tty.c_cc[VMIN] = 1;
    raw_tty.c_cc[VTIME] = 0;

    // The handlers exist for the wait alone. They are put in place and taken
    // away with the signals blocked, so that none of them sees the terminal
    // half set up or already given back.
    sigset_t handled;
    sigset_t old_mask;
    sigemptyset(&handled);
    for (const handled_signal &h : handled_signals)
        sigaddset(&handled, h.sig);
    sigprocmask(SIG_BLOCK, &handled, &old_mask);

    // A signal that was ignored when the program started stays ignored (as
    // under nohup). SIGCONT continues the program whatever its action.
    struct sigaction old_actions[signal_count];
    for (int i = 0; i < signal_count; ++i) {
        const handled_signal &h = handled_signals[i];
        sigaction(h.sig, nullptr, &old_actions[i]);
        if (old_actions[i].sa_handler != SIG_IGN || h.sig == SIGCONT)
            set_action(h.sig, h.handler);
    }
    int rc;
    while ((rc = tcsetattr(STDIN_FILENO, TCSANOW, &raw_tty)) != 0 && errno == EINTR) {
    }
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);

    const bool waited = rc == 0;
    if (waited) {
        // The prompt comes only once a key press can be taken.
        std::cout << prompt << std::flush;
        char key;
        while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
        }
        // Keys such as the arrows send several bytes; drop the rest of them
        // so they do not turn up at the next prompt.
        tcflush(STDIN_FILENO, TCIFLUSH);
    }

    sigprocmask(SIG_BLOCK, &handled, nullptr);
    set_tty(saved_tty);
    for (int i = 0; i < signal_count; ++i)
        sigaction(handled_signals[i].sig, &old_actions[i], nullptr);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    if (waited)
        std::cout << "\n" << std::flush;
}
