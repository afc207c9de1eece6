/*
 * Code for the child between fork and exec: one helper reports an errno on the parent's pipe and
 * exits, and the other clears the signal mask and actions.
 */
#include "ChildStart.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

void FailChildStart(int errorFd, int error)
{
    while (write(errorFd, &error, sizeof error) < 0 && errno == EINTR)
    {
    }
    _exit(127);
}

void RestoreDefaultSignals()
{
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    struct sigaction standard
    {
    };
    standard.sa_handler = SIG_DFL;
    // SIGKILL and SIGSTOP are skipped because their actions cannot be changed.
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            sigaction(signal, &standard, nullptr);
}
