// Memory for many small records that die together (DOM nodes, decoded
// attribute text of one page).
//
// Threading: an allocator belongs to one thread at a time; nothing is shared.
#pragma once

#include <cstddef>
#include <memory>

// Hands out memory that the allocator, not the caller, releases.
class Allocator {
  public:
    virtual ~Allocator() = default;
    // nullptr only when the process is out of memory.
    virtual void* Alloc(size_t size) = 0;
};

// Carves 8-byte-aligned pieces out of 4096-byte blocks; a request larger
// than a block gets a block of its own. Freeing is all at once (Reset or
// destruction).
class PoolAllocator final : public Allocator {
  public:
    static constexpr size_t kBlockSize = 4096;

    PoolAllocator() = default;
    ~PoolAllocator() override;
    PoolAllocator(const PoolAllocator&) = delete;
    PoolAllocator& operator=(const PoolAllocator&) = delete;

    void* Alloc(size_t size) override;
    void Reset();

  private:
    struct Block {
        Block* next;
        size_t size;  // usable bytes after the header
        size_t used;
    };
    Block* head_ = nullptr;  // newest block first
};
