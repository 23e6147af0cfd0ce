#pragma once
// A private nginx with the RTMP module on 127.0.0.1 for the streaming tests:
// its own prefix folder, configuration and free port; it records every
// published stream to <folder>/<stream key>.flv. Stopped by its process id.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

extern char** environ;

namespace writer_test {

// The loopback address at `port` (0: any free port).
inline sockaddr_in loopbackAddress(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// Makes `listener` listen on a free loopback port, with the receive buffer
// its accepted sockets inherit when `receiveBufferBytes` is set. Returns the
// port, or 0 when it cannot listen.
inline int listenOnLoopback(int& listener, int receiveBufferBytes = 0)
{
    listener = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBufferBytes > 0)
        setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof(receiveBufferBytes));
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof(address);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// The stream `key` of the "live" application at the loopback `port`.
inline std::string loopbackRtmpUrl(int port, const std::string& key)
{
    return "rtmp://127.0.0.1:" + std::to_string(port) + "/live/" + key;
}

// A loopback port with small receive buffers, listened on by a thread of its
// own: what the relay and the silent server below share. The owner stops it
// before the members its thread uses go.
class LoopbackListener {
public:
    ~LoopbackListener() { stop(); }

    // Listens and runs `serve` in the thread; false when it cannot listen.
    bool start(std::function<void()> serve)
    {
        port_ = listenOnLoopback(listener_, 4096);
        if (port_ == 0)
            return false;
        thread_ = std::thread(std::move(serve));
        return true;
    }

    // Tells the thread to end and waits until it has.
    void stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
        listener_ = -1;
    }

    bool stopping() const { return stopping_; }
    int port() const { return port_; }

    // The first client to connect; -1 when told to stop first, or once
    // `until` has passed.
    int acceptOne(std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max()) const
    {
        int client = -1;
        while (!stopping_ && client < 0 && std::chrono::steady_clock::now() < until) {
            pollfd waiting{listener_, POLLIN, 0};
            if (poll(&waiting, 1, 20) > 0)
                client = accept(listener_, nullptr, nullptr);
        }
        return client;
    }

private:
    int listener_ = -1;
    int port_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

class LocalRtmpServer {
public:
    explicit LocalRtmpServer(std::string folder) : folder_(std::move(folder)) {}
    ~LocalRtmpServer() { stop(); }

    bool start()
    {
        std::filesystem::create_directories(folder_ + "/logs");
        port_ = freePort();
        if (port_ <= 0)
            return false;
        const std::string config = folder_ + "/nginx.conf";
        std::ofstream out(config);
        out << "load_module " << modulePath() << ";\n"
            << "daemon off;\nmaster_process off;\n"
            << "pid " << folder_ << "/nginx.pid;\n"
            << "error_log " << folder_ << "/logs/error.log info;\n"
            << "events { worker_connections 64; }\n"
            << "rtmp { server { listen 127.0.0.1:" << port_ << ";\n"
            << "  application live { live on; record all; record_path " << folder_ << "; record_unique off; } } }\n";
        out.close();

        const std::string errorLog = folder_ + "/logs/error.log";
        const char* argv[] = {"nginx", "-p", folder_.c_str(), "-e", errorLog.c_str(), "-c", config.c_str(), nullptr};
        // The server gets its own output: one that outlived a crashed test
        // would otherwise hold the test runner's pipe open, and the runner
        // waits for it.
        const std::string console = folder_ + "/logs/console.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, console.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int spawned = posix_spawnp(&pid_, "nginx", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid_ = -1;
            return false;
        }
        // Ready when the port takes connections (a start-up wait, not a test of
        // speed); a server that ended, for example on a bad configuration, is not waited for.
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (accepts())
                return true;
            if (ended())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    // Graceful stop lets nginx finish its recordings; a kill drops the
    // connection. A server that has not ended ten seconds after the signal is
    // killed, so that no test waits on it for ever.
    void stop(int signalNumber = SIGQUIT)
    {
        if (pid_ <= 0)
            return;
        kill(pid_, signalNumber);
        kill(pid_, SIGCONT);  // a stopped server acts on the signal only once resumed
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (ended())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    void signal(int signalNumber)
    {
        if (pid_ > 0)
            kill(pid_, signalNumber);
    }

    std::string url(const std::string& key) const { return loopbackRtmpUrl(port_, key); }
    std::string recording(const std::string& key) const { return folder_ + "/" + key + ".flv"; }
    int port() const { return port_; }

    static bool available() { return std::filesystem::exists(modulePath()); }

private:
    static std::string modulePath() { return "/usr/lib/nginx/modules/ngx_rtmp_module.so"; }

    static int freePort()
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopbackAddress(0);
        int port = -1;
        socklen_t length = sizeof(address);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }

