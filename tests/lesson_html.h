#pragma once

// What the lesson's HTML pages (the Parsons problems, the hinge questions)
// share: text escaped for HTML and for a script, and the pages' inline
// Markdown (`code`, **bold**, [links](...)) as HTML.

#include <string>

namespace lesson_html {

inline std::string escape(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A string literal of JavaScript, safe inside a <script> element.
inline std::string js(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (c == '<')
            out += "\\u003c";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

// One paragraph of the pages' Markdown as HTML: `code`, **bold**, *emphasis*
// and [text](target); everything else escaped.
inline std::string inline_markdown(const std::string &text)
{
    std::string out;
    bool bold = false;
    bool emphasis = false;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '`') {
            const size_t end = text.find('`', i + 1);
            if (end != std::string::npos) {
                out += "<code>" + escape(text.substr(i + 1, end - i - 1)) + "</code>";
                i = end + 1;
                continue;
            }
        }
        if (text.compare(i, 2, "**") == 0) {
            out += bold ? "</strong>" : "<strong>";
            bold = !bold;
            i += 2;
            continue;
        }
        if (text[i] == '*') {
            out += emphasis ? "</em>" : "<em>";
            emphasis = !emphasis;
            ++i;
            continue;
        }
        if (text[i] == '[') {
            const size_t close = text.find("](", i);
            const size_t end = close == std::string::npos ? close : text.find(')', close);
            if (end != std::string::npos) {
                std::string target = text.substr(close + 2, end - close - 2);
                const size_t md = target.find(".md");
                if (md != std::string::npos && target.find(':') == std::string::npos)
                    target.replace(md, 3, ".html");
                out += "<a href=\"" + escape(target) + "\">" +
                       inline_markdown(text.substr(i + 1, close - i - 1)) + "</a>";
                i = end + 1;
                continue;
            }
        }
        out += escape(text.substr(i, 1));
        ++i;
    }
    return out;
}

} // namespace lesson_html
