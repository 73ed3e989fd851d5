#pragma once
// The next or the previous recording of a folder by last-write time.
#include <string>

enum class NeighbourResult { Found, CurrentMissing, NoneFound };

// Among the ".hxr" regular files (any case; anything else of that name is passed
// over) of `folder` (empty: the current folder),
// the one written soonest after (`next`) or before the file `current`; a file
// written at the same instant is never taken, and of two equally near the one
// listed first wins. `found` is folder + '/' + name.
NeighbourResult FindNeighbourRecord(const std::string& folder, const std::string& current, bool next,
                                    std::string& found);
