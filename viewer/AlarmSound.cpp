#include "viewer/AlarmSound.h"

void WaveOutProc(hx::WaveOutMessage message, void* instance)
{
    if (message != hx::WaveOutMessage::Done) return;
    auto* block = static_cast<WavePlaybackBlock*>(instance);
    if (block->hDoneEvent) block->hDoneEvent->Set();
}

void PlayAudioWavThread(std::shared_ptr<WavePlaybackBlock> block, hx::EventHandle stop,
                        std::atomic<uint32_t>* endedFlag)
{
    struct ClearOnEnd {
        std::atomic<uint32_t>* flag;
        ~ClearOnEnd()
        {
            if (flag) *flag = 0;
        }
    } clear{endedFlag};
    if (!block || !stop || !block->hDoneEvent || block->dwSoundSize == 0) return;

    block->hWaveOut = hx::WaveOut::Open(block->wfx, WaveOutProc, block.get());
    if (!block->hWaveOut) return;
    for (int i = 0; i < WavePlaybackBlock::kBufferCount; ++i) {
        CWaveFile::FillWaveBuffer(*block, i);
        block->hWaveOut->Write(block->whdr[i]);
    }
    while (hx::WaitForAny({block->hDoneEvent.get(), stop.get()}, hx::INFINITE_WAIT) == hx::WAIT_SIGNALLED) {
        // Several buffers may have finished for one wake-up.
        for (int i = 0; i < WavePlaybackBlock::kBufferCount; ++i) {
            if (!block->whdr[i].fDone) continue;
            CWaveFile::FillWaveBuffer(*block, i);
            block->hWaveOut->Write(block->whdr[i]);
        }
    }
    // The stop, a failed wait or the worker's stop request: every buffer back,
    // then the device goes before the block can.
    block->hWaveOut->Reset();
    block->hWaveOut.reset();
}
