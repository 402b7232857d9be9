// Which sanitizer this test program was built with, for the few tests whose measurement of memory
// or time does not hold under a sanitizer's own overhead (shadow memory, quarantine, slow-down).
// A sanitizer build (FORGE_SANITIZE) defines FORGE_SANITIZER to its -fsanitize= list.
#pragma once

namespace forge::test {

// "address,undefined", "thread", ... or null in a build without a sanitizer.
constexpr const char* active_sanitizer() {
#ifdef FORGE_SANITIZER
  return FORGE_SANITIZER[0] != '\0' ? FORGE_SANITIZER : nullptr;
#else
  return nullptr;
#endif
}

}  // namespace forge::test
