// The text of every page of a document with one rectangle per UTF-16 unit,
// extracted at most once per page and kept for the document's lifetime.
// The render thread fills it ahead of time; selection and search fill it on
// demand; hit tests on the UI thread only read what is already there.
//
// Threading: any thread. One lock guards which entries are being filled;
// the extraction itself runs outside it, so a page is extracted once and a
// slow page holds up only those who want that same page. A filled entry
// never changes again and is published through an atomic flag, so reading
// filled text (HasText, CachedText) takes no lock and never waits for an
// extraction of another thread.
#pragma once

#include <atomic>
#include <condition_variable>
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
    // another thread extracts). Empty, and nothing kept, when the calling
    // thread's AbortScope stops the extraction.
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
        bool filling = false;  // lock_; a thread is extracting the page
        std::u16string text;
        std::vector<IRect> rects;
    };
    PageTextRef RefOf(const Entry& e) const;

    DocEngine* engine_;
    int count_;
    std::unique_ptr<Entry[]> pages_;
    mutable std::mutex lock_;
    std::condition_variable filled_;  // an entry stopped filling
};
