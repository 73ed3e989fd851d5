#pragma once
// The configuration sheet's uploads: one section of the kernel's image as
// command 7, and the version comparison the sheet and the upgrade use.
#include <string>

// Sends section `section` (1 to 14) of the kernel's m_SystemConfig: the request
// carries the checksum of the scrambled bytes, their length and the section's
// first word as it stands; then the scrambled bytes follow. The scrambling is
// done on a copy, so the image stays readable. 1 when the device accepted it,
// 0 otherwise (also for a section number outside 1 to 14). Shows nothing.
int SQSendSystemConfig(int section);

// -1 when either text is not exactly 7 characters long; else, comparing the
// characters at 0, 2, 4 and 6 in order as signed characters: 0 equal, 1 when
// `second` is newer, 2 when `first` is newer.
int CompareVersion(const std::string& first, const std::string& second);