    // Reaps the server when it has ended; true then.
    bool ended()
    {
        if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) == 0)
            return pid_ <= 0;
        pid_ = -1;
        return true;
    }

    bool accepts() const
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopbackAddress(port_);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        return ok;
    }

    std::string folder_;
    int port_ = -1;
    pid_t pid_ = -1;
};

// A TCP relay on 127.0.0.1 between one client (the writer) and the server, in
// a thread of its own. stall() makes it stop reading from the client, as a
// server that stops reading does. Small buffers on both ends of the client's
// connection (the kernel would otherwise grow the client's send buffer to
// megabytes) make it fill after a few kilobytes. clientConnectionFull() says
// when the client's connection cannot take another byte: from then on every
// write of the client blocks until resume().
class StallingRelay {
public:
    explicit StallingRelay(int serverPort) : serverPort_(serverPort) {}
    ~StallingRelay() { stop(); }

    bool start()
    {
        return listener_.start([this] { run(); });
    }

    void stop() { listener_.stop(); }

    void stall()
    {
        const int fd = clientSocket();
        if (fd >= 0) {
            const int small = 8192;
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
            ::close(fd);
        }
        stalled_ = true;
        // The relay may be in the middle of a round that still reads from the
        // client: until it has started a stalled round, a full connection can
        // drain again (a lagging server fills it for a moment too).
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stallHonoured_ && !finished_ && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void resume()
    {
        stalled_ = false;
        stallHonoured_ = false;
    }

    // Waits until the server's side of the relayed connection has ended (the
    // server has read everything and hung up), for at most `guard`.
    bool waitUntilFinished(std::chrono::seconds guard = std::chrono::seconds(60)) const
    {
        const auto until = std::chrono::steady_clock::now() + guard;
        while (!finished_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return finished_;
    }

    std::string url(const std::string& key) const { return loopbackRtmpUrl(listener_.port(), key); }

    // True when the client's socket is not writable and holds bytes it cannot
    // send: everything it sent has been acknowledged, the rest waits for a
    // window the stalled relay never opens.
    bool clientConnectionFull() const
    {
        const int fd = clientSocket();
        if (fd < 0)
            return false;
        pollfd writable{fd, POLLOUT, 0};
        int queued = 0;
        int unsent = 0;
        const bool full = poll(&writable, 1, 0) == 0 && ioctl(fd, SIOCOUTQ, &queued) == 0 &&
                          ioctl(fd, SIOCOUTQNSD, &unsent) == 0 && unsent > 0 && unsent == queued;
        ::close(fd);
        return full;
    }

private:
    // A duplicate of the client's end of the connection: the socket of this
    // process whose peer is the relay's port.
    int clientSocket() const
    {
        DIR* fds = opendir("/proc/self/fd");
        if (!fds)
            return -1;
        int found = -1;
        while (dirent* entry = readdir(fds)) {
            const int fd = std::atoi(entry->d_name);
            if (fd <= 2 || fd == dirfd(fds))
                continue;
            sockaddr_in peer{};
            socklen_t length = sizeof(peer);
            if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
                ntohs(peer.sin_port) == listener_.port()) {
                found = fcntl(fd, F_DUPFD_CLOEXEC, 0);
                break;
            }
        }
        closedir(fds);
        return found;
    }

    static bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

    // Relays both ways until the server's side ends. When the client hangs
    // up, what it sent is passed on and the server is told the same, so that
    // the server has everything once its side ends too.
    void run()
    {
        const int client = listener_.acceptOne();
        const int server = client < 0 ? -1 : socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopbackAddress(serverPort_);
        if (server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            std::string toServer;
            std::string toClient;
            bool clientOpen = true;
            bool serverTold = false;
            char buffer[4096];
            while (!listener_.stopping()) {
                const bool stalled = stalled_;
                if (stalled)
                    stallHonoured_ = true;  // no read from the client from here on
                const bool readClient = clientOpen && !stalled && toServer.empty();
                pollfd fds[2] = {{client, 0, 0}, {server, 0, 0}};
                fds[0].events = (readClient ? POLLIN : 0) | (!toClient.empty() ? POLLOUT : 0);
                fds[1].events = (toClient.empty() ? POLLIN : 0) | (!toServer.empty() ? POLLOUT : 0);
                if (poll(fds, 2, 20) < 0 && errno != EINTR)
                    break;
                if (readClient && fds[0].revents) {
                    const ssize_t got = recv(client, buffer, sizeof(buffer), MSG_DONTWAIT);
                    if (got > 0)
                        toServer.assign(buffer, static_cast<size_t>(got));
                    else if (got == 0 || !wouldBlock())
                        clientOpen = false;
                }
                if (!toServer.empty()) {
                    const ssize_t sent = send(server, toServer.data(), toServer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (sent > 0)
                        toServer.erase(0, static_cast<size_t>(sent));
                    else if (sent < 0 && !wouldBlock())
                        break;
                }
                if (!clientOpen && toServer.empty() && !serverTold) {
                    shutdown(server, SHUT_WR);
                    serverTold = true;
                }
                if (toClient.empty() && fds[1].revents) {
                    const ssize_t got = recv(server, buffer, sizeof(buffer), MSG_DONTWAIT);
                    if (got > 0)
                        toClient.assign(buffer, static_cast<size_t>(got));
                    else if (got == 0 || !wouldBlock())
                        break;  // the server's side ended
                }
                if (!toClient.empty()) {
                    const ssize_t sent =
                        clientOpen ? send(client, toClient.data(), toClient.size(), MSG_DONTWAIT | MSG_NOSIGNAL) : -1;
                    if (sent > 0)
                        toClient.erase(0, static_cast<size_t>(sent));
                    else if (sent < 0 && (!clientOpen || !wouldBlock()))
                        toClient.clear();
                }
            }
        }
        if (server >= 0)
            ::close(server);
        if (client >= 0)
            ::close(client);
        finished_ = true;
    }

    int serverPort_;
    std::atomic<bool> stalled_{false};
    std::atomic<bool> stallHonoured_{false};  // the relay has begun a round without reading the client
    std::atomic<bool> finished_{false};
    LoopbackListener listener_;
};

// A server on 127.0.0.1 that accepts one connection and never answers: it
// reads what the client sends and keeps the connection open until the
// client hangs up, release() is called, or `guard` has passed (so that a
// client that never gives up cannot hold a test for ever).
class SilentServer {
public:
    explicit SilentServer(std::chrono::seconds guard = std::chrono::seconds(60)) : guard_(guard) {}
    ~SilentServer() { listener_.stop(); }

    bool start()
    {
        return listener_.start([this] { run(); });
    }

    std::string url(const std::string& key) const { return loopbackRtmpUrl(listener_.port(), key); }
    // A client's connection is open and unanswered.
    bool holding() const { return holding_; }
    // The client hung up by itself (not released, not the guard).
    bool clientHungUp() const { return clientHungUp_; }
    bool ended() const { return ended_; }
    void release() { release_ = true; }

private:
    void run()
    {
        const auto until = std::chrono::steady_clock::now() + guard_;
        const int client = listener_.acceptOne(until);
        holding_ = client >= 0;
        char buffer[4096];
        while (client >= 0 && !listener_.stopping() && !release_ && std::chrono::steady_clock::now() < until) {
            pollfd readable{client, POLLIN, 0};
            if (poll(&readable, 1, 20) <= 0)
                continue;
            const ssize_t got = recv(client, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                clientHungUp_ = true;
                break;
            }
        }
        holding_ = false;
        if (client >= 0)
            ::close(client);
        ended_ = true;
    }

    std::chrono::seconds guard_;
    std::atomic<bool> release_{false};
    std::atomic<bool> holding_{false};
    std::atomic<bool> clientHungUp_{false};
    std::atomic<bool> ended_{false};
    LoopbackListener listener_;
};

}  // namespace writer_test
