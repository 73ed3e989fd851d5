/*
 * Builds and tears down the shared kernel record. CreateKernelObject makes the instance that
 * g_lpAppKernelObject names and reads the control file. The member functions allocate the picture
 * buffers, set up the receive ring's semaphores and create the event groups and the mailbox
 * semaphores. The two alarm-ending functions change the writer pointer, state and flag under
 * CRecordFileWriterBase::Lock(), so the alarm record thread sees them together. The destructor
 * frees the buffers and control-file devices still held.
 */
#include "core/AppKernelObject.h"

#include "core/DeviceTypeCodes.h"

#include <cstring>
#include <initializer_list>
#include <new>

// Null until CreateKernelObject, or a test, sets it.
CAppKernelObject* g_lpAppKernelObject = nullptr;

CAppKernelObject::CAppKernelObject()
{
    std::memset(b_SessionKey, 0, sizeof b_SessionKey);
    std::memset(b_StreamText, 0, sizeof b_StreamText);
}

CAppKernelObject::~CAppKernelObject()
{
    // The clean-up has freed all of this before; this only guards runs that
    // never reached it (tests building a kernel of their own).
    delete[] lpb_ImageSocketBuffer;
    delete[] lpb_JPEGImageBuffer;
    delete[] lpb_ShowImageBuffer;
    delete[] lpb_ResizeImageBuffer;
    delete[] lpb_AlarmRecordBuffer;
    if (lp_CtrlFileDevices) {
        // FreeCtrlFileDevices works on the kernel the global names, so the global points here for
        // the call. Afterwards it goes back to its old value, or to null if it named this object,
        // so it never points at a destroyed kernel.
        CAppKernelObject* saved = g_lpAppKernelObject;
        g_lpAppKernelObject = this;
        FreeCtrlFileDevices();
        g_lpAppKernelObject = saved == this ? nullptr : saved;
    }
}

bool CAppKernelObject::AllocatePictureBuffers()
{
    // With nothrow a failed allocation gives null, which the return checks. Buffers made before a
    // failure stay set and are freed by the destructor.
    auto allocate = [](uint32_t bytes) { return new (std::nothrow) uint8_t[bytes]; };
    lpb_JPEGImageBuffer = allocate(kJPEGImageBufferSize);
    lpb_ShowImageBuffer = allocate(kShowImageBufferSize);
    // 8192 × 11 = 90112 bytes of socket slots; the alarm buffer below is 102400 × 10 = 1,024,000
    // bytes.
    lpb_ImageSocketBuffer = allocate(kImageSocketSlotSize * kImageSocketSlotCount);
    lpb_ResizeImageBuffer = allocate(kResizeImageBufferSize);
    lpb_AlarmRecordBuffer = allocate(kAlarmRecordSlotSize * kAlarmRecordSlotCount);
    return lpb_JPEGImageBuffer && lpb_ShowImageBuffer && lpb_ImageSocketBuffer && lpb_ResizeImageBuffer &&
           lpb_AlarmRecordBuffer;
}

void CAppKernelObject::SetUpPipelineRing(bool afterRestart)
{
    dw_ImageSocketBufferSize = kImageSocketSlotSize;
    w_ImageSocketBufferCount = kImageSocketSlotCount;
    w_JPEGImageBufferCount = 1;
    w_ImageSocketWriteIndex = 0;
    w_ImageSocketReadIndex = 0;
    const long n = w_ImageSocketBufferCount, m = w_JPEGImageBufferCount;
    // With 11 slots there are 10 free slots at start-up and 11 after a restart. The release
    // semaphore starts empty with the same maximum.
    const long freeSlots = afterRestart ? n : n - 1;
    h_ImageSocketBufferSemaphore = hx::CreateSemaphore(freeSlots, freeSlots);
    h_ImageSocketBufferRelSemaphore = hx::CreateSemaphore(0, freeSlots);
    // One picture buffer: free once, nothing yet to take.
    h_JPEGImageBufferSemaphore = hx::CreateSemaphore(m, m);
    h_JPEGImageBufferRelSemaphore = hx::CreateSemaphore(0, m);
    h_AlarmRecordImageSemaphore = hx::CreateSemaphore(0, 1);
    h_AlarmRecordImageRelSemaphore = hx::CreateSemaphore(0, 1);
}

