#pragma once

#include <cstddef>

// Whether two string literals hold the same bytes, their terminating zeros
// included. A static_assert uses it to see what the compiler made of a
// literal; it works at compile time from C++11 on, as std::string_view's
// comparison does only from C++17.
template <std::size_t N, std::size_t M>
constexpr bool same_bytes(const char (&a)[N], const char (&b)[M], std::size_t i = 0)
{
    return N == M && (i == N || (a[i] == b[i] && same_bytes(a, b, i + 1)));
}
