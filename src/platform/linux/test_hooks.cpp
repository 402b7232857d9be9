#include "platform/linux/test_hooks.hpp"

namespace forge::platform {

namespace {

TestHooks& hooks() {
  static TestHooks* installed = new TestHooks();  // read until the process ends
  return *installed;
}

}  // namespace

void install_test_hooks(TestHooks installed) { hooks() = std::move(installed); }

const TestHooks& test_hooks() { return hooks(); }

}  // namespace forge::platform