bool CAppKernelObject::CreateEvents(Events group)
{
    const std::initializer_list<hx::EventHandle*> session = {&h_StartToGetJpegImageEvent,
                                                             &h_EndofGetJpegImageEvent,
                                                             &h_ResetGetJPEGImageEvent,
                                                             &h_FeedBackForResetEvent,
                                                             &h_NotifyGetJPEGImageThreadResetEvent,
                                                             &h_FeedBackForNotifyResetEvent,
                                                             &h_TimerEvent,
                                                             &h_LifeTimeEndEvent,
                                                             &h_StopAlarmRecordEvent,
                                                             &h_StartTelephoneFunEvent,
                                                             &h_EndofTelephoneFunEvent};
    const std::initializer_list<hx::EventHandle*> showThread = {
        &h_StartToShowImageEvent, &h_EndofShowImageEvent, &h_FinishShowImageJobEvent};
    // 11 session events or 3 show-thread events. Events made before a failure stay assigned.
    for (hx::EventHandle* e : group == Events::Session ? session : showThread) {
        *e = hx::CreateAutoEvent();
        if (!*e) return false;
    }
    return true;
}

bool CAppKernelObject::CreateMailboxSemaphores()
{
    h_MessageTriggerSemaphore = hx::CreateSemaphore(0, 1);
    // The feedback semaphore starts at 1, so the first sender may fill the mailbox at once. The
    // trigger starts at 0, so the message thread waits for a message.
    h_FeedBackMessageTriggerSemaphore = hx::CreateSemaphore(1, 1);
    return h_MessageTriggerSemaphore && h_FeedBackMessageTriggerSemaphore;
}

void CAppKernelObject::EndAlarmRecording()
{
    {
        std::lock_guard lock(CRecordFileWriterBase::Lock());
        delete lp_AlarmRecordFile;
        lp_AlarmRecordFile = nullptr;
        // With the writer, so the alarm record thread never sees one without the other.
        b_AlarmRecordState = 0;
        f_AlarmRecording = 0;
    }
    // Outside the writers' lock; it takes m_csAlarmSound on its own, so this function never holds
    // the two locks together.
    StopAlarmSound();
}

bool CAppKernelObject::RequestAlarmRecordStop()
{
    // The alarm record thread takes its step under this lock: it sees the
    // state and the flag change together.
    std::lock_guard lock(CRecordFileWriterBase::Lock());
    // State 5 closes the writer at once. Any state but 3 becomes 4, including 0 with no recording.
    const bool failed = b_AlarmRecordState == 5;
    if (failed) {
        delete lp_AlarmRecordFile;
        lp_AlarmRecordFile = nullptr;
        b_AlarmRecordState = 0;
    } else if (b_AlarmRecordState != 3) {
        b_AlarmRecordState = 4;
    }
    f_AlarmRecording = 0;
    return failed;
}

int CreateKernelObject()
{
    auto* k = new CAppKernelObject;
    // The global names the new kernel before the control file is read. An earlier kernel it named
    // is not freed here.
    g_lpAppKernelObject = k;
    // Initial values the tables give (the member initialisers hold them too).
    k->dw_LifeTime = 0xFFFFFFFFu;
    k->b_DeviceType = DeviceType::VideoServer;
    k->b_VideoStandard = 1;
    k->b_HotPointMode = 1;
    k->w_MarkerX = 50;
    k->w_MarkerY = 50;
    k->f_LoginAnimation = 1;
    k->b_PreAlarmFrameCount = 2;
    k->b_TurboStep = 5;
    k->b_PtzNumber[0] = k->b_PtzNumber[1] = 1;
    k->m_strVersion = "1.1.5.5";

    k->h_FinishLoginEvent = hx::CreateAutoEvent();

    // Cleared before loading. BindCtrlFileDevices runs whether or not the file was read, and
    // LoadCtrlFile's result is returned.
    k->dw_CtrlFileDeviceCount = 0;
    int loaded = LoadCtrlFile();
    BindCtrlFileDevices();
    return loaded;
}
