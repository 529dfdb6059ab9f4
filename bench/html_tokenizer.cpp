// Tokenizer throughput on a generated 10 MB XHTML book, next to a plain
// memchr pass for "<" over the same bytes (the physical limit of any scan
// that must look at every tag).
//
//   build/bench/bench_html_tokenizer [megabytes]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ebook/HtmlTokenizer.h"

namespace {

// Common words mixed with a few entries spelled as raw non-ASCII bytes, so the generated text is
// not pure ASCII.
const char* const kWords[] = {
    "the", "of", "and", "a", "to", "in", "was", "he", "that", "it", "his", "her", "with", "had",
    "as", "for", "she", "on", "at", "by", "not", "which", "have", "from", "they", "this", "but",
    "were", "all", "been", "one", "so", "when", "would", "said", "their", "there", "could",
    "morning", "carriage", "letter", "window", "garden", "silence", "remembered", "Elizabeth",
    "caf\xc3\xa9", "na\xc3\xafve", "\xe2\x80\x94", "quietly", "towards", "afterwards",
};

// Linear congruential generator with a fixed seed, so every run builds the same book and timings
// compare across runs; unsigned overflow wraps by definition.
struct Rng {
    unsigned state = 12345;
    // Returns the bits from 16 up of the new state, reduced modulo n; n must be nonzero.
    unsigned Next(unsigned n) {
        state = state * 1103515245 + 12345;
        return (state >> 16) % n;
    }
};

// Builds one sentence of 6 to 19 words. Out of 100 draws, 0-3 wrap the word in em, 4-5 make a link
// with three attributes, 6 quotes it with numeric entities, 7 appends named entities, and 8-99
// leave it plain.
void AppendSentence(std::string& out, Rng& rng) {
    int words = 6 + (int)rng.Next(14);
    for (int i = 0; i < words; i++) {
        if (i) out += ' ';
        unsigned pick = rng.Next(100);
        // A third draw per word, separate from pick, so markup and word choice vary independently.
        const char* w = kWords[rng.Next(std::size(kWords))];
        if (pick < 4) {
            out += "<em>" + std::string(w) + "</em>";
        } else if (pick < 6) {
            out += "<a href=\"chapter" + std::to_string(rng.Next(40)) + ".xhtml#note" +
                   std::to_string(rng.Next(200)) + "\" class=\"noteref\" id=\"r" +
                   std::to_string(rng.Next(9999)) + "\">" + w + "</a>";
        } else if (pick < 7) {
            out += "&#8220;" + std::string(w) + "&#8221;";
        } else if (pick < 8) {
            out += std::string(w) + "&nbsp;&amp;";
        } else {
            out += w;
        }
    }
    // Each sentence ends with ". " even at paragraph end, so the text before a closing tag always
    // ends in a space.
    out += ". ";
}

// Chapters of headings, styled paragraphs, images and comments, in the
// shape ebook converters write.
std::string MakeBook(size_t bytes) {
    Rng rng;
    std::string out =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
        "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\">\n<head>\n"
        "<title>Generated book</title>\n"
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"stylesheet.css\"/>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>\n"
        "</head>\n<body class=\"calibre\">\n";
    // The size check runs only at the start of each chapter, so the book overshoots `bytes` by up
    // to one chapter; the extra reserve covers the tail for small overshoots.
    out.reserve(bytes + 4096);
    for (int chapter = 1; out.size() < bytes; chapter++) {
        out += "<div class=\"chapter\" id=\"ch" + std::to_string(chapter) + "\">\n";
        out += "<h2 class=\"calibre4\" id=\"calibre_toc_" + std::to_string(chapter) +
               "\"><span class=\"bold\">Chapter " + std::to_string(chapter) + "</span></h2>\n";
        // 20 to 49 paragraphs per chapter; the first gets its own class.
        int paragraphs = 20 + (int)rng.Next(30);
        for (int p = 0; p < paragraphs; p++) {
            out += p == 0 ? "<p class=\"calibre_first\">" : "<p class=\"calibre1\">";
            int sentences = 1 + (int)rng.Next(6);
            for (int s = 0; s < sentences; s++) AppendSentence(out, rng);
            out += "</p>\n";
            // About one paragraph in 40 is followed by an image, one in 60 by a comment and a
            // prefixed tag, and one in 25 by a separator paragraph.
            if (rng.Next(40) == 0) {
                out += "<div class=\"img\"><img src=\"images/fig" + std::to_string(rng.Next(99)) +
                       ".jpg\" alt=\"Figure\" width=\"600\" height=\"400\"/></div>\n";
            }
            if (rng.Next(60) == 0) out += "<!-- page break -->\n<mbp:pagebreak/>\n";
            if (rng.Next(25) == 0) out += "<p class=\"sep\">* * *<br/></p>\n";
        }
        out += "</div>\n";
    }
    out += "</body>\n</html>\n";
    return out;
}

using Clock = std::chrono::steady_clock;

// Runs f `runs` times and keeps the shortest wall time in seconds; with zero runs it returns the
// 1e9 start value.
template <typename F>
double BestSeconds(int runs, F&& f) {
    double best = 1e9;
    for (int i = 0; i < runs; i++) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// Each scan stores its count here; a volatile write cannot be dropped, so the compiler must keep
// the loop that produced it.
volatile size_t gSink;

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric or negative argument gives at least 1 MB.
    size_t mb = argc > 1 ? (size_t)std::max(1, std::atoi(argv[1])) : 10;
    std::string book = MakeBook(mb * 1024 * 1024);
    const char* data = book.c_str();
    size_t len = book.size();
    const int runs = 15;

    size_t tokens = 0, tags = 0, attrs = 0, lts = 0;
    double memchrSecs = BestSeconds(runs, [&] {
        size_t n = 0;
        // The search length is the bytes left after p, and p++ steps past each '<' found, so each
        // one is counted once.
        for (const char* p = data; (p = (const char*)std::memchr(p, '<', (size_t)(data + len - p))); p++) n++;
        lts = n;
        gSink = n;
    });
    // The lambdas overwrite the captured totals on every run; the input never changes, so the last
    // run's counts stand for all runs.
    double tokSecs = BestSeconds(runs, [&] {
        HtmlTokenizer tok(data, len);
        size_t n = 0, t = 0;
        while (HtmlToken* token = tok.Next()) {
            n++;
            t += token->IsTag();
        }
        tokens = n;
        tags = t;
        gSink = n;
    });
    // Walks each tag's attributes as well, so the gap to the previous figure is the cost of
    // attribute parsing alone.
    double attrSecs = BestSeconds(runs, [&] {
        HtmlTokenizer tok(data, len);
        size_t n = 0;
        while (HtmlToken* token = tok.Next()) {
            if (!token->IsTag()) continue;
            while (token->NextAttr()) n++;
        }
        attrs = n;
        gSink = n;
    });

    double mbytes = (double)len / (1024 * 1024);
    std::printf("input: %.1f MB generated XHTML, %zu tokens (%zu tags, %zu attributes), %zu '<'\n",
                mbytes, tokens, tags, attrs, lts);
    std::printf("memchr '<' pass:             %8.0f MB/s\n", mbytes / memchrSecs);
    // The ratio is memchr time over tokenizer time: 0.25 means tokenizing takes four times as long
    // as the bare '<' scan.
    std::printf("tokenize (Next):             %8.0f MB/s  (%.2f of memchr)\n", mbytes / tokSecs,
                memchrSecs / tokSecs);
    std::printf("tokenize + all attributes:   %8.0f MB/s  (%.2f of memchr)\n", mbytes / attrSecs,
                memchrSecs / attrSecs);
    return 0;
}
