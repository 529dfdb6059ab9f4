/*
 * Converts a PDF link target into the engine-neutral link interface. PdfLink answers type, page,
 * rectangle and value questions from its PdfLinkTarget, and asks its host for what it cannot know
 * alone: page transforms, the base URI, the document path and embedded streams. PdfDestRect maps
 * an explicit destination through a page matrix, and PdfNamedActionType maps named actions to
 * destination types. With a null host, a rectangle stays unset, a relative URI is returned
 * unchanged and an embedded file is reported by its name.
 */
#include "engines/PdfLink.h"

#include <cmath>
#include <cstring>

#include "utils/StrUtil.h"

DRect PdfDestRect(const PdfExplicitDest& dest, const PdfElementHost::Matrix& toPage) {
    // Each side starts as kDestUnset, and only what the fit type supplies is filled in.
    DRect r{kDestUnset, kDestUnset, kDestUnset, kDestUnset};
    // The two corners as the library would store them: (left, bottom) and
    // (right, top); a coordinate that is not given counts as 0.
    DPoint lt = toPage.Apply(dest.leftValid ? dest.left : 0, dest.topValid ? dest.top : 0);
    switch (dest.fit) {
        case PdfExplicitDest::Fit::XYZ:
            // For example, an XYZ destination with only left valid gets r.x from the mapped point,
            // while y stays unset and the size is 0 by 0.
            if (dest.leftValid) r.x = lt.x;
            if (dest.topValid) r.y = lt.y;
            r.dx = r.dy = 0;
            break;
        case PdfExplicitDest::Fit::FitR: {
            // With no coordinate valid, the rectangle stays fully unset; otherwise the four stored
            // values are mapped as they are.
            if (!(dest.leftValid || dest.bottomValid || dest.rightValid || dest.topValid)) {
                break;
            }
            DPoint lb = toPage.Apply(dest.left, dest.bottom);
            DPoint rt = toPage.Apply(dest.right, dest.top);
            r = DRect::FromXY(lb.x, lb.y, rt.x, rt.y);
            // A degenerate rectangle is given a 0.1 by 0.1 size from its corner, so it no longer
            // counts as empty.
            if (r.IsEmpty()) {
                r.dx = r.dy = 0.1;
            }
            break;
        }
        // These fits give only a vertical position; x and the size stay unset.
        case PdfExplicitDest::Fit::FitH:
        case PdfExplicitDest::Fit::FitBH:
            if (dest.topValid) {
                r.y = lt.y;
            }
            break;
        default:
            break;
    }
    return r;
}

PageDestType PdfNamedActionType(const std::string& name) {
    static const struct {
        const char* name;
        PageDestType type;
    } kNames[] = {
        {"NextPage", PageDestType::NextPage},     {"PrevPage", PageDestType::PrevPage},
        {"FirstPage", PageDestType::FirstPage},   {"LastPage", PageDestType::LastPage},
        {"Find", PageDestType::FindDialog},       {"FullScreen", PageDestType::FullScreen},
        {"GoBack", PageDestType::GoBack},         {"GoForward", PageDestType::GoForward},
        {"GoToPage", PageDestType::GoToPageDialog}, {"Print", PageDestType::PrintDialog},
        {"SaveAs", PageDestType::SaveAsDialog},   {"ZoomTo", PageDestType::ZoomToDialog},
    };
    // The search is linear and the match exact and case-sensitive; an unknown name yields None.
    for (const auto& n : kNames) {
        if (name == n.name) {
            return n.type;
        }
    }
    return PageDestType::None;
}

PdfLink::PdfLink(PdfElementHost* host, PdfLinkTarget target, int pageNo, DRect rect)
    : host_(host), target_(std::move(target)), pageNo_(pageNo), rect_(rect) {}

