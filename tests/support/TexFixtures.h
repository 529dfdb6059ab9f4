// A small LaTeX project compiled with pdflatex -synctex=1 for the forward
// and inverse search tests, and the answers of the synctex and mutool tools
// the results are checked against.
//
// doc.tex: `extraLines` added paragraphs, then "Line wordN ..." paragraphs
// N = 1..100, with "sp ace/ünï/part ü.tex" (30 "Included wordN" paragraphs)
// input after word60. Three pages without added lines.
#pragma once

#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace testsupport {

struct TexProject {
    std::string dir, tex, pdf, input;
    int extraLines = 0;

    // The line of doc.tex that holds "Line wordN".
    int LineOfWord(int n) const { return 2 + extraLines + n + (n > 60 ? 1 : 0); }
    // The line of the input file that holds "Included wordN".
    static int InputLineOfWord(int n) { return n; }
};

inline void WriteTexSources(TexProject& p) {
    std::ofstream doc(p.tex, std::ios::trunc);
    doc << "\\documentclass{article}\n\\begin{document}\n";
    for (int i = 1; i <= p.extraLines; i++) doc << "Added paragraph " << i << " moves the text down.\\par\n";
    for (int i = 1; i <= 100; i++) {
        doc << "Line word" << i << " of the test text goes on for a while.\\par\n";
        if (i == 60) doc << "\\input{sp ace/ünï/part ü}\n";
    }
    doc << "\\end{document}\n";
    std::ofstream input(p.input, std::ios::trunc);
    for (int i = 1; i <= 30; i++) input << "Included word" << i << " from the folder with a space.\\par\n";
}

// Runs pdflatex in the project's folder; false when it failed.
inline bool CompileTex(const TexProject& p) {
    std::string log = p.dir + "/pdflatex.out";
    // pdflatex writes into the current folder: run it there through env -C.
    return RunTool({"env", "-C", p.dir, "pdflatex", "-synctex=1", "-interaction=nonstopmode", "doc.tex"}, log,
                   log) == 0;
}

// None when pdflatex is missing (the test is then skipped) or failed.
inline std::optional<TexProject> MakeTexProject(int extraLines = 0) {
    if (!HaveTool("pdflatex")) return std::nullopt;
    TexProject p;
    p.dir = MakeTempDir();
    p.tex = p.dir + "/doc.tex";
    p.pdf = p.dir + "/doc.pdf";
    RunTool({"mkdir", "-p", p.dir + "/sp ace/ünï"});
    p.input = p.dir + "/sp ace/ünï/part ü.tex";
    p.extraLines = extraLines;
    WriteTexSources(p);
    if (!CompileTex(p)) return std::nullopt;
    return p;
}

// "Page:N" of `synctex view` for a line, 0 when it gives none.
inline int SynctexViewPage(const TexProject& p, int line, const std::string& source) {
    std::string out = ToolOutput({"synctex", "view", "-i", std::to_string(line) + ":0:" + source, "-o", p.pdf});
    std::smatch m;
    return std::regex_search(out, m, std::regex("Page:(\\d+)")) ? std::stoi(m[1]) : 0;
}

// "Input:" and "Line:" of `synctex edit` at (x, y) of a page.
inline std::pair<std::string, int> SynctexEdit(const TexProject& p, int page, double x, double y) {
    std::string out = ToolOutput({"synctex", "edit", "-o",
                                  std::to_string(page) + ":" + std::to_string(x) + ":" + std::to_string(y) + ":" +
                                      p.pdf});
    std::smatch in, line;
    if (!std::regex_search(out, in, std::regex("Input:([^\n]*)")) ||
        !std::regex_search(out, line, std::regex("Line:(\\d+)"))) {
        return {"", 0};
    }
    return {in[1], std::stoi(line[1])};
}

struct TextLineBox {
    std::string text;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The text lines of a page with their boxes, from `mutool draw -F stext`.
inline std::vector<TextLineBox> StextLines(const TexProject& p, int page) {
    std::string xml = p.dir + "/page" + std::to_string(page) + ".xml";
    RunTool({"mutool", "draw", "-F", "stext", "-o", xml, p.pdf, std::to_string(page)});
    std::ifstream f(xml);
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<TextLineBox> lines;
    std::regex lineRe("<line bbox=\"([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+)\"");
    std::regex charRe(" c=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(data.begin(), data.end(), lineRe); it != std::sregex_iterator(); ++it) {
        TextLineBox box{"", std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])};
        size_t start = it->position() + it->length();
        size_t end = data.find("</line>", start);
        std::string body = data.substr(start, end - start);
        for (auto c = std::sregex_iterator(body.begin(), body.end(), charRe); c != std::sregex_iterator(); ++c) {
            box.text += (*c)[1];
        }
        lines.push_back(box);
    }
    return lines;
}

// The box of the text line holding `word` followed by a space.
inline std::optional<TextLineBox> StextLineWith(const TexProject& p, int page, const std::string& word) {
    for (const TextLineBox& l : StextLines(p, page)) {
        if (l.text.find(word + " ") != std::string::npos) return l;
    }
    return std::nullopt;
}

}  // namespace testsupport
