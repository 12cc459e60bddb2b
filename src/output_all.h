#pragma once

#include <iostream>
#include <map>
#include <string>

using dict = std::map<std::string, std::string>;

// Writes every entry of m as "key<TAB>value", one flushed line each, in key
// order. The cursor is the caller's, so that it can be reused afterwards; it
// is left at m.end().
inline void output_all(dict::const_iterator &cit, const dict &m)
{
    for (cit = m.begin(); cit != m.end(); ++cit)
        std::cout << cit->first << "\t" << cit->second << std::endl;
}
