// Printers are CUPS queues: what a queue says about itself (paper,
// printable area, resolution, trays), the job options made from print
// settings, and handing a job file over. The server is CUPS's own choice
// (CUPS_SERVER, client.conf, the local socket).
//
// Threading: any thread; each call opens its own connection.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/PrintSettings.h"

using PrintOptions = std::vector<std::pair<std::string, std::string>>;

class CupsPrinter {
  public:
    // The named queue, or the default one for none; null when there is no
    // such queue (or no server answers).
    static std::unique_ptr<CupsPrinter> Open(const std::optional<std::string>& name);
    ~CupsPrinter();
    CupsPrinter(const CupsPrinter&) = delete;
    CupsPrinter& operator=(const CupsPrinter&) = delete;

    const std::string& Name() const { return name_; }
    // The default printer-resolution in dots per inch; 0 when unknown.
    int Resolution() const;
    // media-source keywords the queue offers ("tray-1", "manual").
    std::vector<std::string> Trays() const;
    // The sheet of a media name ("iso_a4_210x297mm"), or of the queue's
    // default media for an empty one, in pixels of `dpi`; none when the
    // queue knows no such media. `mediaName` receives the media's name.
    std::optional<SheetGeometry> Sheet(const std::string& media, double dpi, std::string* mediaName = nullptr) const;

  private:
    struct Impl;
    explicit CupsPrinter(std::unique_ptr<Impl> impl, std::string name);
    std::unique_ptr<Impl> impl_;
    std::string name_;
};

// The default queue's name; none when there is none.
std::optional<std::string> CupsDefaultPrinterName();

// The tray a "bin=" word names: a tray whose keyword equals it when case,
// spaces, "-" and "_" are ignored ("Tray 2" finds "tray-2"), else for a
// number N the Nth tray; none otherwise.
std::optional<std::string> FindTray(const std::vector<std::string>& trays, std::string_view bin);

// The job options of the settings: copies, sides, print-color-mode, media,
// media-source (from `trays`).
PrintOptions JobOptionsFromSettings(const PrintSettings& s, const std::string& media,
                                    const std::vector<std::string>& trays);

// Hands the file to the queue as one job titled `title`; the job id, or 0
// with `error` set when the queue refused it.
int SubmitPrintFile(const std::string& printer, const std::string& path, const std::string& title,
                    const PrintOptions& options, std::string* error);