PageDestType PdfLink::GetDestType() const {
    switch (target_.kind) {
        case PdfLinkTarget::Kind::GoTo: return PageDestType::ScrollTo;
        case PdfLinkTarget::Kind::URI: return PageDestType::LaunchURL;
        case PdfLinkTarget::Kind::Launch:
            // An embedded object number takes precedence over isUri.
            if (target_.embeddedNum > 0) return PageDestType::LaunchEmbedded;
            return target_.isUri ? PageDestType::LaunchURL : PageDestType::LaunchFile;
        case PdfLinkTarget::Kind::GoToR: return PageDestType::LaunchFile;
        case PdfLinkTarget::Kind::Named: return PdfNamedActionType(target_.name);
        case PdfLinkTarget::Kind::None: break;
    }
    return PageDestType::None;
}

int PdfLink::GetDestPageNo() const {
    bool local = target_.kind == PdfLinkTarget::Kind::GoTo ||
                 (target_.kind == PdfLinkTarget::Kind::GoToR && target_.file.empty());
    // Page numbers are 1-based here, so a pageIndex of 4 gives 5; a non-local link or a negative
    // index gives 0.
    return local && target_.dest.pageIndex >= 0 ? target_.dest.pageIndex + 1 : 0;
}

DRect PdfLink::GetDestRect() const {
    PdfElementHost::Matrix toPage;
    bool local = target_.kind == PdfLinkTarget::Kind::GoTo || target_.kind == PdfLinkTarget::Kind::GoToR;
    // When the host cannot supply the target page's transform, the rectangle stays fully unset.
    if (!local || target_.dest.pageIndex < 0 || !host_ || !host_->PageTransform(target_.dest.pageIndex, &toPage)) {
        return {kDestUnset, kDestUnset, kDestUnset, kDestUnset};
    }
    return PdfDestRect(target_.dest, toPage);
}

namespace {

// A URI is relative when it has no scheme: the first of ":/?#" is not ":".
bool IsRelativeUri(const std::string& uri) {
    size_t first = uri.find_first_of(":/?#");
    return first == std::string::npos || uri[first] != ':';
}

}  // namespace

std::string PdfLink::GetDestValue() const {
    switch (target_.kind) {
        case PdfLinkTarget::Kind::URI: {
            std::string uri = target_.uri;
            if (IsRelativeUri(uri) && host_) {
                uri = host_->BaseUri() + uri;
            }
            // A map link appends the click offset within the link rectangle, rounded; with rect.x
            // 100 and a click at 130.4 that gives 30, and a click outside the rectangle gives
            // "?0,0".
            if (target_.isMap && clickPos_) {
                int x = 0, y = 0;
                if (rect_.Contains(*clickPos_)) {
                    x = (int)std::lround(clickPos_->x - rect_.x);
                    y = (int)std::lround(clickPos_->y - rect_.y);
                }
                uri += "?" + std::to_string(x) + "," + std::to_string(y);
            }
            return uri;
        }
        case PdfLinkTarget::Kind::Launch:
            // An embedded PDF is addressed as path:num:gen, the form CreateFromFile opens; other
            // embedded files report their file name.
            if (target_.embeddedNum > 0 && host_ && str::EndsWithI(target_.file, ".pdf")) {
                return host_->DocumentPath() + ":" + std::to_string(target_.embeddedNum) + ":" +
                       std::to_string(target_.embeddedGen);
            }
            return target_.file;
        case PdfLinkTarget::Kind::GoToR:
            return target_.file;
        default:
            return {};
    }
}

std::string PdfLink::GetDestName() const {
    return target_.kind == PdfLinkTarget::Kind::GoToR ? target_.name : std::string();
}

bool PdfLink::SaveEmbedded(const std::function<bool(const std::vector<uint8_t>&)>& saver) {
    // Only a Launch link naming an embedded object can be saved, and success depends on the host's
    // result.
    if (target_.kind != PdfLinkTarget::Kind::Launch || target_.embeddedNum <= 0 || !host_) {
        return false;
    }
    return host_->SaveEmbeddedStream(target_.embeddedNum, target_.embeddedGen, saver);
}
