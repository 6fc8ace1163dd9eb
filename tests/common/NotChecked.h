// A part of a test that cannot run here (it needs root, or something this
// machine lacks) while the rest of the test runs: the test's output says
// what is left unchecked, so a passing run does not claim it.
#ifndef TESTS_COMMON_NOTCHECKED_H
#define TESTS_COMMON_NOTCHECKED_H

#include <cstdio>
#include <string>

inline void TellNotChecked(const std::string& why, const std::string& what)
{
    std::printf("[ NOT RUN  ] %s: %s is not checked\n", why.c_str(), what.c_str());
    std::fflush(stdout);
}

#endif
