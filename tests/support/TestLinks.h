// Links for tests: one object that is both the page element and its
// destination, as engines hand them out, and a table of links per page that
// a stand-in engine answers hit tests from.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engines/DocEngine.h"

struct TestLinkSpec {
    int pageNo = 1;
    DRect rect;  // page units
    PageDestType type = PageDestType::ScrollTo;
    std::string value;
    int destPage = 0;
    DRect destRect{kDestUnset, kDestUnset, kDestUnset, kDestUnset};
    std::string destName;
    PageElementType elementType = PageElementType::Link;
};

class TestLink : public PageElement, public PageDestination {
  public:
    explicit TestLink(TestLinkSpec spec) : spec_(std::move(spec)) {}
    // PageElement
    PageElementType GetType() const override { return spec_.elementType; }
    int GetPageNo() const override { return spec_.pageNo; }
    DRect GetRect() const override { return spec_.rect; }
    std::string GetValue() const override { return spec_.value; }
    PageDestination* AsLink() override {
        return spec_.elementType == PageElementType::Link ? this : nullptr;
    }
    // PageDestination
    PageDestType GetDestType() const override { return spec_.type; }
    int GetDestPageNo() const override { return spec_.destPage; }
    DRect GetDestRect() const override { return spec_.destRect; }
    std::string GetDestValue() const override { return spec_.value; }
    std::string GetDestName() const override { return spec_.destName; }
    bool SaveEmbedded(const std::function<bool(const std::vector<uint8_t>&)>& saver) override {
        std::string bytes = "embedded:" + spec_.value;
        return saver(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }

  private:
    TestLinkSpec spec_;
};

// The first link of the table whose page and rectangle hold the point.
inline std::unique_ptr<PageElement> FindTestLink(const std::vector<TestLinkSpec>& links, int pageNo, DPoint pt) {
    for (const TestLinkSpec& l : links) {
        if (l.pageNo == pageNo && l.rect.Contains(pt)) {
            return std::make_unique<TestLink>(l);
        }
    }
    return nullptr;
}
