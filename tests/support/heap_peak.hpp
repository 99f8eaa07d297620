// The heap's high-water mark over a piece of a test, counting every block of
// the process (the libraries' too): the sanitizers report their allocated
// bytes after each allocation through a hook. A build without a sanitizer
// has no such hook and measures nothing.
#pragma once

#include <atomic>
#include <cstddef>

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*)) __attribute__((weak));
std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
}

namespace support {

class heap_peak {
public:
    // Starts a measure from the bytes allocated now.
    heap_peak()
    {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                      __sanitizer_get_current_allocated_bytes != nullptr &&
                                      __sanitizer_install_malloc_and_free_hooks(record, ignore) != 0;
        available_ = installed;
        start_ = available_ ? __sanitizer_get_current_allocated_bytes() : 0;
        high().store(start_);
    }

    // False in a build without a sanitizer.
    bool available() const { return available_; }
    // The most bytes allocated at once since the start, beyond those allocated then.
    std::size_t rise() const
    {
        const std::size_t top = high().load();
        return top > start_ ? top - start_ : 0;
    }

private:
    static std::atomic<std::size_t>& high()
    {
        static std::atomic<std::size_t> value{0};
        return value;
    }
    static void record(const volatile void*, std::size_t)
    {
        const std::size_t now = __sanitizer_get_current_allocated_bytes();
        std::size_t seen = high().load(std::memory_order_relaxed);
        while (now > seen && !high().compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
        }
    }

    // the hooks are installed in pairs
    static void ignore(const volatile void*) {}

    bool available_ = false;
    std::size_t start_ = 0;
};

}  // namespace support
