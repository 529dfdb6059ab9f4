/*
 * Opens a PostScript or EPS file, gzip-compressed or not, by converting it to PDF with Ghostscript
 * and showing that PDF. CreateFromFile finds an absolute `gs`, makes a private folder, inflates
 * compressed input into it, and has Convert run Ghostscript's pdfwrite with its output, temporary
 * files and TMPDIR all in that folder. The resulting PDF is read into memory and opened as a PDF
 * engine, so the folder can be removed when CreateFromFile returns. PsEngineImpl wraps that
 * engine: it forwards every page, text, link and annotation call, and only the file data, the
 * plain save and the extension refer to the original file.
 */
#include "engines/PsEngine.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

#include "engines/PdfEngine.h"
#include "utils/FileUtil.h"
#include "utils/StrUtil.h"

// Both copied by EnvironmentWithTempDir and passed to posix_spawn when RunProgram is given no
// environment.
extern char** environ;

namespace PsEngine {

namespace {

using namespace std::chrono_literals;

// Bytes asked of each gzread call; it is also the largest amount written per loop turn.
constexpr size_t kGzipChunk = 12288;
// A compressed file that inflates beyond this is refused rather than
// allowed to fill the temporary folder.
constexpr int64_t kMaxInflatedBytes = (int64_t)1 << 30;

// A private folder for one conversion, removed with everything in it.
// Ghostscript's safe mode still lets a document write and delete files in
// the temporary folder (where it keeps its own), so it gets this folder as
// its temporary folder: the document can touch nothing but its own output.
class ConversionDir {
  public:
    // mkdtemp replaces the XXXXXX in place, which is why `tmpl.data()` is passed; on failure
    // `path_` stays empty and Ok() reports false, so callers must check Ok() before use.
    ConversionDir() {
        // Ghostscript reads "%" in its output name as a page-number or
        // device template, so a folder name with one is not used.
        const char* env = getenv("TMPDIR");
        // Only an absolute TMPDIR is used, so a relative one cannot put the folder under the
        // current directory.
        std::string parent = env && *env == '/' && !strchr(env, '%') ? env : "/tmp";
        std::string tmpl = file::JoinPath(parent, "PsEXXXXXX");
        if (mkdtemp(tmpl.data())) {
            path_ = tmpl;
        }
    }
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind silently.
    ~ConversionDir() {
        if (!path_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(path_, ec);
        }
    }
    // Copying is deleted so two objects never remove the same folder.
    ConversionDir(const ConversionDir&) = delete;
    ConversionDir& operator=(const ConversionDir&) = delete;
    bool Ok() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    std::string File(const char* name) const { return file::JoinPath(path_, name); }

