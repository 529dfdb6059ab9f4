/*
 * Runs a private cupsd for printing tests and inspects what it prints. Start checks that cupsd,
 * the cups-pdf driver and a writable /etc/cups are present. It then writes configuration into a
 * fresh temporary folder, spawns cupsd on a local socket inside it, waits until the server
 * answers, and points CUPS_SERVER and the CUPS library at that socket. AddQueue creates cups-pdf
 * queues whose output lands in the same folder, and the job queries use IPP against this server.
 * The destructor stops cupsd and removes the queue config files and the folder.
 */
#include "CupsTestServer.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <sys/wait.h>

#include <cups/cups.h>

#include "TestSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kPdfDriver = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";

// Trays and two-sided printing for the driver copy of queues with trays.
constexpr const char* kTrayOptions = R"(
*OpenUI *InputSlot/Media Source: PickOne
*OrderDependency: 10 AnySetup *InputSlot
*DefaultInputSlot: Tray1
*InputSlot Tray1/Tray 1: "<</MediaPosition 1>>setpagedevice"
*InputSlot Tray2/Tray 2: "<</MediaPosition 2>>setpagedevice"
*InputSlot Manual/Manual Feed: "<</ManualFeed true>>setpagedevice"
*CloseUI: *InputSlot
*OpenUI *Duplex/2-Sided Printing: PickOne
*OrderDependency: 10 AnySetup *Duplex
*DefaultDuplex: None
*Duplex None/Off: "<</Duplex false>>setpagedevice"
*Duplex DuplexNoTumble/Long Edge: "<</Duplex true/Tumble false>>setpagedevice"
*Duplex DuplexTumble/Short Edge: "<</Duplex true/Tumble true>>setpagedevice"
*CloseUI: *Duplex
)";

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool ServerAnswers(const std::string& socket) {
    http_t* http = httpConnect2(socket.c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 1000, nullptr);
    if (!http) return false;
    httpClose(http);
    return true;
}

}  // namespace

