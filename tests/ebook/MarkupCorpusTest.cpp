// The markup readers over real books from the shared corpus (skipped when
// the corpus is absent).
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "ebook/CssReader.h"
#include "ebook/HtmlDomParser.h"
#include "ebook/HtmlTokenizer.h"
#include "ebook/StyleRules.h"
#include "utils/FileUtil.h"

namespace {

// Reads a corpus file into a string and returns empty when CorpusPath gives no path or the read
// fails. Callers treat empty as the cue to skip, so an empty corpus file is skipped too.
std::string Load(const char* relative) {
    std::string path = testsupport::CorpusPath(relative);
    if (path.empty()) return {};
    auto data = file::ReadAll(path);
    return data ? std::string(data->begin(), data->end()) : std::string();
}

}  // namespace

TEST(MarkupCorpus, Fb2TokenizesWithBalancedSectionsAndItsStyleSheet) {
    std::string book = Load("fb2/coolreader-example.fb2");
    if (book.empty()) GTEST_SKIP() << "corpus file missing";
    HtmlTokenizer tok(book.data(), book.size());
    int open = 0, close = 0, errors = 0;
    std::string_view styleSheet;
    const char* styleStart = nullptr;
    // Walks every token once, tallying errors and section tags and noting where the stylesheet
    // element's body begins and ends.
    while (HtmlToken* t = tok.Next()) {
        errors += t->IsError();
        if (t->NameIs("section")) (t->IsStartTag() ? open : close)++;
        // With s at the tag name, s + sLen is the closing '>' of a bare <stylesheet>, so one byte
        // further is where its CSS starts.
        if (t->NameIs("stylesheet") && t->IsStartTag()) styleStart = t->s + t->sLen + 1;
        if (t->NameIs("stylesheet") && t->IsEndTag() && styleStart) {
            // An end tag's name sits two bytes after its '<', so s - 2 ends the span. The view
            // points into book, which outlives the table built from it.
            styleSheet = std::string_view(styleStart, (size_t)(t->s - 2 - styleStart));
        }
    }
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(open, 26);
    EXPECT_EQ(close, 26);

    StyleRuleTable table;
    table.AddStyleSheet(styleSheet);
    const StyleRule* p = table.FindRule(TagAny, CssClassHash("p"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->textAlign, AlignAttr::Justify);
}

TEST(MarkupCorpus, Fb2DomFindsTheTitleInfo) {
    std::string book = Load("fb2/coolreader-example.fb2");
    if (book.empty()) GTEST_SKIP() << "corpus file missing";
    HtmlDomParser parser;
    // 65001 is the Windows code page number for UTF-8, the encoding the book is parsed in.
    HtmlDomNode* root = parser.Parse(book.data(), 65001);
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->name, "FictionBook");
    HtmlDomNode* info = parser.FindElementByName("title-info");
    ASSERT_TRUE(info);
    // Searched starting from info; the parent check then confirms that the author found is a
    // direct child of info.
    HtmlDomNode* author = parser.FindElementByName("author", info);
    ASSERT_TRUE(author);
    EXPECT_EQ(author->parent, info);
    EXPECT_EQ(root->GetAttribute("xmlns:xlink"), u"http://www.w3.org/1999/xlink");
}

TEST(MarkupCorpus, XhtmlWithLeadingComment) {
    std::string page = Load("html/testXHTML.html");
    if (page.empty()) GTEST_SKIP() << "corpus file missing";
    HtmlTokenizer tok(page.data(), page.size());
    HtmlToken* t = tok.Next();
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->IsText() && t->Span() == "\n");  // the licence comment is skipped
    t = tok.Next();
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->IsStartTag());
    EXPECT_EQ(t->tag, Tag_Html);
    int metas = 0;
    std::string href;
    // The remaining tokens are scanned for meta tags, each of which must be self-closed, and for
    // the href of the last a start tag, since later ones overwrite earlier ones.
    while ((t = tok.Next())) {
        if (t->tag == Tag_Meta) {
            EXPECT_TRUE(t->IsEmptyElementTag());
            metas++;
        }
        if (t->tag == Tag_A && t->IsStartTag()) href = std::string(t->GetAttrByName("href")->Val());
    }
    EXPECT_EQ(metas, 2);
    EXPECT_EQ(href, "http://www.w3.org/TR/xhtml1/");
}
