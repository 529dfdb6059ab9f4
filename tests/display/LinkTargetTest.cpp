/*
 * Table-driven tests for two link helpers. PlanFollowLink turns a link's destination type and
 * value into an action kind and a target. ResolveLinkedFile places a linked file name in the
 * directory of the current document, and returns an empty string for anything absolute, rooted or
 * malformed. Each case is checked on its own, and failures are labelled with the case name or the
 * link text.
 */
#include <gtest/gtest.h>

#include "TestLinks.h"
#include "display/LinkTarget.h"

TEST(LinkTargetTest, WhereEachKindOfLinkLeads) {
    const std::string doc = "/docs/book.pdf";
    struct Case {
        const char* name;
        TestLinkSpec link;
        LinkActionKind kind;
        std::string target;
    };
    // L builds a link spec. destPage defaults to 0, which the jump cases use to show that ScrollTo
    // needs a real page.
    auto L = [](PageDestType type, std::string value, int destPage = 0) {
        TestLinkSpec s;
        s.type = type;
        s.value = std::move(value);
        s.destPage = destPage;
        return s;
    };
    // Expectations: a relative URL is percent-decoded and loses its fragment, for example
    // "other%20file.pdf#page=2" becomes "other file.pdf". A colon after "#" does not make it a
    // URL. Backslashes become slashes. An embedded value prefixed with the document path is
    // opened, while a bare name is saved.
    const Case cases[] = {
        {"jump", L(PageDestType::ScrollTo, "", 4), LinkActionKind::ScrollTo, ""},
        {"jump without a page", L(PageDestType::ScrollTo, "", 0), LinkActionKind::None, ""},
        {"url", L(PageDestType::LaunchURL, "https://example.org/a#b"), LinkActionKind::OpenUrl,
         "https://example.org/a#b"},
        {"javascript stays a url for the policy to refuse", L(PageDestType::LaunchURL, "javascript:alert(1)"),
         LinkActionKind::OpenUrl, "javascript:alert(1)"},
        {"relative file", L(PageDestType::LaunchURL, "other%20file.pdf#page=2"), LinkActionKind::OpenFile,
         "other file.pdf"},
        {"colon after a hash is a file", L(PageDestType::LaunchURL, "notes.pdf#x:y"), LinkActionKind::OpenFile,
         "notes.pdf"},
        {"backslashes", L(PageDestType::LaunchURL, "sub\\x.pdf"), LinkActionKind::OpenFile, "sub/x.pdf"},
        {"launch", L(PageDestType::LaunchFile, "x.djvu"), LinkActionKind::OpenFile, "x.djvu"},
        {"embedded document", L(PageDestType::LaunchEmbedded, doc + ":12:0"), LinkActionKind::OpenEmbedded,
         doc + ":12:0"},
        {"attachment", L(PageDestType::LaunchEmbedded, "data.xls"), LinkActionKind::SaveEmbedded, "data.xls"},
        {"next page", L(PageDestType::NextPage, ""), LinkActionKind::NextPage, ""},
        {"go back", L(PageDestType::GoBack, ""), LinkActionKind::GoBack, ""},
        {"print", L(PageDestType::PrintDialog, ""), LinkActionKind::PrintDialog, ""},
        {"unknown action", L(PageDestType::None, "x"), LinkActionKind::None, ""},
    };
    for (const Case& c : cases) {
        TestLink link(c.link);
        // The current document path is passed in alongside the link.
        LinkAction a = PlanFollowLink(link, doc);
        EXPECT_EQ(a.kind, c.kind) << c.name;
        EXPECT_EQ(a.target, c.target) << c.name;
    }
}

TEST(LinkTargetTest, LinkedFilesResolveBesideTheDocumentAndNeverToAbsolutePaths) {
    const std::string doc = "/docs/sub/book.pdf";
    // "../other/x.pdf" climbs from /docs/sub to /docs, and "." segments are dropped. Rooted, UNC,
    // drive-letter, home-relative and empty links all yield "".
    const std::pair<std::string, std::string> cases[] = {
        {"next.pdf", "/docs/sub/next.pdf"},
        {"../other/x.pdf", "/docs/other/x.pdf"},
        {"./a/./b.pdf", "/docs/sub/a/b.pdf"},
        {"/etc/passwd", ""},
        {"\\server\\share\\x.pdf", ""},
        {"C:\\Windows\\x.exe", ""},
        {"c:/x.pdf", ""},
        {"~/x.pdf", ""},
        {"", ""},
        {std::string("a\0b.pdf", 7), ""},
    };
    for (const auto& [link, expect] : cases) {
        EXPECT_EQ(ResolveLinkedFile(doc, link), expect) << link;
    }
}
