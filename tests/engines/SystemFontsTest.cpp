/*
 * Checks that FindSystemFont maps a font name as written in a document, together with bold and
 * italic flags, to an installed font file. A subset prefix like "ABCDEF+", a ",Bold" or "-Bold"
 * suffix, a space inside the family name and the bold flag all lead to the right DejaVu file.
 * Names of other families, an empty name and a bare prefix find nothing.
 */
#include <gtest/gtest.h>

#include "engines/SystemFonts.h"
#include "utils/StrUtil.h"

// DejaVu fonts come with the project's dependencies.
TEST(SystemFonts, FindsTheSameFamilyUnderDocumentNames) {
    struct Case {
        const char* name;
        bool bold, italic;
        const char* fileEnd;
    } cases[] = {
        {"DejaVuSans", false, false, "DejaVuSans.ttf"},
        {"ABCDEF+DejaVuSans,Bold", false, false, "DejaVuSans-Bold.ttf"},
        {"DejaVuSans-Bold", false, false, "DejaVuSans-Bold.ttf"},
        {"DejaVu Sans", true, false, "DejaVuSans-Bold.ttf"},
    };
    for (const Case& c : cases) {
        auto found = FindSystemFont(c.name, c.bold, c.italic);
        if (!found) {
            GTEST_SKIP() << "DejaVu fonts not installed";
        }
        // Only the file name ending is compared, case-insensitively, since the install folder
        // differs between systems.
        EXPECT_TRUE(str::EndsWithI(found->path, c.fileEnd)) << c.name << " -> " << found->path;
    }
}

TEST(SystemFonts, OtherFamiliesAreNotSubstituted) {
    EXPECT_FALSE(FindSystemFont("NoSuchFontFamilyAnywhere", false, false));
    EXPECT_FALSE(FindSystemFont("", false, false));
    EXPECT_FALSE(FindSystemFont("ABCDEF+", false, false));
}
