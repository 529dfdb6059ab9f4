// A private CUPS server for printing tests: cupsd in a temporary folder,
// listening on a socket there, with cups-pdf queues whose output lands in a
// folder of the test. The program under test and this process reach it
// through CUPS_SERVER.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

class CupsTestServer {
  public:
    // Null with `whyNot` set when this machine cannot run one (no cupsd, no
    // cups-pdf, /etc/cups not writable for the queue's output setting).
    static std::unique_ptr<CupsTestServer> Start(std::string* whyNot);
    ~CupsTestServer();

    const std::string& Socket() const { return socket_; }
    const std::string& Folder() const { return dir_; }
    // A cups-pdf queue named `name` + this process's id (the output setting
    // is machine-wide). With `trays` its driver also offers Tray1, Tray2 and
    // Manual, and two-sided printing. Returns the queue's name.
    std::string AddQueue(const std::string& name, bool trays = false);
    bool SetDefault(const std::string& queue);
    bool RejectJobs(const std::string& queue);
    std::string OutputFolder(const std::string& queue) const;

    // Jobs the server knows, completed or not.
    std::vector<int> JobIds(const std::string& queue);
    // Waits until the job is completed (or stopped) and its output is in the
    // queue's folder; the output file, "" on timeout.
    std::string WaitForOutput(const std::string& queue, int jobId, int timeoutMs = 60000);
    // The job's attributes as text (first value of each).
    std::map<std::string, std::string> JobAttributes(int jobId);

  private:
    CupsTestServer() = default;
    std::string dir_, socket_;
    pid_t pid_ = 0;
    std::vector<std::string> confFiles_;
};

// The pages of a PDF as grey pixels at `dpi` (pdftoppm); empty on failure.
struct GreyPage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t At(int x, int y) const { return pixels[(size_t)y * width + x]; }
};
std::vector<GreyPage> RasterizePdf(const std::string& pdf, int dpi, int firstPage = 0, int lastPage = 0);
// pdfinfo's "Pages:" and first page size in points.
struct PdfInfo {
    int pages = 0;
    double width = 0, height = 0;
};
PdfInfo ReadPdfInfo(const std::string& pdf);
