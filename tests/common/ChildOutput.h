// Runs a piece of a test in a forked child, for what changes the whole
// process (its locale, its file-system user): the child's text comes back
// through a pipe.
#ifndef TESTS_COMMON_CHILDOUTPUT_H
#define TESTS_COMMON_CHILDOUTPUT_H

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

// The text body returned in the child, or "child failed: ..." when the
// child could not be run or did not end normally.
inline std::string OutputOfChild(const std::function<std::string()>& body)
{
    int out[2];
    if (::pipe(out) != 0) return "child failed: no pipe";
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return "child failed: no fork";
    }
    if (child == 0) {
        ::close(out[0]);
        const std::string text = body();
        const bool ok = ::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(ok ? 0 : 1);
    }
    ::close(out[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed: " + got;
    return got;
}

#endif
