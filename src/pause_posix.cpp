// There is no "pause" command here, and running whatever a shell finds under
// that name on PATH would be unsafe, so the console's behaviour is built in:
// the prompt, one key without Enter or echo, a line feed. Only a person at a
// terminal can answer it; with a pipe or a file the program ends at once.

#include "console.h"

#include <cerrno>
#include <csignal>
#include <iostream>
#include <string_view>

#include <termios.h>
#include <unistd.h>

namespace {

// The Windows console's prompt, in GBK like the rest of the output.
constexpr const char prompt[] = "请按任意键继续. . .";
static_assert(std::string_view(prompt) ==
                  "\xC7\xEB\xB0\xB4\xC8\xCE\xD2\xE2\xBC\xFC\xBC\xCC\xD0\xF8. . .",
              "literals must be compiled to GBK");

termios saved_tty;

// Leaves the terminal as it was found even when the wait is ended by a
// signal, then dies of that signal as it would have.
void restore_tty_and_die(int sig)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

void pause_console()
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return;
    if (tcgetattr(STDIN_FILENO, &saved_tty) != 0)
        return;

    // A signal that was ignored when the program started stays ignored.
    const int signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
    struct sigaction old_actions[4];
    struct sigaction restore {
    };
    restore.sa_handler = restore_tty_and_die;
    sigemptyset(&restore.sa_mask);
    for (int i = 0; i < 4; ++i) {
        sigaction(signals[i], nullptr, &old_actions[i]);
        if (old_actions[i].sa_handler != SIG_IGN)
            sigaction(signals[i], &restore, nullptr);
    }

    // Every key must end the wait, so Ctrl-C, Ctrl-D, Ctrl-S and the like are
    // read as plain bytes instead of being acted on by the terminal.
    termios raw = saved_tty;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        // The prompt comes only once a key press can be taken.
        std::cout << prompt << std::flush;
        char key;
        while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
        }
        // Keys such as the arrows send several bytes; drop the rest of them
        // so they do not turn up at the next prompt.
        tcflush(STDIN_FILENO, TCIFLUSH);
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
        std::cout << "\n" << std::flush;
    }

    for (int i = 0; i < 4; ++i)
        sigaction(signals[i], &old_actions[i], nullptr);
}
