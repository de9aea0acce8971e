// ChildProcess: runs part of a test in a forked child process with a time limit.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Running a piece of a test in a forked child process, for work that may
// hang, overflow its stack or stop at undefined behaviour in the sanitizer
// build: the test program itself never does, whatever the child meets.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zeph::test
{
// The exit code of a child whose stack overflowed (runInChild with a stack
// limit catches the fault on a stack of its own).
inline constexpr int kStackOverflowed = 90;

inline void exitOnStackOverflow (int) { _exit (kStackOverflowed); }

// How a child process ended: an exit code it chose, or a signal (which
// includes the time limit's SIGALRM and a sanitizer's abort).
struct ChildEnd
{
    bool started = false; // false when fork failed
    bool exited = false;
    int code = -1;
    int signal = 0;

    bool exitedWith (int c) const { return exited && code == c; }
    bool timedOut() const { return started && signal == SIGALRM; }
    // Anything but the codes the child's work returns: a signal, or the
    // sanitizer runtime's own exit after a report.
    bool crashed (std::initializer_list<int> workCodes) const
    {
        if (!started)
            return false;
        if (!exited)
            return signal != SIGALRM;
        for (const int c : workCodes)
            if (code == c)
                return false;
        return true;
    }

    std::string describe() const
    {
        if (!started)
            return "no child process: fork failed";
        if (exited && code == kStackOverflowed)
            return "overflowed its stack";
        return exited ? "exited with " + std::to_string (code) : "ended by signal " + std::to_string (signal);
    }
};

// Runs work in a forked child with its output discarded, a time limit of
// `seconds` and, when stackBytes is not 0, the main thread's stack limited
// to that many bytes (the test runs on the main thread, so the limit applies
// to the child's work) and a stack overflow ending the child with
// kStackOverflowed. work returns the child's exit code, 0 to 89.
inline ChildEnd runInChild (const std::function<int()>& work, unsigned seconds, rlim_t stackBytes = 0)
{
    std::fflush (stdout);
    std::fflush (stderr);
    const pid_t pid = fork();
    if (pid < 0)
        return {};
    if (pid == 0)
    {
        const int devNull = open ("/dev/null", O_WRONLY);
        if (devNull >= 0)
        {
            dup2 (devNull, STDOUT_FILENO);
            dup2 (devNull, STDERR_FILENO);
        }
        if (stackBytes != 0)
        {
            const rlimit limit{ stackBytes, stackBytes };
            setrlimit (RLIMIT_STACK, &limit);
            // Where the overflowing stack cannot go: the fault's handler runs
            // here (in the sanitizer build too, instead of its long report).
            static char faultStack[1 << 16];
            stack_t alternate{};
            alternate.ss_sp = faultStack;
            alternate.ss_size = sizeof (faultStack);
            sigaltstack (&alternate, nullptr);
            struct sigaction onFault
            {
            };
            onFault.sa_handler = exitOnStackOverflow;
            onFault.sa_flags = SA_ONSTACK;
            sigaction (SIGSEGV, &onFault, nullptr);
        }
        alarm (seconds);
        // No destructors, no atexit handlers of the parent's test program.
        _exit (work());
    }

    int status = 0;
    pid_t waited = 0;
    while ((waited = waitpid (pid, &status, 0)) < 0 && errno == EINTR)
    {
    }
    if (waited != pid)
        return {};
    ChildEnd end;
    end.started = true;
    end.exited = WIFEXITED (status);
    end.code = end.exited ? WEXITSTATUS (status) : -1;
    end.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    return end;
}
} // namespace zeph::test
