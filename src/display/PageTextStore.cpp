#include "display/PageTextStore.h"

#include <chrono>

#include "engines/DocEngine.h"

PageTextStore::PageTextStore(DocEngine* engine, int pageCount)
    : engine_(engine), count_(pageCount > 0 ? pageCount : 0), pages_(new Entry[(size_t)count_]) {}

PageTextRef PageTextStore::RefOf(const Entry& e) const {
    return PageTextRef{e.text.data(), e.rects.data(), (int)e.text.size()};
}

bool PageTextStore::HasText(int pageNo) const {
    return pageNo >= 1 && pageNo <= count_ && pages_[pageNo - 1].ready.load(std::memory_order_acquire);
}

PageTextRef PageTextStore::CachedText(int pageNo) const {
    if (!HasText(pageNo)) {
        return {};
    }
    return RefOf(pages_[pageNo - 1]);
}

PageTextRef PageTextStore::PageText(int pageNo) {
    if (pageNo < 1 || pageNo > count_) {
        return {};
    }
    Entry& e = pages_[pageNo - 1];
    if (e.ready.load(std::memory_order_acquire)) {
        return RefOf(e);
    }
    std::unique_lock<std::mutex> lock(lock_);
    // Another thread is extracting this very page: its result is ours too,
    // unless our own work is stopped first.
    while (e.filling) {
        if (AbortScope::Aborted()) {
            return {};
        }
        filled_.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (e.ready.load(std::memory_order_relaxed)) {
        return RefOf(e);
    }
    e.filling = true;
    lock.unlock();
    // Outside the lock: a page that is slow to read holds up no other page.
    std::vector<IRect> rects;
    std::u16string text = engine_ ? engine_->ExtractPageText(pageNo, u"\n", &rects) : std::u16string();
    bool aborted = AbortScope::Aborted();
    if (!aborted) {
        // An engine that failed (or returned rectangles that do not match
        // the text) leaves no half-usable entry: every unit gets one
        // rectangle, missing ones empty.
        rects.resize(text.size());
        text.shrink_to_fit();
        rects.shrink_to_fit();
    }
    lock.lock();
    e.filling = false;
    if (!aborted) {
        e.text = std::move(text);
        e.rects = std::move(rects);
        e.ready.store(true, std::memory_order_release);
    }
    filled_.notify_all();
    // Cut short, it is not the page's text: the next use extracts it again.
    return aborted ? PageTextRef{} : RefOf(e);
}

size_t PageTextStore::MemoryUsed() const {
    size_t bytes = sizeof(Entry) * (size_t)count_;
    for (int i = 0; i < count_; i++) {
        const Entry& e = pages_[i];
        if (e.ready.load(std::memory_order_acquire)) {
            bytes += e.text.capacity() * sizeof(char16_t) + e.rects.capacity() * sizeof(IRect);
        }
    }
    return bytes;
}

size_t PageTextStore::CharCount() const {
    size_t n = 0;
    for (int i = 0; i < count_; i++) {
        if (pages_[i].ready.load(std::memory_order_acquire)) {
            n += pages_[i].text.size();
        }
    }
    return n;
}
