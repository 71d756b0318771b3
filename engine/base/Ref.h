#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// Intrusive reference count. Objects start with one reference; `autorelease`
// hands that reference to the pool, which drops it at the end of the frame.
class Ref
{
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    virtual ~Ref();

    void retain();
    void release();
    Ref* autorelease();

    unsigned getReferenceCount() const { return m_referenceCount; }

private:
    unsigned m_referenceCount = 1;
};

// Objects whose pending release runs when the pool is drained (end of frame).
class AutoreleasePool
{
public:
    static AutoreleasePool& instance();

    void add(Ref* object);
    void drain();
    bool contains(const Ref* object) const;
    std::size_t size() const;

private:
    AutoreleasePool() = default;
    struct Impl;
    Impl& impl() const;
};

} // namespace engine
