/*
 * Lets one running instance serve the commands of later ones over a Unix stream socket in a
 * private directory. InstanceServer::Create takes an exclusive lock on a file beside the socket,
 * so one process at a time serves a name. Its accept thread starts a worker per connection, which
 * checks the peer's uid, sends a greeting, then reads frames of tag, size and payload, posts each
 * to the UI thread through the poster and writes back the handler's result. InstanceConnection is
 * the client end, and FindRunningInstance tries to become the server or else to connect; the wake
 * pipe, written by the destructor, stops every thread.
 */
#include "app/InstanceChannel.h"

#include "utils/FileUtil.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    // The self check keeps Reset from closing the descriptor it is about to take.
    if (this != &o) Reset(o.Release());
    return *this;
}

int UniqueFd::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
}

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Clamped at 0 so a passed deadline makes poll return at once.
    return (int)std::max<int64_t>(0, left.count());
}

// Waits until `fd` is readable (or writable); false on time-out, error, or
// when `wakeFd` becomes readable first.
bool WaitFd(int fd, short events, Clock::time_point deadline, int wakeFd = -1) {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        // With no wake descriptor only the first entry is polled; after EINTR the time left is
        // worked out again from the same deadline.
        int n = poll(fds, wakeFd >= 0 ? 2 : 1, MsLeft(deadline));
        if (n < 0 && errno == EINTR) continue;
        // A readable wake descriptor wins even when fd is ready too.
        if (n <= 0 || (wakeFd >= 0 && fds[1].revents)) return false;
        return true;
    }
}

bool ReadFull(int fd, void* buf, size_t size, Clock::time_point deadline, int wakeFd = -1) {
    auto* p = (char*)buf;
    while (size > 0) {
        if (!WaitFd(fd, POLLIN, deadline, wakeFd)) return false;
        // MSG_DONTWAIT keeps recv from blocking past the poll; one deadline covers the whole read,
        // not each chunk.
        ssize_t n = recv(fd, p, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // 0 means the peer closed before all bytes arrived.
        if (n <= 0) return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}

bool WriteFull(int fd, const void* buf, size_t size, Clock::time_point deadline) {
    auto* p = (const char*)buf;
    while (size > 0) {
        if (!WaitFd(fd, POLLOUT, deadline)) return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE.
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}

void PutU32(char* p, uint32_t v) {
    // Little-endian: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; i++) p[i] = (char)((v >> (8 * i)) & 0xff);
}

uint32_t GetU32(const char* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)(unsigned char)p[i] << (8 * i);
    return v;
}

bool WriteU32(int fd, uint32_t v, Clock::time_point deadline) {
    char b[4];
    PutU32(b, v);
    return WriteFull(fd, b, 4, deadline);
}

std::optional<uint32_t> ReadU32(int fd, Clock::time_point deadline, int wakeFd = -1) {
    char b[4];
    if (!ReadFull(fd, b, 4, deadline, wakeFd)) return std::nullopt;
    return GetU32(b);
}

Clock::time_point After(int ms) {
    return Clock::now() + std::chrono::milliseconds(ms);
}

std::optional<sockaddr_un> SocketAddress(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path and its terminating zero must fit sun_path, so a path of sizeof(sun_path)
    // characters is refused.
    if (path.size() >= sizeof(addr.sun_path)) return std::nullopt;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

std::optional<uid_t> PeerUid(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    // SO_PEERCRED gives the uid of the process at the other end of a connected Unix socket.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
    return cred.uid;
}

}  // namespace

bool IsPrivateDir(const std::string& dir, uid_t uid) {
    struct stat st;
    // lstat does not follow links, so a link to a directory fails S_ISDIR; no group or other
    // permission bit may be set.
    return !dir.empty() && lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == uid && (st.st_mode & 077) == 0;
}

std::optional<std::string> InstanceSocketDir() {
    uid_t uid = geteuid();
    if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && IsPrivateDir(runtime, uid)) {
        return std::string(runtime);
    }
    std::string dir = "/tmp/folvanepdf-" + std::to_string(uid);
    // An existing directory makes mkdir fail, which is ignored: IsPrivateDir decides.
    mkdir(dir.c_str(), 0700);
    // lstat, not stat: a link planted by someone else is refused.
    if (IsPrivateDir(dir, uid)) return dir;
    return std::nullopt;
}

// What the accept thread and the closures it posts share. `mu` guards all.
struct InstanceServer::Shared {
    // Held through a shared_ptr, so closures posted to the UI thread keep it alive after the
    // server is destroyed.
    std::mutex mu;
    std::condition_variable cv;
    Handler handler;
    uid_t allowedUid = 0;
    // Set by the destructor; stops further handler calls and releases waits in CallHandler.
    bool stopping = false;
};

struct InstanceServer::Worker {
    std::thread thread;
    // Set by the worker when Serve returns, so ReapWorkers can join it without blocking.
    std::shared_ptr<std::atomic<bool>> done;
};

std::unique_ptr<InstanceServer> InstanceServer::Create(const std::string& dir, const std::string& name,
                                                       UiPoster poster) {
    // Checked here too, since dir comes from the caller.
    if (!IsPrivateDir(dir, geteuid())) return nullptr;
    std::string socketPath = file::JoinPath(dir, name);
    auto addr = SocketAddress(socketPath);
    if (!addr) return nullptr;
    std::string lockPath = socketPath + ".lock";
    UniqueFd lock(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    // LOCK_NB makes a second process fail at once instead of waiting, and Create returns null;
    // O_NOFOLLOW refuses a link in place of the lock file.
    if (!lock.Valid() || flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) return nullptr;
    // Whoever held the lock is gone: a socket file left behind is stale.
    unlink(socketPath.c_str());
    UniqueFd listenFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listenFd.Valid() || bind(listenFd.Get(), (sockaddr*)&*addr, sizeof(*addr)) != 0 ||
        listen(listenFd.Get(), 16) != 0) {
        return nullptr;
    }
    int wake[2];
    // The pipe is never read, so once written it stays readable for every poll that watches it.
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        unlink(socketPath.c_str());
        return nullptr;
    }
    std::unique_ptr<InstanceServer> s(new InstanceServer());
    s->socketPath_ = std::move(socketPath);
    s->lock_ = std::move(lock);
    s->listen_ = std::move(listenFd);
    s->wakeRead_.Reset(wake[0]);
    s->wakeWrite_.Reset(wake[1]);
    s->poster_ = std::move(poster);
    s->shared_ = std::make_shared<Shared>();
    s->shared_->allowedUid = geteuid();
    // The thread keeps the raw pointer; the destructor joins it before any member is destroyed.
    s->thread_ = std::thread([srv = s.get()] { srv->AcceptLoop(); });
    return s;
}

