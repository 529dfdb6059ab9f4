#include "app/DdeCommands.h"
#include "app/InstanceChannel.h"
#include "app/Startup.h"
#include "utils/StrUtil.h"

#include "TestSupport.h"
#include "utils/UiThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Runs `fn` on another thread while this thread serves as the UI thread,
// until it finishes (or a generous time-out passes).
template <class F>
auto WhilePumping(F fn) {
    auto fut = std::async(std::launch::async, fn);
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (fut.wait_for(5ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline) {
        PumpUiTasks();
    }
    return fut.get();
}

std::string PrivateDir() {
    std::string dir = testsupport::MakeTempDir();  // mkdtemp makes it 0700
    return dir;
}

// A bare socket connection that speaks no protocol; -1 when it fails.
int ConnectRaw(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
    if (connect(fd, (sockaddr*)&addr, sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Answers each message with its tag's low byte and the payload size.
uint32_t EchoSize(const ChannelMessage& m) {
    return ((m.tag & 0xff) << 24) | (uint32_t)m.payload.size();
}

TEST(InstanceChannelTest, RoundTripWhenReady) {
    std::string dir = PrivateDir();
    auto server = InstanceServer::Create(dir, "FolvanePDF-00000001");
    ASSERT_TRUE(server);
    // No window yet: nobody is greeted.
    EXPECT_FALSE(InstanceConnection::Connect(server->SocketPath(), 2000));

    std::atomic<int> calls = 0;
    server->SetHandler([&](const ChannelMessage& m) {
        calls++;
        return EchoSize(m);
    });
    auto results = WhilePumping([&] {
        std::vector<std::optional<uint32_t>> out;
        auto conn = InstanceConnection::Connect(server->SocketPath());
        if (!conn) return out;
        out.push_back(conn->Send(kChannelTagCommand, "abcd"));
        out.push_back(conn->Send(kChannelTagUrl, std::string(100000, 'x')));
        return out;
    });
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], (0x57u << 24) | 4);
    EXPECT_EQ(results[1], (0x55u << 24) | 100000);
    EXPECT_EQ(calls, 2);
}

TEST(InstanceChannelTest, OneServerPerName) {
    std::string dir = PrivateDir();
    auto first = InstanceServer::Create(dir, "FolvanePDF-00000002");
    ASSERT_TRUE(first);
    EXPECT_FALSE(InstanceServer::Create(dir, "FolvanePDF-00000002"));
    EXPECT_TRUE(InstanceServer::Create(dir, "FolvanePDF-00000003"));
    first.reset();
    EXPECT_TRUE(InstanceServer::Create(dir, "FolvanePDF-00000002"));
}

TEST(InstanceChannelTest, RefusesFoldersOthersMayEnter) {
    std::string dir = PrivateDir();
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    EXPECT_FALSE(InstanceServer::Create(dir, "FolvanePDF-00000004"));
    EXPECT_FALSE(IsPrivateDir(dir, geteuid()));
    std::string link = dir + "-link";
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
    ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
    EXPECT_FALSE(IsPrivateDir(link, geteuid()));
    unlink(link.c_str());
}

TEST(InstanceChannelTest, StaleSocketOfCrashedInstanceIsReplaced) {
    std::string dir = PrivateDir();
    const char* name = "FolvanePDF-00000005";
    pid_t pid = fork();
    if (pid == 0) {
        auto s = InstanceServer::Create(dir, name);
        if (s) s->SetHandler(EchoSize);
        raise(SIGKILL);  // dies holding the socket, as a crash would
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string path = dir + "/" + name;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << "the dead instance left its socket";
    EXPECT_FALSE(InstanceConnection::Connect(path, 1000));

    auto server = InstanceServer::Create(dir, name);
    ASSERT_TRUE(server);
    server->SetHandler(EchoSize);
    auto reply = WhilePumping([&]() -> std::optional<uint32_t> {
        auto conn = InstanceConnection::Connect(path);
        return conn ? conn->Send(kChannelTagCommand, "xy") : std::nullopt;
    });
    EXPECT_EQ(reply, (0x57u << 24) | 2);
}

TEST(InstanceChannelTest, PeerOfAnotherUserIsRefused) {
    std::string dir = PrivateDir();
    auto server = InstanceServer::Create(dir, "FolvanePDF-00000006");
    ASSERT_TRUE(server);
    std::atomic<int> calls = 0;
    server->SetHandler([&](const ChannelMessage& m) {
        calls++;
        return 1u;
    });
    // The server expects another user: this process is now the stranger.
    server->SetAllowedUid(geteuid() + 1);
    bool connected = WhilePumping([&] { return InstanceConnection::Connect(server->SocketPath()) != nullptr; });
    EXPECT_FALSE(connected);
    // A raw client that skips the greeting and just sends is not run either.
    WhilePumping([&] {
        int fd = ConnectRaw(server->SocketPath());
        if (fd >= 0) {
            std::string msg = std::string("WedD\x04\0\0\0abcd", 12);
            (void)!send(fd, msg.data(), msg.size(), MSG_NOSIGNAL);
            char b;
            (void)!recv(fd, &b, 1, 0);  // returns at the server's close
        }
        close(fd);
        return 0;
    });
    EXPECT_EQ(calls, 0);

    server->SetAllowedUid(geteuid());
    connected = WhilePumping([&] { return InstanceConnection::Connect(server->SocketPath()) != nullptr; });
    EXPECT_TRUE(connected);
}

// With root rights a real second user can be tried: the folder and socket
// are opened up so that only the peer check stands in the way.
TEST(InstanceChannelTest, RealOtherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    std::string dir = PrivateDir();
    auto server = InstanceServer::Create(dir, "FolvanePDF-00000007");
    ASSERT_TRUE(server);
    std::atomic<int> calls = 0;
    server->SetHandler([&](const ChannelMessage&) {
        calls++;
        return 1u;
    });
    ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
    ASSERT_EQ(chmod(server->SocketPath().c_str(), 0666), 0);
    // Everything the child needs is made before fork: it only makes calls
    // that are safe in the child of a process with threads.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", server->SocketPath().c_str());
    const std::string msg = std::string("WedD\x04\0\0\0abcd", 12);
    int status = WhilePumping([&] {
        pid_t pid = fork();
        if (pid == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (connect(fd, (sockaddr*)&addr, sizeof(addr)) != 0) _exit(4);
            (void)!send(fd, msg.data(), msg.size(), MSG_NOSIGNAL);
            char b[4];
            // Closed (or reset) unanswered: no greeting, no reply.
            _exit(recv(fd, b, 4, 0) <= 0 ? 0 : 5);
        }
        int st = -1;
        waitpid(pid, &st, 0);
        return st;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(calls, 0);
    chmod(dir.c_str(), 0700);
}

// A host that only counts what reaches it.
class CountingHost : public DdeHost {
  public:
    int pages = 0;
    FrameWindow* FindFrameForFile(const std::string&, bool) override { return (FrameWindow*)this; }
    FrameWindow* OpenDocument(const std::string&, bool) override { return (FrameWindow*)this; }
    std::string CurrentFilePath(FrameWindow*) override { return {}; }
    bool HasController(FrameWindow*) override { return true; }
    void ReloadDocument(FrameWindow*, bool) override {}
    void BringToForeground(FrameWindow*) override {}
    int PageCount(FrameWindow*) override { return 5; }
    void GoToPage(FrameWindow*, int) override { pages++; }
    void SetDisplayMode(FrameWindow*, int) override {}
    void SetZoom(FrameWindow*, float) override {}
    bool IsFixedPage(FrameWindow*) override { return true; }
    void ScrollTo(FrameWindow*, int, int) override {}
};

TEST(InstanceChannelTest, MalformedMessagesDoNotHurtTheServer) {
    std::string dir = PrivateDir();
    auto server = InstanceServer::Create(dir, "FolvanePDF-00000008");
    ASSERT_TRUE(server);
    CountingHost host;
    server->SetHandler([&](const ChannelMessage& m) -> uint32_t {
        return m.tag == kChannelTagCommand ? RunCommandPayload(m.payload, host) : 0;
    });
    std::string good = CommandPayload(u"[GotoPage(\"/a.pdf\",2)]");
    std::u16string badUnits = u"[GotoPage(\"/";
    badUnits += char16_t(0xDC00);
    badUnits += char16_t(0xD800);
    badUnits += u"\",2)]";
    struct Msg {
        std::string payload;
        std::optional<uint32_t> reply;
    };
    std::vector<Msg> msgs = {
        {good.substr(0, good.size() - 2), 0u},                  // no terminating zero
        {good + "x", kDdeAck},                                  // odd size: the zero is before the last byte
        {std::string("\0\0", 2), 0u},                           // empty text
        {"", 0u},                                                // nothing at all
        {std::string(1, '\0'), 0u},                             // half a unit
        {CommandPayload(badUnits), kDdeAck},                    // lone surrogates in a path
        {CommandPayload(std::u16string(2'000'000, u'[')), 0u},  // large, no "]"
        {CommandPayload(u"[GotoPage(\"/a.pdf\",2)") + std::string(64, '\xff'), 0u},
        {std::string(600, '\0'), 0u},                           // zeros only
        {good, kDdeAck},
    };
    auto replies = WhilePumping([&] {
        std::vector<std::optional<uint32_t>> out;
        auto conn = InstanceConnection::Connect(server->SocketPath());
        for (const Msg& m : msgs) out.push_back(conn ? conn->Send(kChannelTagCommand, m.payload) : std::nullopt);
        return out;
    });
    ASSERT_EQ(replies.size(), msgs.size());
    for (size_t i = 0; i < msgs.size(); i++) EXPECT_EQ(replies[i], msgs[i].reply) << "message " << i;

    // A size beyond the limit closes the connection unread; a header cut
    // short does too. The server goes on serving.
    WhilePumping([&] {
        int fd = ConnectRaw(server->SocketPath());
        if (fd >= 0) {
            char greet[4];
            (void)!recv(fd, greet, 4, MSG_WAITALL);
            std::string huge = std::string("WedD\xff\xff\xff\xff", 8);
            (void)!send(fd, huge.data(), huge.size(), MSG_NOSIGNAL);
            char b;
            (void)!recv(fd, &b, 1, 0);
        }
        close(fd);
        fd = ConnectRaw(server->SocketPath());
        if (fd >= 0) {
            (void)!send(fd, "WedD\x02", 5, MSG_NOSIGNAL);  // and hang up
        }
        close(fd);
        return 0;
    });
    auto after = WhilePumping([&]() -> std::optional<uint32_t> {
        auto conn = InstanceConnection::Connect(server->SocketPath());
        return conn ? conn->Send(kChannelTagCommand, good) : std::nullopt;
    });
    EXPECT_EQ(after, kDdeAck);
}

TEST(InstanceChannelTest, FindRunningInstance) {
    std::string dir = PrivateDir();
    const char* name = "FolvanePDF-00000009";
    InstanceProbe first = FindRunningInstance(dir, name);
    ASSERT_TRUE(first.server);
    EXPECT_FALSE(first.running);

    // The first instance has no window yet: four tries, then on our own.
    auto start = std::chrono::steady_clock::now();
    InstanceProbe early = FindRunningInstance(dir, name);
    EXPECT_FALSE(early.server);
    EXPECT_FALSE(early.running);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

    first.server->SetHandler(EchoSize);
    auto reply = WhilePumping([&]() -> std::optional<uint32_t> {
        InstanceProbe second = FindRunningInstance(dir, name);
        if (second.server || !second.running) return std::nullopt;
        return second.running->Send(kChannelTagCommand, "abc");
    });
    EXPECT_EQ(reply, (0x57u << 24) | 3);
}

TEST(InstanceChannelTest, PayloadEncoding) {
    std::u16string text = u"[Open(\"/\u00e9\")]";
    std::string p = CommandPayload(text);
    ASSERT_EQ(p.size(), text.size() * 2 + 2);
    EXPECT_EQ(p[0], '[');
    EXPECT_EQ(p[1], '\0');
    EXPECT_EQ(CommandTextFromPayload(p), text);
    EXPECT_FALSE(CommandTextFromPayload(p.substr(0, p.size() - 1)));
    EXPECT_FALSE(CommandTextFromPayload(""));
}

}  // namespace

// A path the command language cannot quote is kept for this process to
// open; the others are handed over.
TEST(InstanceChannelTest, UnquotablePathsStayWithTheSender) {
    std::string dir = PrivateDir();
    auto server = InstanceServer::Create(dir, "FolvanePDF-0000000f");
    ASSERT_TRUE(server);
    std::vector<std::string> texts;
    std::mutex textsMutex;
    server->SetHandler([&](const ChannelMessage& m) {
        std::lock_guard lock(textsMutex);
        // Commands travel as UTF-16.
        std::u16string text(m.payload.size() / 2, u'\0');
        memcpy(text.data(), m.payload.data(), text.size() * 2);
        texts.push_back(str::ToUtf8(text));
        return kDdeAck;
    });
    StartupOptions opts;
    opts.filesToOpen = {"/tmp/plain.pdf", "/tmp/we\"ird.pdf", "/tmp/other.pdf"};
    auto unsent = WhilePumping([&] {
        auto conn = InstanceConnection::Connect(server->SocketPath());
        return conn ? ForwardAllToInstance(*conn, opts) : std::vector<std::string>{"no connection"};
    });
    EXPECT_EQ(unsent, std::vector<std::string>{"/tmp/we\"ird.pdf"});
    std::lock_guard lock(textsMutex);
    ASSERT_EQ(texts.size(), 2u);
    for (const std::string& t : texts) {
        EXPECT_EQ(t.find("we"), std::string::npos);
    }
}
