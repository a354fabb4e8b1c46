#pragma once

// StartBackground now lives with every other thread start in
// platform/threads.hpp; this name stays for the callers not yet moved there.
#include "platform/threads.hpp"
