// A TCP relay on port 443 of one loopback address in front of the emulator
// on another: it numbers the connections the client opens and spoils one of
// them before a byte of the request reaches the emulator.
//
//     FaultRelay relay("127.0.0.135", "127.0.0.134", ConnectionFault::Refused, 7);
//
// Refused: the listener is shut down just before the 7th connection, so its
// SYN meets a reset and connect() fails with ECONNREFUSED; a packet socket on
// the loopback interface sees that SYN and the reset answering it, after
// which the relay listens again. Should the client's next connection come
// before that, it is refused too: the relay tells (refusedOthers()), as the
// run then met more than the one fault.
// TlsHandshakeFailure: the 7th connection is accepted, its ClientHello read
// and answered with a fatal "handshake_failure" alert, then closed.
//
// Given `armWhen`, the spoiled connection is instead the first one opened
// after `armWhen` holds: it is asked before every answer passes to the client,
// and the answer waits until the relay is ready to spoil. A client that sends
// one request at a time then meets the fault with the request that follows
// the answer at which `armWhen` became true, however many came before.
// `atSpoil` runs as the spoiled connection is known, before the relay takes
// another: what the controller had received by then came before it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

enum class ConnectionFault { None, Refused, TlsHandshakeFailure };

class FaultRelay {
public:
    FaultRelay(const std::string& address, const std::string& target, ConnectionFault fault = ConnectionFault::None,
               int spoiled = 0, std::function<bool()> armWhen = nullptr, std::function<void()> atSpoil = nullptr)
        : fault_(fault), spoiled_(spoiled), target_(target), armWhen_(std::move(armWhen)), atSpoil_(std::move(atSpoil))
    {
        if (pipe2(stop_, O_CLOEXEC) != 0 || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        // Non-blocking: the queue is emptied before a refusal without waiting for more.
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local = endpoint(address);
        // A run another thread has just forked holds copies of this process's
        // sockets, the previous relay's listener on this address among them,
        // until it closes them; under load it may not run for a while.
        for (int attempt = 0; bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0; ++attempt) {
            if (errno != EADDRINUSE || attempt == BIND_ATTEMPTS)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (listen(listener_, 64) != 0)
            return;
        address_ = local.sin_addr.s_addr;
        if (fault_ == ConnectionFault::Refused && !openSynTap())
            return;
        ready_ = true;
        acceptor_ = std::thread(&FaultRelay::acceptLoop, this);
    }

    ~FaultRelay()
    {
        stop();
        for (int fd : {listener_, tap_, stop_[0], stop_[1], wake_[0], wake_[1]})
            if (fd >= 0)
                close(fd);
    }

    FaultRelay(const FaultRelay&) = delete;
    FaultRelay& operator=(const FaultRelay&) = delete;

    // Ends relaying; the figures below are final only after it. A run that
    // ended at once on its refusal can end before the accepting thread has
    // read the refused SYN from the tap.
    void stop()
    {
        if (!acceptor_.joinable())
            return;
        // The byte stays in the pipe, so every thread sees it.
        while (write(stop_[1], "x", 1) < 0 && errno == EINTR) {
        }
        acceptor_.join();
        for (std::thread& t : forwarders_)
            t.join();
        forwarders_.clear();
    }

    bool ready() const { return ready_; }
    // Connections the client opened so far, the refused one included.
    int connections() const { return connections_; }
    // Whether the spoiled connection came.
    bool spoiledSeen() const { return spoiledSeen_; }
    // Whether a connection besides the spoiled one was refused: the relay was
    // not listening again in time for the client's next one.
    bool refusedOthers() const { return refusedOthers_; }

private:
    static sockaddr_in endpoint(const std::string& address)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(443);
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        return a;
    }

    // Only SYNs (without ACK) to port 443 of the relay's address, and the
    // resets from there that answer a SYN (sequence number 0), are queued: the
    // loopback traffic of every other connection would crowd them out.
    bool openSynTap()
    {
        tap_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9), // IP protocol
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_TCP, 0, 16),
            BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0), // IP header length
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 16), // destination address
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(address_), 0, 5),
            BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2), // destination port
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 443, 0, 3),
            BPF_STMT(BPF_LD | BPF_B | BPF_IND, 13), // TCP flags
            BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x12),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x02, 9, 0),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 12), // not a SYN to it: a reset from it?
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(address_), 0, 6),
            BPF_STMT(BPF_LD | BPF_H | BPF_IND, 0), // source port
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 443, 0, 4),
            BPF_STMT(BPF_LD | BPF_B | BPF_IND, 13), // TCP flags
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x04, 0, 2),
            BPF_STMT(BPF_LD | BPF_W | BPF_IND, 4), // sequence number
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, 0),
            BPF_STMT(BPF_RET | BPF_K, 0xffff),
        };
        sock_fprog program = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
        if (tap_ < 0 || setsockopt(tap_, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0)
            return false;
        // It is read up only at a refusal and at the end: room for every SYN of a long run.
        const int room = TAP_BUFFER_BYTES;
        setsockopt(tap_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
        // What came before the filter was attached.
        char packet[128];
        while (recv(tap_, packet, sizeof packet, MSG_DONTWAIT) > 0) {
        }
        sockaddr_ll link{};
        link.sll_family = AF_PACKET;
        link.sll_protocol = htons(ETH_P_IP);
        link.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
        return bind(tap_, reinterpret_cast<sockaddr*>(&link), sizeof link) == 0;
    }

    // The source port of a SYN (without ACK) to port 443 of the relay's
    // address, seen as loopback receives it, just before the stack answers it,
    // or with `reset` set the port that a reset answering a SYN went to; 0 for
    // any other packet; -1 when nothing was there to read.
    int readTap(int flags, bool& reset)
    {
        reset = false;
        unsigned char packet[128];
        sockaddr_ll from{};
        socklen_t length = sizeof from;
        const ssize_t n = recvfrom(tap_, packet, sizeof packet, flags, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0)
            return -1;
        if (n < static_cast<ssize_t>(sizeof(iphdr)) || from.sll_pkttype != PACKET_HOST)
            return 0;
        const iphdr* ip = reinterpret_cast<const iphdr*>(packet);
        const size_t ipLength = ip->ihl * 4u;
        if (ip->protocol != IPPROTO_TCP || n < static_cast<ssize_t>(ipLength + sizeof(tcphdr)))
            return 0;
        const tcphdr* tcp = reinterpret_cast<const tcphdr*>(packet + ipLength);
        if (ip->daddr == address_ && ntohs(tcp->dest) == 443 && tcp->syn && !tcp->ack)
            return ntohs(tcp->source);
        reset = ip->saddr == address_ && ntohs(tcp->source) == 443 && tcp->rst && tcp->seq == 0;
        return reset ? ntohs(tcp->dest) : 0;
    }

    void acceptLoop()
    {
        // The client's next connection follows a refusal within microseconds and
        // must find the listener back: where allowed, this thread runs before
        // any ordinary one once the refused SYN is in the tap.
        if (fault_ == ConnectionFault::Refused) {
            const sched_param priority{sched_get_priority_min(SCHED_FIFO)};
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
        }
        bool refusing = false;
        for (;;) {
            if (fault_ == ConnectionFault::Refused && spoilsNext() && !refusing && !spoiledSeen_) {
                // Connections already queued would be reset by the shutdown: they go through, and the
                // first one after them is refused.
                acceptQueued();
                // Shut down, a listening socket answers new SYNs with a reset.
                shutdown(listener_, SHUT_RD);
                refusing = true;
                std::lock_guard<std::mutex> lock(downMutex_);
                listenerDown_ = true;
                down_.notify_all();
            }
            // A shut-down listener would report a hang-up without end, and the tap
            // keeps the SYNs of the accepted connections: each is watched only when it matters.
            pollfd watched[4] = {{stop_[0], POLLIN, 0},
                                 {refusing ? -1 : listener_, POLLIN, 0},
                                 {refusing ? tap_ : -1, POLLIN, 0},
                                 {wake_[0], POLLIN, 0}};
            // The reset answering the refused SYN is bound to follow; the wait is bounded all the same.
            const int ready = poll(watched, 4, refusedPort_ != 0 && refusing ? RESET_WAIT_MS : -1);
            if (ready < 0)
                continue;
            // Armed: the loop's next turn takes the listener down.
            for (char drained[16]; (watched[3].revents & POLLIN) && read(wake_[0], drained, sizeof drained) > 0;) {
            }
            if (watched[0].revents != 0) {
                finishTap(refusing);
                return;
            }
            if (refusing && (ready == 0 || (watched[2].revents & POLLIN)) && refusalDone(ready == 0)) {
                refusing = false;
                listen(listener_, 64);
                // After listening again: the client's next connection waits in the backlog
                // until this thread accepts it, so nothing later reaches the controller before `atSpoil`.
                spoilRefused();
            }
            if (!refusing && (watched[1].revents & POLLIN)) {
                const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0)
                    take(client);
            }
        }
    }

    // Reads the tap while refusing: true once the refused SYN has been answered
    // with its reset (or `gaveUp` waiting for it), and not before, as a listener
    // back before the stack has handled the SYN would take the connection.
    bool refusalDone(bool gaveUp)
    {
        bool reset = false;
        const int port = gaveUp ? 0 : readTap(0, reset);
        if (refusedPort_ == 0) {
            if (!reset && refusedSyn(port))
                refusedPort_ = port;
            return false;
        }
        if (reset && port != refusedPort_)
            refusedOthers_ = true;
        return gaveUp || (reset && port == refusedPort_);
    }

    // At the end: a run that ended at once on its refusal may stop the relay
    // before its SYN was read; and a reset answering any other SYN means that
    // connection was refused as well.
    void finishTap(bool refusing)
    {
        if (fault_ != ConnectionFault::Refused)
            return;
        bool reset = false;
        for (int port; (port = readTap(MSG_DONTWAIT, reset)) >= 0;) {
            if (!reset && refusing && refusedPort_ == 0 && refusedSyn(port))
                refusedPort_ = port;
            if (reset && port != refusedPort_)
                refusedOthers_ = true;
        }
        if (refusing && refusedPort_ != 0)
            spoilRefused();
    }

    // The refused connection is the first whose SYN does not belong to an
    // accepted one (a SYN sent again under load does).
    bool refusedSyn(int port) const { return port > 0 && acceptedPorts_.count(port) == 0; }

    // The refused connection was never accepted: it is counted here.
    void spoilRefused()
    {
        ++connections_;
        spoil();
    }

    void spoil()
    {
        spoiledSeen_ = true;
        if (atSpoil_)
            atSpoil_();
    }

    void take(int client)
    {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (getpeername(client, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
            acceptedPorts_.insert(ntohs(peer.sin_port));
        const int number = ++connections_;
        if (fault_ == ConnectionFault::TlsHandshakeFailure && !spoiledSeen_ &&
            (armWhen_ ? armed_.load() : number == spoiled_)) {
            spoil();
            failHandshake(client);
            return;
        }
        forwarders_.emplace_back(&FaultRelay::forward, this, client);
    }

    void acceptQueued()
    {
        for (int client; (client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            take(client);
    }

    static void failHandshake(int client)
    {
        pollfd p = {client, POLLIN, 0};
        char hello[4096];
        if (poll(&p, 1, 3000) > 0 && read(client, hello, sizeof hello) > 0) {
            // A fatal "handshake_failure" alert.
            static const unsigned char alert[] = {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28};
            if (write(client, alert, sizeof alert) < 0)
                p.revents = 0;
        }
        close(client);
    }

    // Copies bytes both ways until each side has ended its half; a reset on
    // one side is passed on as a reset on the other.
    void forward(int client)
    {
        // Not with the accepting thread's priority: a forwarder copies whole uploads.
        const sched_param ordinary{0};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary);
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in remote = endpoint(target_);
        if (connect(server, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            abort(client); // as the controller refused it, though after the client's connect
            close(server);
            return;
        }
        int fds[2] = {client, server};
        bool open[2] = {true, true}; // reading from fds[i] still possible
        while (open[0] || open[1]) {
            pollfd watched[3] = {{fds[0], static_cast<short>(open[0] ? POLLIN : 0), 0},
                                 {fds[1], static_cast<short>(open[1] ? POLLIN : 0), 0},
                                 {stop_[0], POLLIN, 0}};
            if (poll(watched, 3, -1) < 0)
                continue;
            if (watched[2].revents != 0)
                break;
            for (int i = 0; i < 2; ++i) {
                if (!open[i] || watched[i].revents == 0)
                    continue;
                char buffer[16384];
                const ssize_t n = read(fds[i], buffer, sizeof buffer);
                if (i == 1 && n > 0)
                    armBeforeAnswer();
                if (n > 0 && writeAll(fds[1 - i], buffer, static_cast<size_t>(n)))
                    continue;
                if (n != 0) { // a reset, or the other side is gone
                    abort(client);
                    abort(server);
                    return;
                }
                shutdown(fds[1 - i], SHUT_WR);
                open[i] = false;
            }
        }
        close(client);
        close(server);
    }

    bool spoilsNext() const { return armWhen_ ? armed_.load() : connections_ + 1 >= spoiled_; }

    // Called before answer bytes go to the client: once `armWhen` holds, a
    // refusing relay first takes its listener down (within a second).
    void armBeforeAnswer()
    {
        if (!armWhen_ || armed_ || spoiledSeen_)
            return;
        std::lock_guard<std::mutex> lock(armMutex_);
        if (armed_ || !armWhen_())
            return;
        armed_ = true;
        if (write(wake_[1], "a", 1) < 0 || fault_ != ConnectionFault::Refused)
            return;
        std::unique_lock<std::mutex> down(downMutex_);
        down_.wait_for(down, std::chrono::seconds(1), [this] { return listenerDown_; });
    }

    static bool writeAll(int fd, const char* data, size_t size)
    {
        while (size > 0) {
            const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    static void abort(int fd)
    {
        const linger reset = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd);
    }

    static constexpr int BIND_ATTEMPTS = 500; // 5 s
    static constexpr int RESET_WAIT_MS = 1000;
    static constexpr int TAP_BUFFER_BYTES = 4 << 20;

    const ConnectionFault fault_;
    const int spoiled_;
    const std::string target_;
    const std::function<bool()> armWhen_;
    const std::function<void()> atSpoil_; // called as the spoiled connection is known, before any later one
    std::mutex armMutex_;                 // one forwarding thread asks armWhen at a time
    std::atomic<bool> armed_{false};
    std::mutex downMutex_;
    std::condition_variable down_;
    bool listenerDown_ = false; // guarded by downMutex_
    in_addr_t address_ = 0;
    int listener_ = -1;
    int tap_ = -1;
    int stop_[2] = {-1, -1};
    int wake_[2] = {-1, -1}; // written when armed, so the accepting thread need not poll for it
    bool ready_ = false;
    std::atomic<int> connections_{0};
    std::atomic<bool> spoiledSeen_{false};
    std::thread acceptor_;
    std::vector<std::thread> forwarders_; // touched by the accepting thread only, joined at the end
    std::set<int> acceptedPorts_;         // the accepting thread's: source ports of the accepted connections
    int refusedPort_ = 0;                 // the accepting thread's: source port of the refused connection
    bool refusedOthers_ = false;          // set by the accepting thread, read after stop()
};
