// The entry of the test executable tolvara-forge-launcher-test: the launcher itself, with the test
// bridge and the test-only webview settings installed before the normal start.
#include "lib/run.hpp"
#include "platform/linux/test_bridge/test_bridge.hpp"

int main() {
  forge::platform::install_test_bridge();
  forge::lib::run();
}
