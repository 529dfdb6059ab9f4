// Where following a link leads, decided from its destination alone: a jump
// inside the document, a URL or a file for another program, an embedded
// document, or one of the viewer's own commands. The window carries the
// decision out (opening files, the external-open policy, dialogs).
//
// Threading: any thread; pure functions.
#pragma once

#include <string>

class PageDestination;

enum class LinkActionKind {
    None,
    ScrollTo,       // a place in this document
    OpenUrl,        // target: the URL, for the external-open policy
    OpenFile,       // target: a resolved path (ours or another program's)
    OpenEmbedded,   // target: "document:obj:gen", a document inside this one
    SaveEmbedded,   // an attachment: offer to save it
    NextPage,
    PrevPage,
    FirstPage,
    LastPage,
    GoBack,
    GoForward,
    FindDialog,
    FullScreen,
    GoToPageDialog,
    PrintDialog,
    SaveAsDialog,
    ZoomToDialog,
};

struct LinkAction {
    LinkActionKind kind = LinkActionKind::None;
    std::string target;
};

// docPath: the path of the document the link is in (UTF-8).
LinkAction PlanFollowLink(const PageDestination& dest, const std::string& docPath);

// A URL without a scheme is a file reference relative to the document:
// the part before "#", with %-escapes decoded and "\" read as "/".
std::string FileReferenceFromUrl(const std::string& url);

// The file a link names, resolved against the document's folder and
// normalised; empty when the link may not be followed: absolute paths
// (with "/" or "\" first, or a drive letter) are refused, so a document
// cannot make the viewer open arbitrary files on the system.
std::string ResolveLinkedFile(const std::string& docPath, const std::string& linkPath);
