#pragma once
// The picture button's dialog lives with the dialogs, above this folder: the
// program's start-up installs the function that runs it, tests their own.
#include <cstdint>
#include <functional>

using PictureAdjustRunner = std::function<void(int8_t brightness, uint8_t contrast, uint8_t saturation)>;

// GUI thread. An empty runner: the button reads the values and shows nothing.
void SetPictureAdjustRunner(PictureAdjustRunner runner);
const PictureAdjustRunner& GetPictureAdjustRunner();
