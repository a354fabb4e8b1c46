#pragma once

// Makes the memory of every large block go back to the system when the
// block is freed, and come from it when it is made. A program that holds a
// few large tables at a time, each made and let go in phases (qrbatch-verify:
// a million names, entries and rows), otherwise keeps the room of the tables
// it let go: glibc's allocator raises its threshold for taking a block from
// the system to the size of each large block freed (up to 32 MiB), after
// which such blocks come from its heap, whose freed room it keeps. Blocks of
// LARGE_BLOCK_NBYTES or more are then always the system's. Where the
// allocator gives large blocks back by itself (Windows), does nothing.
void GiveLargeBlocksBack();
inline constexpr int LARGE_BLOCK_NBYTES = 128 << 10;
