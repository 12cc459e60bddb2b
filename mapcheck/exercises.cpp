// What mapcheck knows of the walk-through's exercises: what the program as it is
// writes, the lines that each one's fold shows, and how its program ends. Made from
// docs/walkthrough.md and docs/walkthrough.zh-CN.md by the tests, which hold it to
// them; to make it again:
//   MAPDEMO_REDRAW=1 build/release/tests/walkthrough_test --gtest_filter='mapcheck_exercises.*'

#include "check.h"

namespace {

// Everything here is constant data with no code to run: one output text shared by two names, a
// table of expected outputs, its length and two build commands. The text is kept in an array of
// its own because both `program_transcript` and the first row of `exercises` point to it, so those
// two cannot differ. The rows of tasks 1 to 4 repeat these lines in full before their own, so a
// change here has to be made in them too. Each literal needs its "\n", the last included: adjacent
// literals are joined with nothing between them.
const char transcript[] =
     "映射容器name中共有3个元素\n"
     "Alvo\t武汉\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "查找关键字为“Cisk”的所有内容并输出\n"
     "Cisk\t长春\n"
     "关键字等于“Alvo”的元素的个数为：1\n"
     "删除关键字为“Alvo”的所有元素。\n"
     "再次输出映射容器name中的所有元素。\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "删除映射容器name中所有元素。\n"
     "映射容器name为空\n";

} // namespace

// The `extern` declaration in check.h is what makes this name visible to other files; a const at
// namespace scope would otherwise be local to this one. The same holds for the other constants
// below.
const char *const program_transcript = transcript;

