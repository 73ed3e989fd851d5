#pragma once
// The open recording of the player. The file position belongs to this object:
// every read and seek takes its lock, and a whole frame record can be read
// under one hold of it, so a seek from the window never lands inside a read of
// the playback threads.
#include <cstdint>
#include <mutex>
#include <string>

class CPlayFile
{
public:
    CPlayFile() = default;
    ~CPlayFile();
    CPlayFile(const CPlayFile&) = delete;
    CPlayFile& operator=(const CPlayFile&) = delete;

    // Opens an existing regular file for reading, never anything else and never
    // waiting; closes any open one first.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const;

    // Reads up to `size` bytes at the position and moves it on by what was
    // read; the count read, or -1 on a failure.
    long Read(void* buffer, uint32_t size);
    // Positions at `offset` from the start.
    void Seek(uint64_t offset);
    uint64_t Position() const;
    // The file's size now (it may still grow while the recorder writes it).
    uint64_t Size() const;

    // Holds the position for a sequence of reads (recursive with Read/Seek).
    std::unique_lock<std::recursive_mutex> Hold() const { return std::unique_lock(m_lock); }

private:
    mutable std::recursive_mutex m_lock;
    int m_fd = -1;
    uint64_t m_qwPosition = 0;
};
