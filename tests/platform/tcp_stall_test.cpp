// The stall limit of the connections a call made: only the new TCP
// connections to the given port get it, and the kernel then ends a
// connection whose peer stopped reading (its window stays closed) instead of
// letting writes wait on it for ever. On 127.0.0.1 only.

#include "platform/TcpStall.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A listening socket on a free port of 127.0.0.1 that never accepts: the
// kernel completes connections to it, and nobody reads what they send.
struct Listener {
    Listener()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(fd, 8) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~Listener() { close(fd); }
    int fd = -1;
    int port = -1;
};

int connectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    return fd;
}

unsigned int stallLimitOf(int fd)
{
    unsigned int milliseconds = 0;
    socklen_t length = sizeof(milliseconds);
    getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &milliseconds, &length);
    return milliseconds;
}

}  // namespace

TEST(TcpStall, OnlyTheNewConnectionsToThePortGetTheLimit)
{
    Listener server;
    Listener other;
    ASSERT_GT(server.port, 0);
    ASSERT_GT(other.port, 0);
    const int older = connectTo(server.port);
    const std::set<unsigned long> before = tarsin::platform::openSockets();
    const int made = connectTo(server.port);
    const int elsewhere = connectTo(other.port);
    const int notConnected = socket(AF_INET, SOCK_STREAM, 0);

    EXPECT_EQ(tarsin::platform::limitStalls(before, server.port, 1234ms), 1);
    struct Case {
        const char* name;
        int fd;
        unsigned int limit;
    };
    const Case cases[] = {
        {"made by the call", made, 1234},
        {"open before the call", older, 0},
        {"to another port", elsewhere, 0},
        {"not connected", notConnected, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stallLimitOf(c.fd), c.limit) << c.name;
    for (const int fd : {older, made, elsewhere, notConnected})
        close(fd);
}

// A peer that never reads: once its window is closed, the limited connection
// is ended by the kernel (ETIMEDOUT) rather than refusing writes for ever.
TEST(TcpStall, APeerThatStopsReadingEndsTheConnection)
{
    Listener server;
    ASSERT_GT(server.port, 0);
    const std::set<unsigned long> before = tarsin::platform::openSockets();
    const int fd = connectTo(server.port);
    ASSERT_EQ(tarsin::platform::limitStalls(before, server.port, 300ms), 1);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    const std::vector<char> block(65536, 'x');
    int error = 0;
    // A guard against a hang, not a measure of speed.
    const auto guard = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < guard) {
        if (send(fd, block.data(), block.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
            break;
        }
        usleep(10000);
    }
    EXPECT_EQ(error, ETIMEDOUT);
    close(fd);
}
