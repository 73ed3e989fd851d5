#pragma once

constexpr int kProgramFileCount = 573;
// The files of an installation relative to the program folder, in copy order:
// 15 of the folder itself, then 558 skin bitmaps. An empty entry stands for a
// file this build does not have (its JPEG codec is a system library).
extern const char* const g_ProgramFileTable[kProgramFileCount];
