// Picks the engine kind for a path, by file name first and by content second,
// and creates the engine.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engines/DocEngine.h"
#include "utils/ImageSniff.h"

namespace EngineFactory {

bool IsSupportedFile(const std::string& path, bool sniff, bool enableEbookEngines = false);

// Tries every kind by name, then every kind by content (skipping a kind that
// already failed to load). Returns none when no kind could open the file.
std::unique_ptr<DocEngine> CreateEngine(const std::string& path, PasswordUI* pwdUI = nullptr,
                                        EngineKind* kindOut = nullptr,
                                        bool enableChmEngine = true,
                                        bool enableEbookEngines = true);

// The file names each kind is known by (a suffix, compared ignoring case),
// with the MIME type the desktop entry claims for it, or none for names the
// program opens without claiming them (generic archives, text, web pages).
struct FileNameRule {
    EngineKind kind;
    const char* suffix;
    const char* mimeType;
};
const std::vector<FileNameRule>& FileNameRules();

// The recognition tests of one kind, exposed for tests and for engines.
bool IsKind(EngineKind kind, const std::string& path, bool sniff);

// Replaces how one kind's engine is made (none restores the built-in one).
// Lets tests check the recognition passes with stand-in engines.
using EngineCreator = std::function<std::unique_ptr<DocEngine>(const std::string&, PasswordUI*)>;
void SetEngineCreatorForTests(EngineKind kind, EngineCreator creator);

}  // namespace EngineFactory

// A path such as "doc.pdf:12:0" names object 12 (generation 0) embedded in
// doc.pdf; several suffixes nest. Splits off the suffixes, which must be
// colon, digits, colon, digits, repeated to the end of the path.
struct EmbeddedObjectRef {
    int objNum = 0;
    int genNum = 0;
};
std::pair<std::string, std::vector<EmbeddedObjectRef>> SplitEmbeddedSuffixes(
    const std::string& path);
// True when the path ends in at least one such suffix.
bool HasEmbeddedSuffix(const std::string& path);


// True when Ghostscript can be run (a "gs" program on PATH).
bool IsGhostscriptAvailable();