// The rows run from the program as it is, through experiments 1 to 10, to tasks 1 to 5. Numbers
// start again with each kind, so only kind and number together name a row. An empty `expected`
// goes with `does_not_compile` or `drawn`, where nothing runs. Experiment 8 stops after the count
// of “Alvo”, where the exception ends the program. The text is UTF-8, but keys in Chinese are
// listed in the order of their GBK bytes: 长 (B3 A4), 青 (C7 E0), 武 (CE E4). Sorted as UTF-8, 武 (E6)
// would come before 长 (E9).
const exercise exercises[] = {
    {"", 0, "the program as it is", "原程序", ending::normal, transcript},
    {"experiment", 1, "Look up a name that is not there", "查找一个不存在的名字", ending::normal,
     "映射容器name中共有3个元素\n"
     "Alvo\t武汉\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "查找关键字为“Cisk”的所有内容并输出\n"
     "对不起，没有这个关键字。\n"
     "关键字等于“Alvo”的元素的个数为：1\n"
     "删除关键字为“Alvo”的所有元素。\n"
     "再次输出映射容器name中的所有元素。\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "删除映射容器name中所有元素。\n"
     "映射容器name为空\n"},
    {"experiment", 2, "Insert a pair whose key is already there", "插入一个键已经存在的键值对", ending::normal,
     "映射容器name中共有2个元素\n"
     "Alvo\t武汉\n"
     "Bemora\t青岛\n"
     "查找关键字为“Cisk”的所有内容并输出\n"
     "对不起，没有这个关键字。\n"
     "关键字等于“Alvo”的元素的个数为：1\n"
     "删除关键字为“Alvo”的所有元素。\n"
     "再次输出映射容器name中的所有元素。\n"
     "Bemora\t青岛\n"
     "删除映射容器name中所有元素。\n"
     "映射容器name为空\n"},
    {"experiment", 3, "Merge onto a key that is already there", "合并时遇到已有的键", ending::normal,
     "映射容器name中共有2个元素\n"
     "Bemora\t青岛\n"
     "Cisk\t武汉\n"
     "查找关键字为“Cisk”的所有内容并输出\n"
     "Cisk\t武汉\n"
     "关键字等于“Alvo”的元素的个数为：0\n"
     "删除关键字为“Alvo”的所有元素。\n"
     "再次输出映射容器name中的所有元素。\n"
     "Bemora\t青岛\n"
     "Cisk\t武汉\n"
     "删除映射容器name中所有元素。\n"
     "映射容器name为空\n"},
    {"experiment", 4, "Assign through the subscript to a key that is there", "用下标运算符给已有的键赋值", ending::normal,
     "映射容器name中共有3个元素\n"
     "Alvo\t武汉\n"
     "Bemora\t上海\n"
     "Cisk\t长春\n"
     "查找关键字为“Cisk”的所有内容并输出\n"
     "Cisk\t长春\n"
     "关键字等于“Alvo”的元素的个数为：1\n"
     "删除关键字为“Alvo”的所有元素。\n"
     "再次输出映射容器name中的所有元素。\n"
     "Bemora\t上海\n"
     "Cisk\t长春\n"
     "删除映射容器name中所有元素。\n"
     "映射容器name为空\n"},
    {"experiment", 5, "Read a name that is not there with the subscript", "用下标运算符读取不存在的名字", ending::normal,
     "映射容器name中共有4个元素\n"
     "Alvo\t武汉\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "Dorin\t\n"
     "查找关键字为“Cisk”的所有内容并输出\n"
     "Cisk\t长春\n"
     "关键字等于“Alvo”的元素的个数为：1\n"
     "删除关键字为“Alvo”的所有元素。\n"
     "再次输出映射容器name中的所有元素。\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "Dorin\t\n"
     "删除映射容器name中所有元素。\n"
     "映射容器name为空\n"},
    {"experiment", 6, "Leave out the clear", "去掉清空", ending::normal,
     "映射容器name中共有3个元素\n"
     "Alvo\t武汉\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "查找关键字为“Cisk”的所有内容并输出\n"
     "Cisk\t长春\n"
     "关键字等于“Alvo”的元素的个数为：1\n"
     "删除关键字为“Alvo”的所有元素。\n"
     "再次输出映射容器name中的所有元素。\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "删除映射容器name中所有元素。\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"},
    {"experiment", 7, "Add keys in Chinese", "加入汉字的键", ending::normal,
     "映射容器name中共有6个元素\n"
     "Alvo\t武汉\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "长春\tCisk\n"
     "青岛\tBemora\n"
     "武汉\tAlvo\n"
     "查找关键字为“Cisk”的所有内容并输出\n"
     "Cisk\t长春\n"
     "关键字等于“Alvo”的元素的个数为：1\n"
     "删除关键字为“Alvo”的所有元素。\n"
     "再次输出映射容器name中的所有元素。\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "长春\tCisk\n"
     "青岛\tBemora\n"
     "武汉\tAlvo\n"
     "删除映射容器name中所有元素。\n"
     "映射容器name为空\n"},
    {"experiment", 8, "at on a key that is not there", "用 at 读取不存在的键", ending::uncaught_exception,
     "映射容器name中共有3个元素\n"
     "Alvo\t武汉\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "查找关键字为“Cisk”的所有内容并输出\n"
     "Cisk\t长春\n"
     "关键字等于“Alvo”的元素的个数为：1\n"},
    {"experiment", 9, "The subscript on a const map", "对 const 映射使用下标运算符", ending::does_not_compile,
     ""},
    {"experiment", 10, "What insert gives back", "看看 insert 返回什么", ending::normal,
     "1\n"
     "0\n"
     "映射容器name中共有3个元素\n"
     "Alvo\t武汉\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "查找关键字为“Cisk”的所有内容并输出\n"
     "Cisk\t长春\n"
     "关键字等于“Alvo”的元素的个数为：1\n"
     "删除关键字为“Alvo”的所有元素。\n"
     "再次输出映射容器name中的所有元素。\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "删除映射容器name中所有元素。\n"
     "映射容器name为空\n"},
    {"task", 1, "Backwards", "倒序", ending::normal,
     "映射容器name中共有3个元素\n"
     "Alvo\t武汉\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "查找关键字为“Cisk”的所有内容并输出\n"
     "Cisk\t长春\n"
     "关键字等于“Alvo”的元素的个数为：1\n"
     "删除关键字为“Alvo”的所有元素。\n"
     "再次输出映射容器name中的所有元素。\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "删除映射容器name中所有元素。\n"
     "映射容器name为空\n"
     "Fenn\t青岛\n"
     "Eska\t武汉\n"
     "Dorin\t上海\n"
     "Cisk\t长春\n"
     "Bemora\t青岛\n"
     "Alvo\t武汉\n"},
    {"task", 2, "Who lives in 武汉", "谁住在武汉", ending::normal,
     "映射容器name中共有3个元素\n"
     "Alvo\t武汉\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "查找关键字为“Cisk”的所有内容并输出\n"
     "Cisk\t长春\n"
     "关键字等于“Alvo”的元素的个数为：1\n"
     "删除关键字为“Alvo”的所有元素。\n"
     "再次输出映射容器name中的所有元素。\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "删除映射容器name中所有元素。\n"
     "映射容器name为空\n"
     "Alvo\n"
     "Eska\n"},
    {"task", 3, "A range of keys", "键在某个区间内的元素", ending::normal,
     "映射容器name中共有3个元素\n"
     "Alvo\t武汉\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "查找关键字为“Cisk”的所有内容并输出\n"
     "Cisk\t长春\n"
     "关键字等于“Alvo”的元素的个数为：1\n"
     "删除关键字为“Alvo”的所有元素。\n"
     "再次输出映射容器name中的所有元素。\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "删除映射容器name中所有元素。\n"
     "映射容器name为空\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "Dorin\t上海\n"},
    {"task", 4, "People per city", "每个城市的人数", ending::normal,
     "映射容器name中共有3个元素\n"
     "Alvo\t武汉\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "查找关键字为“Cisk”的所有内容并输出\n"
     "Cisk\t长春\n"
     "关键字等于“Alvo”的元素的个数为：1\n"
     "删除关键字为“Alvo”的所有元素。\n"
     "再次输出映射容器name中的所有元素。\n"
     "Bemora\t青岛\n"
     "Cisk\t长春\n"
     "删除映射容器name中所有元素。\n"
     "映射容器name为空\n"
     "长春\t1\n"
     "青岛\t2\n"
     "上海\t1\n"
     "武汉\t2\n"},
    {"task", 5, "Draw the tree", "画出这棵树", ending::drawn,
     ""},
};

// Worked out here because check.h declares the array without a size, so `sizeof` cannot be used on
// it elsewhere. It follows the rows by itself: 1 + 10 + 5 gives 16.
const std::size_t exercise_count = sizeof exercises / sizeof exercises[0];

// The paths are relative, so it is run from the directory that holds src/, and build/ must already
// exist, since g++ does not create it. The sources are read as UTF-8 and the strings stored as
// GBK: 武 goes in as E6 AD A6 and is written as CE E4.
const char *const linux_command =
    "g++ -std=c++11 -pedantic-errors -finput-charset=UTF-8 -fexec-charset=GBK -o build/mapdemo src/main.cpp src/check_stdout.cpp src/pause_posix.cpp";
// Here the sources too are read as GBK, so a file saved as UTF-8 would be misread. `-static` puts
// the g++ runtime libraries into the program, which then starts without their DLLs on the path.
const char *const windows_command =
    "g++ -std=c++11 -pedantic-errors -finput-charset=GBK -fexec-charset=GBK -static -o build/mapdemo.exe src/main.cpp src/check_stdout.cpp src/pause_windows.cpp";
