#pragma once
// Small text and address helpers shared across the program.
#include <string>

// value % 100 as decimal text, zero-padded when below 10 (file names from dates and times).
std::string FormatTwoDigits(int value);

// 2 when the text holds only digits and dots (taken as a dotted IPv4 address), else 1 (a host name).
int JudgeIsServerNameOrIPAddress(const std::string& text);

// Keeps only the digits of `text`, in order; mode 0 also keeps a leading minus sign.
// A text longer than 255 characters is left as it is and the result is false.
bool FilterNumericText(std::string& text, int mode);

// The program writes no log; trace calls compile to nothing.
void DebugTrace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Word `n` (0 or 1) of a two-word string-table entry such as "RECORD\nRECORDING";
// empty when the entry has fewer words.
std::string TwoWordTip(const std::string& entry, int n);
