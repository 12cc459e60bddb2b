// Demonstrates an ordered map from person names to city names: four
// insertions of three kinds (the subscript twice, insert of a pair with a
// hint, and insert of a range, which merges one map into the other), then
// size, listing, find, count, erase and clear, each step reported in Chinese.
//
// The messages are written here in Chinese and compiled to GBK (code page
// 936), the encoding of the Chinese Windows console this program was made for:
// the compiler is told which encoding this file is saved in
// (-finput-charset=) and stores every literal in GBK (-fexec-charset=GBK).
// They go to standard output byte for byte; nothing is converted at run time.

#include "console.h"
#include "output_all.h"
#include "same_bytes.h"

#include <iostream>
#include <string>

// Literals stored in any encoding but GBK, the file's own or another code
// page, would print mojibake; stop the build instead.
static_assert(same_bytes("武汉", "\xCE\xE4\xBA\xBA"), "literals must be compiled to GBK");
static_assert(same_bytes("“：，。”", "\xA1\xB0\xA3\xBA\xA3\xAC\xA1\xA3\xA1\xB1"),
              "full-width punctuation must be compiled to GBK");
static_assert(sizeof("映射容器name中共有") - 1 == 18, "a Chinese character is two bytes in GBK");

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

    // Everything is flushed and checked before the pause: with output
    // redirected, the pause's prompt must come after the last line, and a
    // transcript that could not be written must not end in success.
    const int status = check_stdout();
    pause_console();
    return status;
}
