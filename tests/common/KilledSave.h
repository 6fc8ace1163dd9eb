// What a program killed in the middle of replacing a file leaves: the
// replacement runs in a child that is killed once its temporary file has its
// name, right before the rename. Call before the test starts threads.
#ifndef TESTS_COMMON_KILLEDSAVE_H
#define TESTS_COMMON_KILLEDSAVE_H

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "FileReplace.h"
#include "TestFiles.h"

// Runs save (a replacement of a file in folder) in a child killed before
// the rename; returns the name the child left in folder ("" when none, or
// more than one).
inline std::string LeaveKilledSave(const std::filesystem::path& folder, const std::function<void()>& save)
{
    const std::set<std::string> before = NamesIn(folder);
    const pid_t child = ::fork();
    if (child < 0) return std::string();
    if (child == 0) {
        g_pfnTempNamedHook = [](const std::string&) { ::raise(SIGKILL); };
        save();
        ::_exit(0); // not killed: the save never reached its rename
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save never reached its rename";
    std::string left;
    for (const std::string& name : NamesIn(folder))
        if (!before.count(name)) {
            if (!left.empty()) return std::string();
            left = name;
        }
    return left;
}

// The same for a plain replacement of target's content.
inline std::string LeaveKilledReplacement(const std::string& target)
{
    return LeaveKilledSave(std::filesystem::path(target).parent_path(),
                           [&] { ReplaceFileContent(target, "left by a killed save"); });
}

#endif
