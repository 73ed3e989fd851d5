/*
 * Holds the single picture-adjust runner in a function-local static; the setter replaces it and
 * the getter returns a reference to it.
 */
#include "viewer/PictureAdjustLink.h"

namespace
{

PictureAdjustRunner& Runner()
{
    static PictureAdjustRunner runner;
    return runner;
}

} // namespace

void SetPictureAdjustRunner(PictureAdjustRunner runner)
{
    Runner() = std::move(runner);
}

const PictureAdjustRunner& GetPictureAdjustRunner()
{
    return Runner();
}
