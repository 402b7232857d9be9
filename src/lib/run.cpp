#include "lib/run.hpp"

#include <cstdlib>

namespace forge::lib {

void run() { std::exit(0); }

}  // namespace forge::lib
