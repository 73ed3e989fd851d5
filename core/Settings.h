#pragma once
// "Setting.ini": the program's settings in one section of a profile file in
// the program folder, created at first run, read at start-up and written back
// when the main window is destroyed.
#include <string>

extern const char* const g_szSettingSection; // "KTR409q"
extern const char* const g_szSettingFile;    // "Setting.ini"

// Key names, in the order of the file.
extern const char* const g_szKeyBrightness;
extern const char* const g_szKeyContrast;
extern const char* const g_szKeySaturation;
extern const char* const g_szKeyImageResolution;
extern const char* const g_szKeyUsername;
extern const char* const g_szKeyServerIP;
extern const char* const g_szKeyServerName;
extern const char* const g_szKeyServerPort;
extern const char* const g_szKeySubPortNumber;
extern const char* const g_szKeyImageWidth;
extern const char* const g_szKeyImageHeight;
extern const char* const g_szKeyZoomRatio;
extern const char* const g_szKeyFrameRate;
extern const char* const g_szKeyTargetBitRate;
extern const char* const g_szKeyPeakBitRate;
extern const char* const g_szKeyControlBitRateType;
extern const char* const g_szKeyResolutionType;
extern const char* const g_szKeyImageQuality;
extern const char* const g_szKeySelectedChannel;
extern const char* const g_szKeyChannel1Device;
extern const char* const g_szKeyChannel2Device;
extern const char* const g_szKeyLastConnectionMAC1;
extern const char* const g_szKeyLastConnectionMAC2;
extern const char* const g_szKeyAlarmTriggerRecord;
extern const char* const g_szKeyServerAlarmTriggerRecord;
extern const char* const g_szKeyAlarmEnableButton;
extern const char* const g_szKeyAlarmTriggerQuality;
extern const char* const g_szKeyAlarmTriggerResolution;
extern const char* const g_szKeyTriggerWavPath;
extern const char* const g_szKeyTriggerWavPathLow;
extern const char* const g_szKeyTriggerCloseHour;
extern const char* const g_szKeyTriggerCloseMinute;
extern const char* const g_szKeyTriggerCloseDate;
extern const char* const g_szKeyRecordPath;
extern const char* const g_szKeySnapshotPath;
extern const char* const g_szKeyUpgradePath;
extern const char* const g_szKeyAlarmAudioPath;

// Makes sure "Setting.ini" exists in the program folder; a missing file is
// created from the application profile and the defaults. An existing file is
// never changed. FALSE only when a missing file cannot be created.
int InitSettingFile();
// Reads every key into the program's variables (start-up), with the desktop
// folder read between the numeric and the path keys, then the path rules.
void ReadSettingFile();
// Writes keys 1 to 36 back from the variables (the main window's destruction).
void WriteSettingFile();
// Reads the desktop folder into g_strDesktopPath; message 4056 when it cannot.
void ReadDesktopPath();

// A record or snapshot folder as the program keeps it and writes it back: the
// text as given, but an empty one becomes the desktop folder, else the program
// folder, never the root. Paths are built with a separator of their own.
std::string NormalisedFolder(const std::string& folder);
// The only setters of the kernel's m_strRecordPath and m_strSnapshotPath
// (settings read, folder choosers); both store NormalisedFolder(folder).
void SetRecordPath(const std::string& folder);
void SetSnapshotPath(const std::string& folder);
