#pragma once
// The picture pipeline: the receive thread fills the socket ring, the compose
// thread cuts frames out of it and acts on their headers, the show thread
// hands each frame to the main dialog.
#include "devlink/StreamFrameHeader.h"

// Thread functions, started by the start-up and every pipeline restart.
void Get_Image_Data_Thread();
void Compose_Image_Data_Thread();
void Show_Image_Data_Thread();
