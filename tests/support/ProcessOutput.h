#pragma once
// Runs a program of the test's own choosing (ffmpeg, ffprobe, a tool of ours) from an
// argument list, without a shell, and collects its standard output. Paths are single
// arguments, so blanks, quotes or other characters in them need no quoting.

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test_support {

struct ProcessOutput {
    int exitStatus = -1;  // the program's exit status; -1 when it did not start or died of a signal
    std::string standardOutput;
};

enum class StandardError {
    kInherit,  // to the test's own standard error
    kMerge,    // into `standardOutput`, as "2>&1" would
    kDiscard,
};

// Runs arguments[0], looked up on PATH, with the rest as its arguments. Its standard
// input is /dev/null. Waits for it to end.
inline ProcessOutput runProcess(const std::vector<std::string>& arguments,
                                StandardError standardError = StandardError::kInherit)
{
    ProcessOutput result;
    if (arguments.empty())
        return result;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    if (standardError == StandardError::kMerge)
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    else if (standardError == StandardError::kDiscard)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);

    if (spawned == 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
            if (n > 0)
                result.standardOutput.append(buffer, size_t(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
    }
    close(pipeEnds[0]);
    if (spawned != 0)
        return result;

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return result;
    }
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    return result;
}

// An argument list from `pattern` split at blanks, in which every "{}" takes the next of
// `values` whole: argumentsFrom("ffprobe -v error {}", {path}). The pattern itself holds
// no paths, so splitting it is safe.
inline std::vector<std::string> argumentsFrom(const std::string& pattern, const std::vector<std::string>& values = {})
{
    std::vector<std::string> arguments;
    size_t next = 0;
    size_t at = 0;
    while (at < pattern.size()) {
        const size_t start = pattern.find_first_not_of(' ', at);
        if (start == std::string::npos)
            break;
        size_t end = pattern.find(' ', start);
        if (end == std::string::npos)
            end = pattern.size();
        const std::string word = pattern.substr(start, end - start);
        arguments.push_back(word == "{}" && next < values.size() ? values[next++] : word);
        at = end;
    }
    return arguments;
}

}  // namespace test_support
