// An object that lives as long as the filter library, not as long as the process: made on first
// use and ended only by End(), which the library's unload hook calls. The exit handlers never end
// it. When the process ends with the library still loaded, they run before the unload hook, which
// still needs the query library binding and the wake thread; and when the host has already closed
// the library but the system keeps it for a thread's destructors, a query library freed from an
// exit handler would take this library with it, under the running code's feet.
#pragma once

#include <atomic>
#include <mutex>
#include <new>

template <class T>
class CLibraryObject
{
public:
    constexpr CLibraryObject() = default;
    CLibraryObject(const CLibraryObject&) = delete;
    CLibraryObject& operator=(const CLibraryObject&) = delete;

    T& Get()
    {
        if (T* object = m_Object.load(std::memory_order_acquire))
            return *object;
        std::lock_guard lock(m_Make);
        T* object = m_Object.load(std::memory_order_relaxed);
        if (!object)
        {
            object = new (m_Storage) T();
            m_Object.store(object, std::memory_order_release);
        }
        return *object;
    }

    // Ends the object; a later Get makes a new one. Nothing may use the object meanwhile.
    void End()
    {
        std::lock_guard lock(m_Make);
        if (T* object = m_Object.exchange(nullptr))
            object->~T();
    }

private:
    alignas(T) unsigned char m_Storage[sizeof(T)]{};
    std::atomic<T*> m_Object{nullptr};
    std::mutex m_Make;
};
