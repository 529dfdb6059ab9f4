// Comic book metadata: the ComicInfo.xml entry and the ComicBookInfo JSON
// that some archivers put in the archive comment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ComicMetadata {
    std::string title;
    std::vector<std::string> authors;  // no duplicates
    std::string date;                  // "month/year"
    std::string modified;
    std::string creator;
    std::string summary;

    // Title, Year, Month, Summary, Writer and Penciller (tags in any case).
    void ReadComicInfoXml(std::string_view xml);
    // title, publicationYear, publicationMonth, credits with "primary",
    // appID, lastModified and X-summary.
    void ReadComicBookInfoJson(std::string_view json);
    // The authors joined with ", ".
    std::string AuthorList() const;

  private:
    // One value of the ComicBookInfo structure, by its path (as the JSON
    // reader gives it); ComicInfo.xml's tags map onto the same paths.
    // Returns false once everything worth knowing is known.
    bool Set(const std::string& path, const std::string& value, bool isNumber);
    std::string creditPerson_;
};
