// Until the wave output lands, the sound is silent: the file is read and the
// thread keeps its place, so that every start and stop path runs as it will.
#include "viewer/AlarmSound.h"

#include "core/AppKernelObject.h"

#include <fstream>
#include <iterator>

bool LoadAlarmWaveFile(CAppKernelObject& k, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.empty()) return false;
    k.m_WaveFile.m_Data = std::move(data);
    return true;
}

void PlayAudioWavThread(hx::EventHandle stop, hx::EventHandle done)
{
    if (stop) hx::WaitFor(stop, hx::INFINITE_WAIT);
    if (done) done->Set();
}
