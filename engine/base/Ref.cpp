#include "engine/base/Ref.h"

#include <vector>

#include "engine/base/Log.h"

namespace engine {

Ref::~Ref() = default;

void Ref::retain()
{
    ++m_referenceCount;
}

void Ref::release()
{
    if (m_referenceCount == 0) {
        log("Ref: release of an object with no references left");
        return;
    }
    if (--m_referenceCount == 0)
        delete this;
}

Ref* Ref::autorelease()
{
    AutoreleasePool::instance().add(this);
    return this;
}

struct AutoreleasePool::Impl
{
    std::vector<Ref*> objects;
};

AutoreleasePool& AutoreleasePool::instance()
{
    static AutoreleasePool pool;
    return pool;
}

AutoreleasePool::Impl& AutoreleasePool::impl() const
{
    static Impl impl;
    return impl;
}

void AutoreleasePool::add(Ref* object)
{
    impl().objects.push_back(object);
}

void AutoreleasePool::drain()
{
    // Releasing may destroy objects that autorelease others in their destructor,
    // so swap the list out and repeat until nothing is pending.
    while (!impl().objects.empty()) {
        std::vector<Ref*> pending;
        pending.swap(impl().objects);
        for (Ref* object : pending)
            object->release();
    }
}

bool AutoreleasePool::contains(const Ref* object) const
{
    for (const Ref* pending : impl().objects)
        if (pending == object)
            return true;
    return false;
}

std::size_t AutoreleasePool::size() const
{
    return impl().objects.size();
}

} // namespace engine
