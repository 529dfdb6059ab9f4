/*
 * Turns a link's destination into a LinkAction the window can carry out, and prepares file paths
 * that links name. PlanFollowLink switches on the destination type; a LaunchURL value with a ":"
 * before any "#" passes through as a URL, otherwise FileReferenceFromUrl makes it a file
 * reference. ResolveLinkedFile refuses empty, absolute or NUL-containing paths and joins the rest
 * onto the document's folder.
 */
#include "display/LinkTarget.h"

#include <cctype>
#include <filesystem>

#include "engines/DocEngine.h"

namespace {

// Gives 0..15 for a hex digit in either case and -1 for anything else, so the caller can tell a
// valid escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = (char)tolower((unsigned char)c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string DecodePercentEscapes(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        int hi = -1, lo = -1;
        // Both digits must exist and be hex: "a%2Fb" becomes "a/b", while "%zz" or a "%" near the
        // end is copied unchanged.
        if (s[i] == '%' && i + 2 < s.size()) {
            hi = HexValue(s[i + 1]);
            lo = HexValue(s[i + 2]);
        }
        if (hi >= 0 && lo >= 0) {
            out += (char)(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool IsAbsoluteLinkPath(const std::string& p) {
    if (p.empty()) return false;
    if (p[0] == '/' || p[0] == '\\' || p[0] == '~') return true;
    // A drive-letter prefix such as "C:" counts as absolute even without a slash after it.
    return p.size() >= 2 && isalpha((unsigned char)p[0]) && p[1] == ':';
}

}  // namespace

std::string FileReferenceFromUrl(const std::string& url) {
    std::string path = url.substr(0, url.find('#'));
    path = DecodePercentEscapes(path);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

std::string ResolveLinkedFile(const std::string& docPath, const std::string& linkPath) {
    std::string p = linkPath;
    for (char& c : p) {
        if (c == '\\') c = '/';
    }
    // A decoded NUL would cut the path short somewhere else.
    if (p.empty() || IsAbsoluteLinkPath(linkPath) || IsAbsoluteLinkPath(p) ||
        p.find('\0') != std::string::npos) {
        return {};
    }
    // Relative parts are resolved textually: document "/docs/a.pdf" with link "../b.pdf" gives
    // "/docs/../b.pdf", normalised to "/b.pdf".
    std::filesystem::path folder = std::filesystem::path(docPath).parent_path();
    return (folder / p).lexically_normal().string();
}

LinkAction PlanFollowLink(const PageDestination& dest, const std::string& docPath) {
    std::string v = dest.GetDestValue();
    switch (dest.GetDestType()) {
        case PageDestType::ScrollTo:
            if (dest.GetDestPageNo() >= 1) return {LinkActionKind::ScrollTo, {}};
            return {};
        case PageDestType::LaunchURL: {
            size_t colon = v.find(':');
            if (colon != std::string::npos && v.find('#') > colon) {
                return {LinkActionKind::OpenUrl, v};
            }
            std::string ref = FileReferenceFromUrl(v);
            if (ref.empty()) return {};
            return {LinkActionKind::OpenFile, ref};
        }
        case PageDestType::LaunchEmbedded:
            // Only a value starting with the document's path and longer than it opens inside the
            // viewer; with an empty docPath every embedded link is saved.
            if (!docPath.empty() && v.size() > docPath.size() && v.compare(0, docPath.size(), docPath) == 0) {
                return {LinkActionKind::OpenEmbedded, v};
            }
            return {LinkActionKind::SaveEmbedded, v};
        case PageDestType::LaunchFile:
            if (v.empty()) return {};
            return {LinkActionKind::OpenFile, v};
        case PageDestType::NextPage: return {LinkActionKind::NextPage, {}};
        case PageDestType::PrevPage: return {LinkActionKind::PrevPage, {}};
        case PageDestType::FirstPage: return {LinkActionKind::FirstPage, {}};
        case PageDestType::LastPage: return {LinkActionKind::LastPage, {}};
        case PageDestType::GoBack: return {LinkActionKind::GoBack, {}};
        case PageDestType::GoForward: return {LinkActionKind::GoForward, {}};
        case PageDestType::FindDialog: return {LinkActionKind::FindDialog, {}};
        case PageDestType::FullScreen: return {LinkActionKind::FullScreen, {}};
        case PageDestType::GoToPageDialog: return {LinkActionKind::GoToPageDialog, {}};
        case PageDestType::PrintDialog: return {LinkActionKind::PrintDialog, {}};
        case PageDestType::SaveAsDialog: return {LinkActionKind::SaveAsDialog, {}};
        case PageDestType::ZoomToDialog: return {LinkActionKind::ZoomToDialog, {}};
        case PageDestType::None: break;
    }
    // None, and any value the switch does not return for, gives the default action of kind None.
    return {};
}
