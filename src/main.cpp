// The process entry: reads nothing and hands over to the application start, which never returns.
#include "lib/run.hpp"

int main() { forge::lib::run(); }
