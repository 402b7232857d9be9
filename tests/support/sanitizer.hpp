// Which sanitizer this test program was built with, for the few tests whose measurement of memory
// or time does not hold under a sanitizer's own overhead (shadow memory, quarantine, slow-down).
#pragma once

namespace forge::test {

#if defined(__has_feature)
#define FORGE_TEST_HAS_FEATURE(x) __has_feature(x)
#else
#define FORGE_TEST_HAS_FEATURE(x) 0
#endif

// "AddressSanitizer", "ThreadSanitizer", or null in a build without either.
constexpr const char* active_sanitizer() {
#if defined(__SANITIZE_ADDRESS__) || FORGE_TEST_HAS_FEATURE(address_sanitizer)
  return "AddressSanitizer";
#elif defined(__SANITIZE_THREAD__) || FORGE_TEST_HAS_FEATURE(thread_sanitizer)
  return "ThreadSanitizer";
#else
  return nullptr;
#endif
}

#undef FORGE_TEST_HAS_FEATURE

}  // namespace forge::test
