/*
 * Finds the process's sockets by walking /proc/self/fd and checking each entry with fstat, and
 * identifies each socket by its inode number, so a descriptor number that is closed and reused by
 * another socket does not count as the same socket. openSockets takes a snapshot before a call
 * that opens connections, and limitStalls walks again afterwards. It sets TCP_USER_TIMEOUT only on
 * TCP sockets that are new since the snapshot and whose peer port matches.
 */
#include "platform/TcpStall.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace tarsin::platform {

namespace {

// Calls `visit` with every open descriptor of the process that is a socket
// and its inode number.
void forEachSocket(const std::function<void(int, unsigned long)>& visit)
{
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return;
    const int own = dirfd(fds);
    while (dirent* entry = readdir(fds)) {
        // Names here are descriptor numbers; "." and ".." start with a dot and are skipped.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const int fd = std::atoi(entry->d_name);
        struct stat status {};
        // The descriptor opendir holds on the directory itself also appears in the listing, so it
        // is skipped by number.
        if (fd == own || fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode))
            continue;
        visit(fd, static_cast<unsigned long>(status.st_ino));
    }
    closedir(fds);
}

int peerPortOf(int fd)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return -1;
    // Unconnected sockets and other families such as Unix sockets give -1, which never matches a
    // port.
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port);
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port);
    return -1;
}

bool isTcp(int fd)
{
    int type = 0;
    int protocol = 0;
    socklen_t length = sizeof(type);
    // SO_TYPE rules out datagram sockets, and SO_PROTOCOL then separates TCP from other stream
    // sockets such as Unix ones.
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return false;
    length = sizeof(protocol);
    return getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) == 0 && protocol == IPPROTO_TCP;
}

}  // namespace

std::set<unsigned long> openSockets()
{
    std::set<unsigned long> sockets;
    forEachSocket([&](int, unsigned long inode) { sockets.insert(inode); });
    return sockets;
}

int limitStalls(const std::set<unsigned long>& before, int peerPort, std::chrono::milliseconds limit)
{
    const unsigned int milliseconds = static_cast<unsigned int>(limit.count());
    int limited = 0;
    forEachSocket([&](int fd, unsigned long inode) {
        // A socket whose inode was already in the snapshot existed before the call and keeps its
        // settings.
        if (before.count(inode) || !isTcp(fd) || peerPortOf(fd) != peerPort)
            return;
        // Only sockets that accepted the option are counted.
        if (setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &milliseconds, sizeof(milliseconds)) == 0)
            ++limited;
    });
    return limited;
}

}  // namespace tarsin::platform