  private:
    std::string path_;
};

// This process's environment with the temporary folder replaced.
std::vector<std::string> EnvironmentWithTempDir(const std::string& dir) {
    // Drops every TMPDIR, TEMP and TMP entry and appends one TMPDIR. Example: ["TMP=/x",
    // "HOME=/h"] becomes ["HOME=/h", "TMPDIR=<dir>"].
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        std::string_view v = *e;
        if (!v.starts_with("TMPDIR=") && !v.starts_with("TEMP=") && !v.starts_with("TMP=")) {
            env.emplace_back(v);
        }
    }
    env.push_back("TMPDIR=" + dir);
    return env;
}

bool IsGzip(const std::string& path) {
    // A file shorter than two bytes yields fewer bytes and counts as not gzip.
    std::vector<uint8_t> magic = file::ReadPrefix(path, 2);
    return magic.size() == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

// Returns false if the input cannot be opened or read, if the output cannot be written or closed,
// or if the inflated size passes kMaxInflatedBytes; a partial output file is left for the folder's
// removal.
bool Gunzip(const std::string& from, const std::string& to) {
    gzFile in = gzopen(from.c_str(), "rb");
    if (!in) {
        return false;
    }
    FILE* out = fopen(to.c_str(), "wb");
    bool ok = out != nullptr;
    int64_t total = 0;
    std::vector<char> buf(kGzipChunk);
    while (ok) {
        int n = gzread(in, buf.data(), (unsigned)buf.size());
        if (n == 0) {
            // A cut-off file ends early with an error, not at its end.
            int err = Z_OK;
            gzerror(in, &err);
            ok = err == Z_OK;
            break;
        }
        total += n;
        // The total is checked before fwrite, so the chunk that crosses the limit is never
        // written; exactly 1 << 30 bytes is still accepted. A negative n (read error) also ends
        // the loop with failure.
        ok = n > 0 && total <= kMaxInflatedBytes && fwrite(buf.data(), 1, (size_t)n, out) == (size_t)n;
    }
    gzclose(in);
    if (out) {
        ok = fclose(out) == 0 && ok;
    }
    return ok;
}

std::string AbsolutePath(const std::string& path) {
    char buf[PATH_MAX];
    // realpath also resolves symlinks and `..`; a missing file gives an empty string, which
    // CreateFromFile treats as failure.
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// Everything but the file itself goes to the converted PDF.
class PsEngineImpl : public DocEngine {
  public:
    PsEngineImpl(std::string path, std::unique_ptr<DocEngine> pdf) : pdf_(std::move(pdf)) {
        fileName_ = std::move(path);
    }

    // A failed clone of the inner engine gives nullptr rather than a wrapper without a PDF.
    std::unique_ptr<DocEngine> Clone() override {
        std::unique_ptr<DocEngine> pdf = pdf_->Clone();
        return pdf ? std::make_unique<PsEngineImpl>(fileName_, std::move(pdf)) : nullptr;
    }
    std::vector<uint8_t> GetFileData() override {
        return file::ReadAll(fileName_).value_or(std::vector<uint8_t>());
    }
    // Writes the original PostScript bytes; the annotation flag is ignored because those bytes
    // cannot hold annotations, unlike SaveFileAsPdf below.
    bool SaveFileAs(const std::string& path, bool) override {
        std::vector<uint8_t> data = GetFileData();
        return !data.empty() && file::ReplaceFile(path, data);
    }
    bool SaveFileAsPdf(const std::string& path, bool includeUserAnnots) override {
        return pdf_->SaveFileAs(path, includeUserAnnots);
    }
    const char* GetDefaultFileExt() const override {
        // Case-insensitive, so "FIG.EPS" also gets ".eps".
        return str::EndsWithI(fileName_, ".eps") ? ".eps" : ".ps";
    }

    int PageCount() const override { return pdf_->PageCount(); }
    DRect PageMediabox(int pageNo) override { return pdf_->PageMediabox(pageNo); }
    DRect PageContentBox(int pageNo, RenderTarget target) override {
        return pdf_->PageContentBox(pageNo, target);
    }
    std::unique_ptr<RenderedBitmap> RenderBitmap(int pageNo, float zoom, int rotation,
                                                 const DRect* pageRect, RenderTarget target,
                                                 AbortCookie* cookie) override {
        return pdf_->RenderBitmap(pageNo, zoom, rotation, pageRect, target, cookie);
    }
    DRect TransformRect(DRect rect, int pageNo, double zoom, int rotation, bool inverse) override {
        return pdf_->TransformRect(rect, pageNo, zoom, rotation, inverse);
    }
    DPoint TransformPoint(DPoint pt, int pageNo, double zoom, int rotation, bool inverse) override {
        return pdf_->TransformPoint(pt, pageNo, zoom, rotation, inverse);
    }
    std::u16string ExtractPageText(int pageNo, std::u16string_view lineSep,
                                   std::vector<IRect>* coords, RenderTarget target) override {
        return pdf_->ExtractPageText(pageNo, lineSep, coords, target);
    }
    bool HasClipOptimizations(int pageNo) override { return pdf_->HasClipOptimizations(pageNo); }
    int PreferredLayout() override { return pdf_->PreferredLayout(); }
    std::string GetProperty(DocumentProperty prop) override { return pdf_->GetProperty(prop); }
    bool SupportsAnnotation(bool forSaving) const override {
        return pdf_->SupportsAnnotation(forSaving);
    }
    void UpdateUserAnnotations(const std::vector<UserAnnotation>* list) override {
        pdf_->UpdateUserAnnotations(list);
    }
    float GetFileDPI() const override { return pdf_->GetFileDPI(); }
    std::vector<std::unique_ptr<PageElement>> GetElements(int pageNo) override {
        return pdf_->GetElements(pageNo);
    }
    std::unique_ptr<PageElement> GetElementAtPos(int pageNo, DPoint pt) override {
        return pdf_->GetElementAtPos(pageNo, pt);
    }
    std::unique_ptr<PageDestination> GetNamedDest(const std::string& name) override {
        return pdf_->GetNamedDest(name);
    }
    bool HasTocTree() const override { return pdf_->HasTocTree(); }
    std::unique_ptr<TocItem> GetTocTree() override { return pdf_->GetTocTree(); }
    bool HasPageLabels() const override { return pdf_->HasPageLabels(); }
    std::string GetPageLabel(int pageNo) const override { return pdf_->GetPageLabel(pageNo); }
    int GetPageByLabel(const std::string& label) const override {
        return pdf_->GetPageByLabel(label);
    }
    bool IsPasswordProtected() const override { return pdf_->IsPasswordProtected(); }
    std::string GetDecryptionKey() const override { return pdf_->GetDecryptionKey(); }
    bool LoadPageForBench(int pageNo) override { return pdf_->LoadPageForBench(pageNo); }

    // Used by ConvertedDocument to reach the inner engine.
    DocEngine* Converted() { return pdf_.get(); }

  private:
    std::unique_ptr<DocEngine> pdf_;
};

std::unique_ptr<DocEngine> Convert(const std::string& input, const std::string& gs,
                                   const ConversionDir& dir) {
    std::string output = dir.File("PsE.pdf");
    // The 1023 bytes match the window BoundingBoxSize looks at.
    std::vector<uint8_t> head = file::ReadPrefix(input, 1023);
    auto pageSize = BoundingBoxSize(std::string_view((const char*)head.data(), head.size()));
    fprintf(stderr, "- %s:%d: using '%s' for creating '%s'\n", __FILE_NAME__, __LINE__, gs.c_str(),
            output.c_str());
    // Any nonzero result, whether an exit code, a failed spawn, a signal or a timeout, counts as
    // failure.
    if (RunProgram(GhostscriptArgs(gs, output, pageSize, input), kTimeoutMs,
                   EnvironmentWithTempDir(dir.Path())) != 0) {
        return nullptr;
    }
    std::optional<std::vector<uint8_t>> pdf = file::ReadAll(output);
    if (!pdf || pdf->empty()) {
        return nullptr;
    }
    // The PDF bytes are handed over in memory, so nothing depends on the folder once `dir` is
    // destroyed.
    return PdfEngine::CreateFromData(std::move(*pdf));
}

}  // namespace

// Returns the first `gs` in an absolute PATH entry that is executable and exists, or an empty
// string. Example: PATH "bin:/usr/bin" skips "bin" and returns "/usr/bin/gs" if it is there.
std::string FindGhostscript() {
    const char* pathEnv = getenv("PATH");
    std::string_view rest = pathEnv ? pathEnv : "";
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        // With no colon left, `rest` becomes empty so the loop ends after the last entry; empty
        // entries from "::" are skipped by the check below.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // A relative entry would find a "gs" in whatever folder is current,
        // such as the one the document came from.
        if (dir.empty() || dir[0] != '/') {
            continue;
        }
        std::string gs = file::JoinPath(dir, "gs");
        if (access(gs.c_str(), X_OK) == 0 && file::Exists(gs)) {
            return gs;
        }
    }
    return {};
}

std::vector<std::string> GhostscriptArgs(const std::string& gs, const std::string& output,
                                         std::optional<std::pair<int, int>> pageSize,
                                         const std::string& input) {
    // -dEPSCrop crops EPS input to its bounding box.
    std::vector<std::string> args = {gs,        "-q",        "-dSAFER",
                                     "-dNOPAUSE", "-dBATCH", "-dEPSCrop",
                                     "-sOutputFile=" + output, "-sDEVICE=pdfwrite"};
    // Ghostscript 10 has no ".setpdfwrite" any more; the page size is all
    // that needs saying before the file runs.
    if (pageSize) {
        char snippet[80];
        snprintf(snippet, sizeof(snippet), "<< /PageSize [%d %d] >> setpagedevice", pageSize->first,
                 pageSize->second);
        // The "-c" code must come before "-f input" so the page size is set before the file runs.
        // Example: (612, 792) adds "-c", "<< /PageSize [612 792] >> setpagedevice". Even two
        // full-width ints give 55 characters, within the 80-byte buffer.
        args.insert(args.end(), {"-c", snippet});
    }
    args.insert(args.end(), {"-f", input});
    return args;
}

// Returns the child's exit status, or -1 if the spawn fails, waitpid fails, the child dies from a
// signal, or the timeout passes. An empty `env` means the child inherits this process's
// environment.
int RunProgram(const std::vector<std::string>& argv, int timeoutMs,
               const std::vector<std::string>& env) {
    std::vector<char*> args, envp;
    // The char pointers refer into `argv` and `env`, which outlive the spawn; posix_spawn does not
    // search PATH, so argv[0] must be a path.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All three standard streams go to /dev/null, so the child can neither read this process's
    // input nor fill a pipe nobody reads.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(),
                         env.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polling waits 1, 2, 4, 8, 16, then 20 ms per turn, so short runs end quickly without a busy
    // wait.
    auto pause = 1ms;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (r < 0) {
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // The blocking waitpid reaps the killed child so no zombie remains.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, 20ms);
    }
}

std::unique_ptr<DocEngine> CreateFromFile(const std::string& path) {
    std::string gs = FindGhostscript();
    // Ghostscript gets the absolute path, while the wrapper below keeps `path` as given for
    // GetFileData and saving.
    std::string input = AbsolutePath(path);
    if (gs.empty() || input.empty()) {
        return nullptr;
    }
    ConversionDir dir;
    if (!dir.Ok()) {
        return nullptr;
    }
    if (IsGzip(input)) {
        // The inflated copy lives in the private folder and goes with it; Ghostscript then reads
        // that copy.
        std::string inflated = dir.File("PsE.ps");
        if (!Gunzip(input, inflated)) {
            return nullptr;
        }
        input = inflated;
    }
    std::unique_ptr<DocEngine> pdf = Convert(input, gs, dir);
    if (!pdf) {
        return nullptr;
    }
    return std::make_unique<PsEngineImpl>(path, std::move(pdf));
}

DocEngine* ConvertedDocument(DocEngine* engine) {
    // Gives nullptr for any engine that is not a PostScript wrapper.
    auto* ps = dynamic_cast<PsEngineImpl*>(engine);
    return ps ? ps->Converted() : nullptr;
}

}  // namespace PsEngine
