// Handing links and files to other programs, guarded by the administrator's
// restrictions (app/Policy.h). The system's opener, xdg-open, is started with
// an argument vector, never through a shell.
//
// Threading: UI thread. The launcher may reap its children on a thread of
// its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Starts a program with these arguments (argv[0] is looked up in PATH);
// true when it started. Tests install one that only records.
using ExternalLauncher = std::function<bool(const std::vector<std::string>& argv)>;
// An empty launcher goes back to the real one.
void SetExternalLauncher(ExternalLauncher launcher);

// Starts a program with an argument vector through the launcher; no policy
// check (the caller checks what it needs).
bool LaunchProgram(const std::vector<std::string>& argv);

// The MIME type of a file ("" when unknown). The default reads the globs of
// shared-mime-info by the file's extension.
using MimeTypeQuery = std::function<std::string(const std::string& path)>;
void SetMimeTypeQuery(MimeTypeQuery query);

// Needs DiskAccess; the scheme (the text before the first ":", lower-cased)
// must be one of LinkProtocols.
bool OpenUrlExternally(const std::string& url);
// Needs DiskAccess; the file's perceived type must be one of SafeFileTypes,
// or SafeFileTypes must hold "*".
bool OpenFileExternally(const std::string& path);

// "audio", "video" or "webpage" from the file's MIME type; ".htm", ".html"
// and ".xhtml" are web pages whatever their type. "" for anything else.
std::string PerceivedType(const std::string& path);
// The same from a MIME type alone.
std::string PerceivedTypeFromMime(const std::string& mime);
// The MIME type for a file name from the lines of a shared-mime-info
// "globs2" file ("weight:type:glob", heaviest first).
std::string MimeTypeFromGlobs(const std::string& globs2Text, const std::string& fileName);
