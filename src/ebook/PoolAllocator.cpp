#include "ebook/PoolAllocator.h"

#include <cstdlib>

namespace {
constexpr size_t kAlign = 8;
constexpr size_t RoundUp(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }
}  // namespace

PoolAllocator::~PoolAllocator() { Reset(); }

void* PoolAllocator::Alloc(size_t size) {
    size = RoundUp(size == 0 ? 1 : size);
    if (!head_ || head_->size - head_->used < size) {
        size_t usable = size > kBlockSize ? size : kBlockSize;
        // The header is a multiple of 8 bytes, so the data after it stays aligned.
        static_assert(sizeof(Block) % kAlign == 0);
        auto* b = (Block*)std::malloc(sizeof(Block) + usable);
        if (!b) return nullptr;
        b->size = usable;
        b->used = 0;
        // A block made for one oversized request goes behind the current
        // one, so the space left in the current block is not wasted.
        if (head_ && usable > kBlockSize) {
            b->next = head_->next;
            head_->next = b;
        } else {
            b->next = head_;
            head_ = b;
        }
        b->used = size;
        return (char*)(b + 1);
    }
    char* p = (char*)(head_ + 1) + head_->used;
    head_->used += size;
    return p;
}

void PoolAllocator::Reset() {
    while (head_) {
        Block* next = head_->next;
        std::free(head_);
        head_ = next;
    }
}