std::unique_ptr<CupsTestServer> CupsTestServer::Start(std::string* whyNot) {
    // The comma expression stores the reason and then returns null, so callers must always pass a
    // non-null whyNot.
    if (access(kCupsd, X_OK) != 0) return *whyNot = "no cupsd", nullptr;
    if (access(kPdfDriver, R_OK) != 0) return *whyNot = "no cups-pdf driver", nullptr;
    if (access("/etc/cups", W_OK) != 0) return *whyNot = "cannot write /etc/cups for the queue output", nullptr;
    char tmpl[] = "/tmp/fcupsXXXXXX";
    // mkdtemp rewrites the XXXXXX in tmpl in place, so afterwards tmpl names the folder it
    // created.
    if (!mkdtemp(tmpl)) return *whyNot = "no temporary folder", nullptr;
    std::unique_ptr<CupsTestServer> s(new CupsTestServer());
    s->dir_ = tmpl;
    s->socket_ = s->dir_ + "/s";
    // mkdtemp creates the folder readable only by its owner; 0755 opens it so the lp user set in
    // cups-files.conf can enter it.
    chmod(tmpl, 0755);
    for (const char* sub : {"spool", "cache", "state", "log"}) fs::create_directories(s->dir_ + "/" + sub);
    testsupport::WriteFile(s->dir_ + "/cupsd.conf",
                           "Listen " + s->socket_ +
                               "\nLogLevel warn\nWebInterface No\nBrowsing Off\nMaxJobs 0\n"
                               "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                               "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    // Every directory and log the server writes lives inside the temporary folder, while ServerBin
    // and DataDir point at the installed filters and data.
    testsupport::WriteFile(s->dir_ + "/cups-files.conf",
                           "ServerRoot " + s->dir_ + "\nRequestRoot " + s->dir_ + "/spool\nCacheDir " + s->dir_ +
                               "/cache\nStateDir " + s->dir_ + "/state\nErrorLog " + s->dir_ +
                               "/log/error_log\nAccessLog " + s->dir_ + "/log/access_log\nPageLog " + s->dir_ +
                               "/log/page_log\nUser lp\nGroup lp\nSystemGroup root\n"
                               "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\n");
    std::string conf = s->dir_ + "/cupsd.conf", files = s->dir_ + "/cups-files.conf";
    // -f keeps cupsd in the foreground, so pid_ is the server itself and can later be polled,
    // signalled and reaped.
    std::vector<std::string> args = {kCupsd, "-f", "-c", conf, "-s", files};
    std::vector<char*> argv;
    // posix_spawn needs mutable char pointers. They point into args, which stays alive until the
    // spawn is done.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&s->pid_, kCupsd, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return *whyNot = "cupsd did not start", nullptr;
    auto deadline = Clock::now() + std::chrono::seconds(15);
    // Each attempt waits up to 1000 ms to connect. A non-zero waitpid result means cupsd already
    // exited, so the loop stops early rather than waiting out the full 15 seconds.
    while (!ServerAnswers(s->socket_)) {
        if (Clock::now() > deadline || waitpid(s->pid_, nullptr, WNOHANG) != 0) {
            *whyNot = "cupsd does not answer: " + ReadText(s->dir_ + "/log/error_log");
            // Returning null destroys s, whose destructor stops cupsd if it is still running and
            // removes the folder; the error log has already been read by then.
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The environment variable reaches child tools such as lpadmin, while cupsSetServer covers
    // this process's own library calls.
    setenv("CUPS_SERVER", s->socket_.c_str(), 1);
    cupsSetServer(s->socket_.c_str());
    return s;
}

CupsTestServer::~CupsTestServer() {
    // cupsd is signalled only while it still runs, meaning WNOHANG returns 0; the blocking waitpid
    // then reaps it.
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // These files sit in /etc/cups, outside dir_, so remove_all would not reach them.
    for (const std::string& f : confFiles_) unlink(f.c_str());
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(dir_, ec);
}

std::string CupsTestServer::AddQueue(const std::string& name, bool trays) {
    // The process id keeps queue names apart across test processes: "tray" in process 4242 becomes
    // "tray4242".
    std::string queue = name + std::to_string(getpid());
    std::string ppd = kPdfDriver;
    if (trays) {
        ppd = dir_ + "/" + queue + ".ppd";
        testsupport::WriteFile(ppd, ReadText(kPdfDriver) + kTrayOptions);
    }
    std::string out = OutputFolder(queue);
    fs::create_directories(out);
    // The Out line names the folder that OutputFolder returns and WaitForOutput scans. The file is
    // recorded for removal even if lpadmin then fails.
    std::string conf = "/etc/cups/cups-pdf-" + queue + ".conf";
    testsupport::WriteFile(conf, "Out " + out + "\n");
    confFiles_.push_back(conf);
    int rc = testsupport::RunTool({"lpadmin", "-p", queue, "-E", "-v", "cups-pdf:/" + queue, "-P", ppd});
    return rc == 0 ? queue : "";
}

bool CupsTestServer::SetDefault(const std::string& queue) {
    return testsupport::RunTool({"lpadmin", "-d", queue}) == 0;
}

bool CupsTestServer::RejectJobs(const std::string& queue) {
    return testsupport::RunTool({"cupsreject", queue}) == 0;
}

std::string CupsTestServer::OutputFolder(const std::string& queue) const {
    return dir_ + "/out-" + queue;
}

std::vector<int> CupsTestServer::JobIds(const std::string& queue) {
    cups_job_t* jobs = nullptr;
    // CUPS_WHICHJOBS_ALL also lists finished jobs. The ids are sorted so callers get them in
    // ascending order whatever order the server uses.
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<int> ids;
    for (int i = 0; i < n; i++) ids.push_back(jobs[i].id);
    cupsFreeJobs(n, jobs);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::map<std::string, std::string> CupsTestServer::JobAttributes(int jobId) {
    std::map<std::string, std::string> attrs;
    ipp_t* req = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    std::string uri = "ipp://localhost/jobs/" + std::to_string(jobId);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // The response may be null, in which case no attributes are read. Unnamed attributes are
    // skipped, and each value is cut to fit the 1024-byte buffer.
    ipp_t* resp = cupsDoRequest(CUPS_HTTP_DEFAULT, req, "/jobs/");
    for (ipp_attribute_t* a = resp ? ippFirstAttribute(resp) : nullptr; a; a = ippNextAttribute(resp)) {
        if (!ippGetName(a)) continue;
        char value[1024];
        ippAttributeString(a, value, sizeof(value));
        attrs[ippGetName(a)] = value;
    }
    ippDelete(resp);
    return attrs;
}

std::string CupsTestServer::WaitForOutput(const std::string& queue, int jobId, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string suffix = "-job_" + std::to_string(jobId) + ".pdf";
    while (Clock::now() < deadline) {
        // A missing job-state yields an empty string through operator[], and polling simply
        // continues.
        std::string state = JobAttributes(jobId)["job-state"];
        if (state == "completed") {
            // A job counts as finished only once its file exists; for job 7 the name must end in
            // "-job_7.pdf". Until then the loop keeps polling.
            for (const auto& e : fs::directory_iterator(OutputFolder(queue))) {
                if (e.path().string().ends_with(suffix)) return e.path().string();
            }
        }
        if (state == "aborted" || state == "canceled") return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}

std::vector<GreyPage> RasterizePdf(const std::string& pdf, int dpi, int firstPage, int lastPage) {
    std::string dir = testsupport::MakeTempDir();
    std::vector<std::string> args = {"pdftoppm", "-gray", "-r", std::to_string(dpi)};
    // Page bounds are passed only when positive, so 0 for either one leaves that end of the
    // document open.
    if (firstPage > 0) args.insert(args.end(), {"-f", std::to_string(firstPage)});
    if (lastPage > 0) args.insert(args.end(), {"-l", std::to_string(lastPage)});
    args.insert(args.end(), {pdf, dir + "/p"});
    std::vector<GreyPage> pages;
    if (testsupport::RunTool(args) != 0) return pages;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().string());
    // Sorted by name, so pages come back in file-name order rather than directory order.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
        std::istringstream in(ReadText(f));
        std::string magic;
        int maxval = 0;
        GreyPage page;
        in >> magic >> page.width >> page.height >> maxval;
        in.get();
        page.pixels.resize((size_t)page.width * page.height);
        in.read(reinterpret_cast<char*>(page.pixels.data()), (std::streamsize)page.pixels.size());
        pages.push_back(std::move(page));
    }
    return pages;
}

PdfInfo ReadPdfInfo(const std::string& pdf) {
    PdfInfo info;
    std::istringstream in(testsupport::ToolOutput({"pdfinfo", pdf}));
    std::string line;
    while (std::getline(in, line)) {
        // The numbers are parsed directly after the "Pages:" and "Page size:" prefixes. A line
        // that never appears leaves the PdfInfo defaults untouched.
        if (line.starts_with("Pages:")) info.pages = atoi(line.c_str() + 6);
        if (line.starts_with("Page size:")) sscanf(line.c_str() + 10, "%lf x %lf", &info.width, &info.height);
    }
    return info;
}
