// A growable array of plain values that keeps its first N elements inside the object.
// BER values are mostly a few bytes long and OIDs a dozen arcs, so decoding a message costs
// no heap allocation per value. Longer values of a decoded message may live in room that
// their binding list owns (borrow), so that they cost no heap block each either.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace ZelSnmp {

template <class T, uint32_t N>
class CZelSmallArray
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    CZelSmallArray() {}
    CZelSmallArray(const T* data, size_t count) { assign(data, count); }
    CZelSmallArray(const CZelSmallArray& other) { assign(other.data(), other.size()); }
    CZelSmallArray& operator=(const CZelSmallArray& other)
    {
        if (this != &other)
            assign(other.data(), other.size());
        return *this;
    }
    ~CZelSmallArray() { FreeHeap(); }

    T* data() { return m_Data; }
    const T* data() const { return m_Data; }
    size_t size() const { return m_Size; }
    // Elements that fit without a new block (0 for borrowed room).
    size_t capacity() const { return m_Capacity; }
    bool empty() const { return m_Size == 0; }
    T* begin() { return m_Data; }
    T* end() { return m_Data + m_Size; }
    const T* begin() const { return m_Data; }
    const T* end() const { return m_Data + m_Size; }
    T& operator[](size_t i) { return m_Data[i]; }
    const T& operator[](size_t i) const { return m_Data[i]; }

    void clear() { m_Size = 0; }

    void reserve(size_t count)
    {
        if (count > m_Capacity)
            Grow(count);
    }

    // New elements are zero.
    void resize(size_t count)
    {
        reserve(count);
        if (count > m_Size)
            std::memset(static_cast<void*>(m_Data + m_Size), 0, (count - m_Size) * sizeof(T));
        m_Size = static_cast<uint32_t>(count);
    }

    // New elements are left for the caller to fill.
    void resize_for_overwrite(size_t count)
    {
        reserve(count);
        m_Size = static_cast<uint32_t>(count);
    }

    void assign(const T* data, size_t count)
    {
        reserve(count);
        if (count)
            std::memmove(static_cast<void*>(m_Data), data, count * sizeof(T));
        m_Size = static_cast<uint32_t>(count);
    }

    // count elements, left for the caller to fill, in room that the caller owns and keeps
    // until this array is destroyed or given other contents. The array never frees that room;
    // any later growth (reserve, resize, assign, append) moves the elements to a block of its
    // own first, so borrowed room is never written beyond count.
    void borrow_for_overwrite(T* room, size_t count)
    {
        FreeHeap();
        m_Data = room;
        m_Size = static_cast<uint32_t>(count);
        m_Capacity = 0;
    }

    void append(const T* data, size_t count)
    {
        reserve(size_t{m_Size} + count);
        if (count)
            std::memcpy(static_cast<void*>(m_Data + m_Size), data, count * sizeof(T));
        m_Size += static_cast<uint32_t>(count);
    }

    void push_back(T value)
    {
        if (m_Size == m_Capacity)
            reserve(size_t{m_Size} + 1);
        m_Data[m_Size++] = value;
    }

    friend bool operator==(const CZelSmallArray& a, const CZelSmallArray& b)
    {
        return a.m_Size == b.m_Size && (a.m_Size == 0 || std::memcmp(a.m_Data, b.m_Data, a.m_Size * sizeof(T)) == 0);
    }

private:
    // Out of line, so that the usual path of the callers, where the elements fit, needs few
    // registers.
    [[gnu::noinline]] void Grow(size_t count)
    {
        if (count > UINT32_MAX / sizeof(T))
            throw std::bad_alloc();
        // Borrowed room may hold more elements than its capacity (0) says.
        const size_t grown = std::max<size_t>({count, size_t{m_Capacity} * 2, m_Size});
        const size_t capacity = std::min<size_t>(grown, UINT32_MAX / sizeof(T));
        T* data = static_cast<T*>(::operator new(capacity * sizeof(T)));
        if (m_Size)
            std::memcpy(data, m_Data, m_Size * sizeof(T));
        FreeHeap();
        m_Data = data;
        m_Capacity = static_cast<uint32_t>(capacity);
    }

    // Borrowed room is told apart by its capacity 0: neither inline nor heap room is ever empty.
    bool IsHeap() const { return m_Data != m_Inline && m_Capacity != 0; }
    void FreeHeap()
    {
        if (IsHeap())
            ::operator delete(m_Data);
    }

    T* m_Data = m_Inline;
    uint32_t m_Size = 0;
    uint32_t m_Capacity = N;
    T m_Inline[N];
};

} // namespace ZelSnmp
