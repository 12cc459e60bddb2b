#include "points.h"

#include "gbk.h"

#include <map>
#include <string>
#include <vector>

const char *const people_variable_name = "MAPCHECK_PEOPLE";

namespace {

// Forty people: names from A to H and one after them in lower case, in many
// cities, more than one in most.
std::vector<person> a_few_dozen()
{
    const char *const starts[] = {"Al", "Be", "Ci", "Do", "Es", "Fe", "Ga", "Ho"};
    const char *const ends[] = {"vo", "ra", "sk", "n", "ka"};
    const char *const cities[] = {"武汉", "青岛", "长春", "上海", "北京", "广州", "西安"};
    std::vector<person> people;
    for (int i = 0; i < 40; ++i)
        people.push_back({std::string(starts[(i * 3) % 8]) + ends[i / 8], cities[(i * 5) % 7]});
    people.push_back({"ivy", "武汉"});
    return people;
}

} // namespace

const std::vector<test_point> &test_points()
{
    static const std::vector<test_point> points = {
        {"样例：讲解中的六个人", "the sample: the walk-through's six people", {}},
        {"没有人住在武汉",
         "no one lives in 武汉",
         {{"Hale", "青岛"}, {"Cisk", "长春"}, {"Bo", "上海"}, {"Dara", "青岛"}, {"Ansel", "长春"}}},
        // Handed over as a value that says so: a solution that steps back from
        // end() without asking whether there is an entry fails here alone.
        {"空映射：一个人也没有", "no one at all: an empty map", {}},
        {"只有一个人", "one person only", {{"Cato", "武汉"}}},
        // The sample's names, so that code written for its names alone is
        // caught by the cities.
        {"所有人都住在同一个城市",
         "everyone lives in the same city",
         {{"Fenn", "武汉"},
          {"Alvo", "武汉"},
          {"Dorin", "武汉"},
          {"Eska", "武汉"},
          {"Bemora", "武汉"},
          {"Cisk", "武汉"}}},
        // In GBK 北京 长春 广州 上海 武汉 西安; in UTF-8 上海 北京 广州 武汉 西安 长春.
        {"有人住在讲解中四个城市以外的地方",
         "cities other than the walk-through's four",
         {{"Ines", "北京"},
          {"Bemora", "广州"},
          {"Gale", "西安"},
          {"Cisk", "长春"},
          {"Dorin", "北京"},
          {"Alvo", "武汉"},
          {"Eska", "上海"}}},
        {"有人的名字恰好是 \"B\"",
         "a name that is exactly \"B\"",
         {{"B", "上海"},
          {"A", "武汉"},
          {"Ba", "青岛"},
          {"Az", "上海"},
          {"Eve", "武汉"},
          {"D", "青岛"}}},
        {"有人的名字恰好是 \"E\"",
         "a name that is exactly \"E\"",
         {{"E", "武汉"},
          {"Dz", "上海"},
          {"Ea", "长春"},
          {"C", "青岛"},
          {"F", "武汉"},
          {"Bea", "长春"}}},
        // GBK orders them 陈 李 刘 王 张, as pinyin does; UTF-8 刘 张 李 王 陈.
        {"中文名字",
         "Chinese names",
         {{"张伟", "武汉"},
          {"李娜", "上海"},
          {"王芳", "武汉"},
          {"刘洋", "青岛"},
          {"Bai", "长春"},
          {"陈静", "长春"}}},
        {"几十个人", "a few dozen people", a_few_dozen()},
    };
    return points;
}

std::vector<person> in_gbk(const std::vector<person> &utf8)
{
    std::vector<person> gbk;
    for (const person &p : utf8)
        gbk.push_back({utf8_to_gbk(p.name), utf8_to_gbk(p.city)});
    return gbk;
}

std::string solution(int number, const std::vector<person> &gbk)
{
    std::map<std::string, std::string> people;
    for (const person &p : gbk)
        people[p.name] = p.city;
    std::string out;
    if (number == 1) {
        for (auto it = people.rbegin(); it != people.rend(); ++it)
            out += it->first + "\t" + it->second + "\n";
    } else if (number == 2) {
        const std::string wuhan = utf8_to_gbk("武汉");
        for (const auto &entry : people)
            if (entry.second == wuhan)
                out += entry.first + "\n";
    } else if (number == 3) {
        for (const auto &entry : people)
            if (entry.first >= "B" && entry.first < "E")
                out += entry.first + "\t" + entry.second + "\n";
    } else if (number == 4) {
        std::map<std::string, int> count;
        for (const auto &entry : people)
            ++count[entry.second];
        for (const auto &entry : count)
            out += entry.first + "\t" + std::to_string(entry.second) + "\n";
    }
    return out;
}

bool compares_chinese(int number)
{
    return number == 2;
}

std::string people_variable(const std::vector<person> &gbk)
{
    static const char hex[] = "0123456789ABCDEF";
    auto escaped = [](const std::string &text) {
        std::string out;
        for (const char c : text) {
            const unsigned char byte = static_cast<unsigned char>(c);
            if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                (byte >= 'a' && byte <= 'z')) {
                out += c;
            } else {
                out += '%';
                out += hex[byte >> 4];
                out += hex[byte & 15];
            }
        }
        return out;
    };
    if (gbk.empty())
        return ";"; // no one: a value of its own, never empty
    std::string value;
    for (const person &p : gbk)
        value += escaped(p.name) + "=" + escaped(p.city) + ";";
    return value;
}
