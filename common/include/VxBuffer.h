// VxBuffer<T>: the SDK's ordered, growable list.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>

namespace Tavrin::Voxmere::Foundation {

namespace detail {
/// The libraries' own access to a buffer beyond its public members.
struct VxBufferAccess;
} // namespace detail

/// A contiguous list with a 32-bit count. Appending to a full buffer makes the capacity 1
/// (from 0) or doubles it. A buffer holds fewer than 2^31 elements; appending past that
/// throws std::length_error. reserve() sets the capacity ahead of appends.
template <typename T> class VxBuffer {
public:
    /// An empty buffer; allocates nothing.
    VxBuffer() noexcept = default;
    /// A copy of every element of `other`.
    VxBuffer(const VxBuffer& other) { copyFrom(other); }
    /// Takes the elements of `other`, which is left empty.
    VxBuffer(VxBuffer&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_count(std::exchange(other.m_count, 0)),
          m_capacity(std::exchange(other.m_capacity, 0)) {}
    ~VxBuffer() { delete[] m_data; }

    /// Replaces the elements by copies of those of `other`; unchanged when a copy throws.
    VxBuffer& operator=(const VxBuffer& other) {
        if (this != &other) {
            VxBuffer copy(other);
            swap(copy);
        }
        return *this;
    }
    /// Takes the elements of `other`, which is left empty.
    VxBuffer& operator=(VxBuffer&& other) noexcept {
        VxBuffer moved(std::move(other));
        swap(moved);
        return *this;
    }

    /// The number of elements.
    std::uint32_t count() const noexcept { return m_count; }
    /// The number of elements the buffer holds before it grows.
    std::uint32_t capacity() const noexcept { return m_capacity; }
    /// True when the buffer has no elements.
    bool isEmpty() const noexcept { return m_count == 0; }

    /// The element at `index`, which must be below count() (not checked).
    T& operator[](std::uint32_t index) noexcept { return m_data[index]; }
    /// The element at `index`, which must be below count() (not checked).
    const T& operator[](std::uint32_t index) const noexcept { return m_data[index]; }

    /// Appends a copy of `value`, which may be an element of this buffer.
    void append(const T& value) {
        if (m_count == m_capacity) {
            T copy(value); // `value` may live in this buffer
            grow();
            m_data[m_count] = std::move(copy);
        } else {
            m_data[m_count] = value;
        }
        ++m_count;
    }
    /// Appends `value`, moved in.
    void append(T&& value) {
        if (m_count == m_capacity) {
            T moved(std::move(value));
            grow();
            m_data[m_count] = std::move(moved);
        } else {
            m_data[m_count] = std::move(value);
        }
        ++m_count;
    }

    /// The first element, for range-for loops.
    T* begin() noexcept { return m_data; }
    /// Just past the last element.
    T* end() noexcept { return m_data + m_count; }
    /// The first element, for range-for loops.
    const T* begin() const noexcept { return m_data; }
    /// Just past the last element.
    const T* end() const noexcept { return m_data + m_count; }

    /// Makes room for `capacity` elements in all, so that appends up to that count do not
    /// grow the buffer; nothing changes when it has that room already. Throws
    /// std::length_error above 2^31 elements and std::bad_alloc when memory runs out, and
    /// then leaves the buffer as it was.
    void reserve(std::uint32_t capacity) {
        if (capacity <= m_capacity)
            return;
        if (capacity > kMaxCount)
            throw std::length_error("VxBuffer: too many elements");
        moveTo(capacity);
    }

    /// Exchanges the elements of the two buffers; allocates nothing.
    void swap(VxBuffer& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_count, other.m_count);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    friend struct detail::VxBufferAccess;

    /// Makes the count `count`: elements past the old count are default-constructed ones,
    /// those past the new count are dropped. Grows the capacity to `count` as reserve() does
    /// when it is smaller (and throws as reserve() does, leaving the buffer as it was); costs
    /// nothing more when growing, as the elements past the count are default ones already.
    void resize(std::uint32_t count) {
        reserve(count);
        for (std::uint32_t i = count; i < m_count; ++i)
            m_data[i] = T();
        m_count = count;
    }

    static constexpr std::uint32_t kMaxCount = 0x80000000u;

    void grow() {
        if (m_capacity >= kMaxCount)
            throw std::length_error("VxBuffer: too many elements");
        moveTo(m_capacity == 0 ? 1 : m_capacity * 2);
    }

    void moveTo(std::uint32_t capacity) {
        T* data = new T[capacity];
        for (std::uint32_t i = 0; i < m_count; ++i)
            data[i] = std::move(m_data[i]);
        delete[] m_data;
        m_data = data;
        m_capacity = capacity;
    }

    void copyFrom(const VxBuffer& other) {
        if (other.m_count == 0)
            return;
        m_data = new T[other.m_capacity];
        m_capacity = other.m_capacity;
        try {
            for (std::uint32_t i = 0; i < other.m_count; ++i)
                m_data[i] = other.m_data[i];
        } catch (...) {
            delete[] m_data;
            throw;
        }
        m_count = other.m_count;
    }

    /// Elements [m_count, m_capacity) are always default-constructed ones, never assigned.
    T* m_data = nullptr;
    std::uint32_t m_count = 0;
    std::uint32_t m_capacity = 0;
};

} // namespace Tavrin::Voxmere::Foundation
