#pragma once

#include <string>
#include <vector>

#include "platform/error.hpp"

// Creates path, then every element of otherPath in order, each with all its
// missing parents (permission bits 0755); a folder that exists already is no
// error. Returns the first error at once, leaving later folders uncreated.
Error CreateFolder(const std::string& path, const std::vector<std::string>& otherPath);
