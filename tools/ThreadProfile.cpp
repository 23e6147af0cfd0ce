/*
 * Measures the CPU time of this process's threads from /proc/self/task and reports it by thread
 * name, with numbered names merged into one group. sample() stores each live thread's utime +
 * stime and its current name in a map keyed by thread id. report() adds up each thread's ticks
 * since its baseline per group, sorts the groups by CPU and turns ticks into seconds with the
 * clock-tick rate. Until sample() has run once, the report holds only its header line.
 */
#include "tools/ThreadProfile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <unistd.h>

namespace {

// "llvmpipe-3" and "llvmpipe-12" count as "llvmpipe".
std::string groupName(std::string name)
{
    // Trailing digits go first, then one dash: "llvmpipe-12" becomes "llvmpipe-", then "llvmpipe".
    while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back())))
        name.pop_back();
    // The size check keeps a name such as "-5" as "-" instead of emptying it.
    if (name.size() > 1 && name.back() == '-')
        name.pop_back();
    return name;
}

// utime + stime of /proc/self/task/<tid>/stat, in clock ticks; -1 when the
// thread is gone. The name field may hold blanks and parentheses: the
// numbers start after its last ')'.
long long threadTicks(const std::filesystem::path& task)
{
    std::ifstream in(task / "stat");
    std::string line;
    if (!std::getline(in, line))
        return -1;
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    long long utime = 0, stime = 0;
    // Fields 3 .. 13 come before utime (14) and stime (15).
    for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 14)
            utime = std::stoll(field);
        else if (k == 15)
            stime = std::stoll(field);
    }
    // Fields missing from a short line add 0 to the sum.
    return utime + stime;
}

}  // namespace

void ThreadProfile::sample()
{
    std::error_code error;
    // The error_code form does not throw: if the folder cannot be read, the loop ends and the
    // sample records nothing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const int tid = std::atoi(entry.path().filename().c_str());
        const long long ticks = threadTicks(entry.path());
        if (ticks < 0)
            continue;
        auto [at, fresh] = m_threads.try_emplace(tid);
        Thread& t = at->second;
        // A thread that ran before the first sample is counted from that sample on. A thread first
        // seen later counts from 0, so all of its CPU time is included.
        if (fresh)
            t.startTicks = m_started ? 0 : ticks;
        // Read each time: a new thread carries its creator's name until it
        // names itself.
        std::ifstream comm(entry.path() / "comm");
        std::getline(comm, t.name);
        t.ticks = ticks;
    }
    m_started = true;
}

std::string ThreadProfile::report(double wallSeconds) const
{
    struct Group {
        std::string name;
        int threads = 0;
        long long ticks = 0;
    };
    std::map<std::string, Group> groups;
    for (const auto& [tid, t] : m_threads) {
        Group& g = groups[groupName(t.name)];
        g.name = groupName(t.name);
        ++g.threads;
        // A thread that has ended keeps the ticks from its last sample.
        g.ticks += t.ticks - t.startTicks;
    }
    std::vector<Group> sorted;
    for (const auto& [name, g] : groups)
        sorted.push_back(g);
    std::sort(sorted.begin(), sorted.end(), [](const Group& a, const Group& b) { return a.ticks > b.ticks; });
    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::string text;
    char line[160];
    std::snprintf(line, sizeof line, "thread CPU over %.1f s (100 %% = one core all the time):\n", wallSeconds);
    text += line;
    for (const Group& g : sorted) {
        // With hz = 100, 250 ticks are 2.5 s, which is 50 % of a 5 s run.
        const double seconds = g.ticks / hz;
        std::snprintf(line, sizeof line, "  %-16s %3d thread%s %9.1f s %7.1f %%\n", g.name.c_str(), g.threads,
                      g.threads == 1 ? " " : "s", seconds, wallSeconds > 0 ? 100.0 * seconds / wallSeconds : 0.0);
        text += line;
    }
    return text;
}
