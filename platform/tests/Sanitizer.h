// Whether the tests run under the address sanitizer, which makes drawing
// and decoding several times slower: tests of a heavy corpus go through a
// sample of it there, and the whole of it in the build users run.
#pragma once

namespace platform::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace platform::testing
