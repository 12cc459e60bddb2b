// Demonstrates an ordered map from person names to city names: four ways of
// inserting, a merge, then size, listing, find, count, erase and clear, each
// step reported in Chinese.
//
// The messages are written here in UTF-8 and compiled to GBK (code page 936),
// the encoding of the Chinese Windows console this program was made for. They
// go to standard output byte for byte; nothing is converted at run time.

#include "output_all.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

// A compiler that left the literals in UTF-8, or chose another code page,
// would print mojibake; stop the build instead.
static_assert(std::string_view("武汉") == "\xCE\xE4\xBA\xBA", "literals must be compiled to GBK");
static_assert(std::string_view("“：，。”") == "\xA1\xB0\xA3\xBA\xA3\xAC\xA1\xA3\xA1\xB1",
              "full-width punctuation must be compiled to GBK");
static_assert(sizeof("映射容器name中共有") - 1 == 18, "a Chinese character is two bytes in GBK");

namespace {

// Called after the final flush: reports a transcript that did not reach its
// destination (a full disk, a closed descriptor) rather than exiting with success.
int check_output()
{
    if (std::cout && !std::ferror(stdout))
        return 0;
    const int err = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "mapdemo: write error: %s\n", std::strerror(err));
    return 1;
}

#ifdef _WIN32

void pause_console()
{
    std::system("pause");
}

#else

// There is no "pause" command here, and running whatever a shell finds under
// that name on PATH would be unsafe, so the console's behaviour is built in:
// the prompt, one key without Enter or echo, a line feed. Only a person at a
// terminal can answer it; with a pipe or a file the program ends at once.

termios saved_tty;

// Leaves the terminal as it was found even when the wait is ended by a
// signal, then dies of that signal as it would have.
void restore_tty_and_die(int sig)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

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
        std::cout << "请按任意键继续. . ." << std::flush;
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

#endif

} // namespace

int main()
{
    std::string str = "武汉";
    dict name;
    dict name1;

    name["Alvo"] = str;
    name1["Bemora"] = "青岛";
    name1.insert(name1.end(), dict::value_type("Cisk", "长春"));
    name.insert(name1.begin(), name1.end());

    std::cout << "映射容器name中共有" << name.size() << "个元素\n";
    dict::const_iterator cit;
    output_all(cit, name);

    std::cout << "查找关键字为“Cisk”的所有内容并输出\n";
    cit = name.find("Cisk");
    if (cit == name.end())
        std::cout << "对不起，没有这个关键字。\n";
    else
        std::cout << cit->first << "\t" << cit->second << std::endl;

    std::cout << "关键字等于“Alvo”的元素的个数为：" << name.count("Alvo") << std::endl;

    std::cout << "删除关键字为“Alvo”的所有元素。\n";
    name.erase("Alvo");
    std::cout << "再次输出映射容器name中的所有元素。\n";
    output_all(cit, name);

    std::cout << "删除映射容器name中所有元素。\n";
    name.clear();
    if (name.empty())
        std::cout << "映射容器name为空\n";
    else
        output_all(cit, name);

    // Flushed before the pause: otherwise, with output redirected, the last
    // lines would still be buffered while the pause prompt is written.
    std::cout.flush();
    const int status = check_output();
    pause_console();
    return status;
}
