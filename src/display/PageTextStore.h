// The text of every page of a document with one rectangle per UTF-16 unit,
// extracted at most once per page and kept for the document's lifetime.
// The render thread fills it ahead of time; selection and search fill it on
// demand; hit tests on the UI thread only read what is already there.
//
// Threading: any thread. One lock guards the filling of entries (the
// extraction runs inside it, so a page is extracted once). A filled entry
// never changes again and is published through an atomic flag, so reading
// filled text (HasText, CachedText) takes no lock and never waits for an
// extraction of another thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "utils/Geometry.h"

class DocEngine;

// A page's text as the store holds it; valid as long as the store. Empty
// for pages whose text could not be extracted and for invalid pages.
struct PageTextRef {
    const char16_t* text = nullptr;
    const IRect* rects = nullptr;  // one per unit of text
    int len = 0;

    std::u16string_view View() const { return {text ? text : u"", (size_t)len}; }
};

// Separator characters (line ends) carry empty rectangles; they end runs of
// selected text and are never hit.
inline bool IsEmptyTextRect(const IRect& r) {
    return r.dx <= 0 || r.dy <= 0;
}

class PageTextStore {
  public:
    // `engine` is not owned and must outlive the store.
    PageTextStore(DocEngine* engine, int pageCount);
    PageTextStore(const PageTextStore&) = delete;
    PageTextStore& operator=(const PageTextStore&) = delete;

    int PageCount() const { return count_; }
    // The page's text, extracted now when it is not there yet (waits while
    // another thread extracts).
    PageTextRef PageText(int pageNo);
    // The text is already extracted; never waits.
    bool HasText(int pageNo) const;
    // The text when already extracted, else empty; never waits.
    PageTextRef CachedText(int pageNo) const;
    // Bytes held for the text and rectangles of the extracted pages.
    size_t MemoryUsed() const;
    // Units of text held.
    size_t CharCount() const;

  private:
    struct Entry {
        std::atomic<bool> ready{false};
        std::u16string text;
        std::vector<IRect> rects;
    };
    PageTextRef RefOf(const Entry& e) const;

    DocEngine* engine_;
    int count_;
    std::unique_ptr<Entry[]> pages_;
    mutable std::mutex lock_;
};