InstanceServer::~InstanceServer() {
    {
        std::lock_guard<std::mutex> lock(shared_->mu);
        shared_->stopping = true;
        // Without a handler, a closure still queued on the UI thread runs nothing.
        shared_->handler = nullptr;
    }
    // Releases a worker waiting in CallHandler.
    shared_->cv.notify_all();
    char b = 1;
    (void)!write(wakeWrite_.Get(), &b, 1);
    if (thread_.joinable()) thread_.join();
    // Still holding the lock, so the socket is ours to remove.
    unlink(socketPath_.c_str());
}

void InstanceServer::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(shared_->mu);
    shared_->handler = std::move(handler);
}

void InstanceServer::SetAllowedUid(uid_t uid) {
    std::lock_guard<std::mutex> lock(shared_->mu);
    shared_->allowedUid = uid;
}

void InstanceServer::ReapWorkers(bool all) {
    for (auto it = workers_.begin(); it != workers_.end();) {
        // With all, running workers are joined too; they end on the wake pipe.
        if (all || it->done->load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void InstanceServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listen_.Get(), POLLIN, 0}, {wakeRead_.Get(), POLLIN, 0}};
        int n = poll(fds, 2, -1);
        // A wake-up, or a poll failure other than EINTR, ends the loop.
        if ((n < 0 && errno != EINTR) || fds[1].revents) {
            // Workers see the same wake-up and end promptly.
            ReapWorkers(true);
            return;
        }
        if (n <= 0 || !(fds[0].revents & POLLIN)) continue;
        UniqueFd conn(accept4(listen_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!conn.Valid()) {
            // Out of descriptors or memory: pause instead of spinning.
            if (errno != EINTR && errno != ECONNABORTED) WaitFd(wakeRead_.Get(), POLLIN, After(100));
            continue;
        }
        ReapWorkers(false);
        // conn goes out of scope at continue, which closes it.
        if ((int)workers_.size() >= kChannelMaxConnections) continue;  // closes it
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The worker owns the connection; done is set once Serve has returned and closed it.
        std::thread t([this, done, c = std::move(conn)]() mutable {
            Serve(std::move(c));
            done->store(true);
        });
        workers_.push_back(Worker{std::move(t), done});
    }
}

bool InstanceServer::PeerAllowed(int fd) {
    std::optional<uid_t> uid = PeerUid(fd);
    // The uid is fetched outside the lock; only allowedUid needs it.
    std::lock_guard<std::mutex> lock(shared_->mu);
    return uid && *uid == shared_->allowedUid;
}

