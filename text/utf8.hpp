#pragma once

// UTF-8 decoding shared by every layer: the one place that says what
// well-formed UTF-8 is.

#include <cstddef>
#include <cstdint>

// Length of the well-formed UTF-8 sequence (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF) that starts at p, with avail > 0 bytes
// readable there; 0 when p does not start one. *cp receives the character
// when the result is not 0.
size_t Utf8SequenceLength(const unsigned char* p, size_t avail, uint32_t* cp);
