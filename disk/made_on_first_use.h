// SPDX-License-Identifier: MIT
// An object in storage of its owner's that is constructed the first time
// it is asked for, not with its owner: a reader in static storage whose
// decoder of recorded tracks is never asked for (a D88 image) touches no
// page of it, not even those its constructor would write.
#ifndef D88CUT_DISK_MADE_ON_FIRST_USE_H
#define D88CUT_DISK_MADE_ON_FIRST_USE_H

#include <new>

template <typename T>
class MadeOnFirstUse {
public:
    MadeOnFirstUse() = default;
    MadeOnFirstUse(const MadeOnFirstUse&) = delete;
    MadeOnFirstUse& operator=(const MadeOnFirstUse&) = delete;
    ~MadeOnFirstUse()
    {
        if (made) {
            object().~T();
        }
    }

    // Default-initialised, not value-initialised: only what its
    // constructor writes is touched, not every byte zeroed first.
    T& get()
    {
        if (!made) {
            ::new (static_cast<void*>(storage)) T;
            made = true;
        }
        return object();
    }
    // Null until get() has made it.
    T* ifMade() { return made ? &object() : nullptr; }
    const T* ifMade() const { return made ? std::launder(reinterpret_cast<const T*>(storage)) : nullptr; }

private:
    T& object() { return *std::launder(reinterpret_cast<T*>(storage)); }

    bool made = false;  // first, beside the owner's fields
    alignas(T) unsigned char storage[sizeof(T)];
};

#endif
