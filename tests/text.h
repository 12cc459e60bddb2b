#pragma once

// Text helpers shared by the tests: files read whole, the readable UTF-8 of
// the fixtures turned into the GBK the program writes, and back.

#include <iconv.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

inline std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string convert(const std::string &text, const char *from, const char *to)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    std::string in = text;
    std::string out(in.size() * 2 + 16, '\0');
    char *src = in.data();
    char *dst = out.data();
    size_t src_left = in.size();
    size_t dst_left = out.size();
    const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1))
        throw std::runtime_error(std::string("text not representable in ") + to);
    out.resize(out.size() - dst_left);
    return out;
}

inline std::string to_gbk(const std::string &utf8)
{
    return convert(utf8, "UTF-8", "GBK");
}

// Each line with its line feed; a last line without one is dropped.
inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl + 1 - start));
    return lines;
}

// The same lines without their line feeds.
inline std::vector<std::string> lines_without_ends(const std::string &text)
{
    std::vector<std::string> lines = lines_of(text);
    for (std::string &line : lines)
        line.pop_back();
    return lines;
}

// The fields of a line, split at its tabs.
inline std::vector<std::string> fields_of(const std::string &line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

// A string as a C++ literal writes it.
inline std::string c_string(const std::string &text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Whether `file`, one that the tests make from the sources, holds `made`,
// what they make of it now; with MAPDEMO_REDRAW set, it is first written so.
inline bool holds_made(const std::filesystem::path &file, const std::string &made)
{
    if (std::getenv("MAPDEMO_REDRAW") != nullptr) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << made;
    }
    std::error_code ignored;
    return std::filesystem::exists(file, ignored) && read_file(file) == made;
}

// The command that makes again what the tests that `filter` names make.
inline std::string redraw_command(const std::string &filter)
{
    return "MAPDEMO_REDRAW=1 " + std::filesystem::read_symlink("/proc/self/exe").string() +
           " --gtest_filter='" + filter + "'";
}
