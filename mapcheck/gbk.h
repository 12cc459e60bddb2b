#pragma once

// The programs that mapcheck checks write GBK; mapcheck keeps its own texts,
// and the lines it expects, in UTF-8, and shows each in the encoding that the
// learner's terminal reads.

#include <string>

// GBK as UTF-8. A byte that is not part of a GBK character is shown as \xNN,
// never dropped.
std::string gbk_to_utf8(const std::string &gbk);

// UTF-8 as GBK. A character that GBK lacks becomes '?'.
std::string utf8_to_gbk(const std::string &utf8);

// UTF-8 as UTF-16, for the Windows console.
std::u16string utf8_to_utf16(const std::string &utf8);
