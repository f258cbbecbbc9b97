/*
 * Runs a program, collects what it writes to stdout and stderr through two pipes, and limits by a
 * deadline how long it reads them. A single loop polls both pipes, so a child that fills one is
 * not stuck while the parent waits on the other. The loop ends when both pipes are at their end or
 * the deadline has passed; only then is the child reaped and its exit code or signal stored.
 */
#include "eval/child_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

extern char** environ;

namespace sim::eval {

ChildResult runChild(const std::vector<std::string>& argv, double timeoutSeconds,
                     const std::function<void()>& onWait) {
    int out[2], err[2];
    if (pipe(out) != 0) throw std::runtime_error("cannot create a pipe");
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error("cannot create a pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    for (const int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends: while it held one, read() would never report the end
    // of that pipe.
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }

    ChildResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* collected[2] = {&result.output, &result.errors};
    char chunk[4096];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        // Waits a second at most, so onWait is called about once a second even for a silent child;
        // with 300 ms left it waits just 300.
        const int ready = poll(fds, 2, int(std::min<long long>(left.count(), 1000)));
        if (onWait) onWait();
        if (ready <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not just POLLIN: a closed pipe may report only a hang-up, and the
            // read below then returns 0 and retires it.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                collected[i]->append(chunk, size_t(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;  // poll skips negative descriptors
            }
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    int status = 0;
    // Also needed after the kill above, or the child would remain as a zombie.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace sim::eval