void InstanceServer::Serve(UniqueFd conn) {
    int fd = conn.Get();
    if (!PeerAllowed(fd)) return;
    {
        std::lock_guard<std::mutex> lock(shared_->mu);
        // Closing before the greeting makes the client's Connect fail its greeting check.
        if (!shared_->handler) return;  // not ready: no window yet
    }
    if (!WriteU32(fd, kChannelGreeting, After(kChannelTimeoutMs))) return;
    for (;;) {
        char header[8];
        // Each wait gets a fresh deadline, so a connection that sends no header for
        // kChannelTimeoutMs is closed.
        if (!ReadFull(fd, header, 8, After(kChannelTimeoutMs), wakeRead_.Get())) return;
        ChannelMessage msg;
        msg.tag = GetU32(header);
        uint32_t size = GetU32(header + 4);
        // A size above kChannelMaxPayload drops the connection before any memory is reserved.
        if (size > kChannelMaxPayload) return;
        msg.payload.resize(size);
        if (!ReadFull(fd, msg.payload.data(), size, After(kChannelTimeoutMs), wakeRead_.Get())) return;
        std::optional<uint32_t> result = CallHandler(msg);
        // A timed-out or stopped call also ends the connection, with no reply.
        if (!result || !WriteU32(fd, *result, After(kChannelTimeoutMs))) return;
    }
}

std::optional<uint32_t> InstanceServer::CallHandler(const ChannelMessage& msg) {
    struct Call {
        bool done = false;
        uint32_t result = 0;
    };
    // Call and the message copy live in shared_ptrs, so the closure stays valid if this wait times
    // out first; its late result is then discarded.
    auto call = std::make_shared<Call>();
    auto shared = shared_;
    auto message = std::make_shared<ChannelMessage>(msg);
    poster_([shared, call, message] {
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(shared->mu);
            if (!shared->stopping) handler = shared->handler;
        }
        // Run without the lock: the handler may touch the server.
        uint32_t result = handler ? handler(*message) : 0;
        std::lock_guard<std::mutex> lock(shared->mu);
        call->done = true;
        call->result = result;
        shared->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(shared->mu);
    // The predicate covers spurious wake-ups; stopping releases the wait early.
    shared->cv.wait_for(lock, std::chrono::milliseconds(kChannelTimeoutMs),
                        [&] { return call->done || shared->stopping; });
    if (!call->done) return std::nullopt;
    return call->result;
}

std::unique_ptr<InstanceConnection> InstanceConnection::Connect(const std::string& socketPath, int timeoutMs) {
    auto addr = SocketAddress(socketPath);
    if (!addr) return nullptr;
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid() || connect(fd.Get(), (sockaddr*)&*addr, sizeof(*addr)) != 0) return nullptr;
    // Only talk to a listener of our own user.
    if (PeerUid(fd.Get()) != geteuid()) return nullptr;
    if (ReadU32(fd.Get(), After(timeoutMs)) != kChannelGreeting) return nullptr;
    return std::unique_ptr<InstanceConnection>(new InstanceConnection(std::move(fd)));
}

std::optional<uint32_t> InstanceConnection::Send(uint32_t tag, std::string_view payload, int timeoutMs) {
    if (payload.size() > kChannelMaxPayload) return std::nullopt;
    // One deadline covers writing the frame and reading the reply.
    auto deadline = After(timeoutMs);
    char header[8];
    PutU32(header, tag);
    PutU32(header + 4, (uint32_t)payload.size());
    if (!WriteFull(fd_.Get(), header, 8, deadline) ||
        !WriteFull(fd_.Get(), payload.data(), payload.size(), deadline)) {
        return std::nullopt;
    }
    // The reply is the handler's 32-bit result.
    return ReadU32(fd_.Get(), deadline);
}

InstanceProbe FindRunningInstance(const std::string& dir, const std::string& name, int tries,
                                  std::chrono::milliseconds interval, UiPoster poster) {
    InstanceProbe probe;
    std::string path = file::JoinPath(dir, name);
    for (int i = 0; i < tries; i++) {
        // The sleep comes between tries, never before the first.
        if (i > 0) std::this_thread::sleep_for(interval);
        // Becoming the server comes first; failure means another process holds the lock.
        probe.server = InstanceServer::Create(dir, name, poster);
        if (probe.server) return probe;
        // A short wait: a ready instance greets at once.
        probe.running = InstanceConnection::Connect(path, 1000);
        if (probe.running) return probe;
    }
    // After all tries both members may be null.
    return probe;
}
