// The channel between instances of the program: one Unix-domain socket per
// user and program copy, named "FolvanePDF-%08x" like the instance, in a
// folder only the user can open. The first instance holds a lock file beside
// the socket for its lifetime; the lock dies with its process, so a socket
// left by a crashed instance is known to be stale and is replaced.
//
// Wire format, little-endian: the server greets each accepted connection
// with kChannelGreeting once it is ready (it has a window); then each message
// is a 32-bit tag, a 32-bit payload size and the payload, answered with a
// 32-bit result. Connections from other users are closed unanswered.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "utils/UiThread.h"

// An owned file descriptor; move-only.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.Release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);

  private:
    int fd_ = -1;
};

constexpr uint32_t kChannelTagCommand = 0x44646557;  // "WedD": a command text
constexpr uint32_t kChannelTagUrl = 0x4C5255;        // "URL": a link for the host program
constexpr uint32_t kChannelGreeting = 0x64507646;    // "FvPd"
// Larger messages are refused: no command text needs this much.
constexpr uint32_t kChannelMaxPayload = 16u << 20;
// Connections served at once; more are closed unanswered.
constexpr int kChannelMaxConnections = 8;
// How long either side waits for the other before giving up.
constexpr int kChannelTimeoutMs = 10000;

struct ChannelMessage {
    uint32_t tag = 0;
    std::string payload;
};

// $XDG_RUNTIME_DIR when it is a folder of this user that no one else may
// enter, else /tmp/folvanepdf-UID, created with mode 0700 and checked the
// same way. None when neither is safe.
std::optional<std::string> InstanceSocketDir();
// A folder fit for the socket: a real folder (not a link), owned by `uid`,
// without group or other permissions.
bool IsPrivateDir(const std::string& dir, uid_t uid);

// The listening side, owned by the first instance.
//
// Threading: created, configured and destroyed on the UI thread. An accept
// thread starts one worker thread per connection (at most
// kChannelMaxConnections at once), so an idle client holds up no one. A
// worker hands each message to the handler on the UI thread through the
// poster and waits for the result (at most kChannelTimeoutMs). After
// destruction begins no handler starts; the destructor joins every thread.
class InstanceServer {
  public:
    using Handler = std::function<uint32_t(const ChannelMessage&)>;

    // Takes the instance lock and listens. Null when another live instance
    // holds the lock or the socket cannot be made.
    static std::unique_ptr<InstanceServer> Create(const std::string& dir, const std::string& name,
                                                  UiPoster poster = PostToUiThread);
    ~InstanceServer();

    // Until a handler is set, connections are closed at once: the instance
    // has no window yet and a second start should wait or start on its own.
    void SetHandler(Handler handler);
    // The user allowed to connect; this process's own by default.
    void SetAllowedUid(uid_t uid);
    const std::string& SocketPath() const { return socketPath_; }

  private:
    struct Shared;
    InstanceServer() = default;
    struct Worker;
    void AcceptLoop();
    void ReapWorkers(bool all);
    void Serve(UniqueFd conn);
    std::optional<uint32_t> CallHandler(const ChannelMessage& msg);
    bool PeerAllowed(int fd);

    std::string socketPath_;
    UniqueFd lock_, listen_, wakeRead_, wakeWrite_;
    UiPoster poster_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    std::vector<Worker> workers_;  // accept thread only
};

// The sending side, used by a second start.
//
// Threading: one thread at a time.
class InstanceConnection {
  public:
    // Connects and waits for the greeting. Null when nobody listens, the
    // listener is not ready, or it belongs to another user.
    static std::unique_ptr<InstanceConnection> Connect(const std::string& socketPath,
                                                       int timeoutMs = kChannelTimeoutMs);
    // The answer, or none when the message could not be delivered.
    std::optional<uint32_t> Send(uint32_t tag, std::string_view payload,
                                 int timeoutMs = kChannelTimeoutMs);

  private:
    explicit InstanceConnection(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

// What looking for a running instance found: the server when this process
// became the first instance, the connection when another one answered, or
// neither (this process runs on its own).
struct InstanceProbe {
    std::unique_ptr<InstanceServer> server;
    std::unique_ptr<InstanceConnection> running;
};
InstanceProbe FindRunningInstance(const std::string& dir, const std::string& name, int tries = 4,
                                  std::chrono::milliseconds interval = std::chrono::milliseconds(100),
                                  UiPoster poster = PostToUiThread);
