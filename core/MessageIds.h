/*
 * Each constant is only a number: its text comes from the string table, and numbers without a name
 * here are left out of the sequence.
 */
#pragma once
// Message numbers of the string table (resources/strings/en.txt), one name each,
// for hx::ShowMessage. Numbers whose text is the generic "Operation is failed"
// get a name here by what failed when a place first shows them.
#include <cstdint>

namespace Msg
{
inline constexpr uint32_t AccountMemoryLow = 4001;
inline constexpr uint32_t AddAccountFailed = 4002;
inline constexpr uint32_t CopyFailed = 4003;
inline constexpr uint32_t ApplySettingFailed = 4004;
inline constexpr uint32_t ApplySettingDone = 4005;
inline constexpr uint32_t BindFailed = 4006;
inline constexpr uint32_t ServerNotDetected = 4008;
inline constexpr uint32_t ChangeChannelFailed = 4010;
inline constexpr uint32_t ChangeQualityFailed = 4011;
inline constexpr uint32_t ChangeSystemConfigFailed = 4012;
inline constexpr uint32_t ConnectError = 4014;
inline constexpr uint32_t CreateRecordFileFailed = 4018;
inline constexpr uint32_t SnapshotFailed = 4019;
inline constexpr uint32_t DataZeroSize = 4021;
inline constexpr uint32_t EditAccountFailed = 4022;
inline constexpr uint32_t SetVideoQualityFailed = 4026;
// FirmwareFile::Load returns this when CheckFirmwareHeader gives -1, when no byte follows the
// header, and when the file or its body is larger than the chunk numbering allows.
inline constexpr uint32_t FirmwareFormatWrong = 4028;
inline constexpr uint32_t GetConfigError = 4029;
inline constexpr uint32_t GetDeviceSettingFailed = 4030;
inline constexpr uint32_t GetIndexItemFailed = 4031;
inline constexpr uint32_t GetUserDatabaseError = 4032;
inline constexpr uint32_t CannotConnectDevice = 4034;
inline constexpr uint32_t CannotGetItemData = 4035;
inline constexpr uint32_t CannotModifyNetwork = 4036;
inline constexpr uint32_t LoginCommandFailed = 4039;
inline constexpr uint32_t LoginError = 4040;
inline constexpr uint32_t MaxEmailAccounts = 4041;
inline constexpr uint32_t MaxUserEmpty = 4042;
inline constexpr uint32_t MaxUserRange = 4043;
inline constexpr uint32_t SelectItemFromList = 4044;
inline constexpr uint32_t NothingToDelete = 4045;
inline constexpr uint32_t NothingToEdit = 4046;
// Load returns this when hx::OpenRegularFile gives no descriptor.
inline constexpr uint32_t OpenFirmwareFailed = 4047;
inline constexpr uint32_t OverwriteFlashNow = 4048;
inline constexpr uint32_t PasswordWrong = 4049;
inline constexpr uint32_t SelectAnItem = 4050;
inline constexpr uint32_t InputServerCommand = 4051;
inline constexpr uint32_t SelectASetting = 4052;
inline constexpr uint32_t PortOutOfRange = 4053;
inline constexpr uint32_t PortWrong = 4054;
inline constexpr uint32_t PortEmpty = 4055;
inline constexpr uint32_t DesktopPathError = 4056;
// Load returns this when sizing the buffer throws bad_alloc, and when a read fails or ends before
// the file's size.
inline constexpr uint32_t ReadFirmwareFailed = 4057;
inline constexpr uint32_t RebootFailed = 4058;
inline constexpr uint32_t ReceiveDataError = 4059;
inline constexpr uint32_t ResetDefaultFailed = 4061;
inline constexpr uint32_t ResetDefaultDone = 4062;
inline constexpr uint32_t SendCommandTimeout = 4064;
inline constexpr uint32_t SendCommandFailed = 4065;
inline constexpr uint32_t ChangeResolutionFailed = 4066;
inline constexpr uint32_t NetworkSettingUnchanged = 4067;
inline constexpr uint32_t DiskFull = 4068;
inline constexpr uint32_t CannotDeleteOwnAccount = 4069;
inline constexpr uint32_t TooManyUsers = 4070;
inline constexpr uint32_t UpgradeFirmwareError = 4077;
// Load returns this when CheckFirmwareHeader gives -2, that is when the file's four version
// characters do not compare above the device's digits.
inline constexpr uint32_t FirmwareVersionNotNewer = 4078;
inline constexpr uint32_t NameAndAddressEmpty = 4079;
inline constexpr uint32_t UserNameWrong = 4080;
inline constexpr uint32_t UserOrPasswordWrong = 4081;
inline constexpr uint32_t VersionError = 4082;
inline constexpr uint32_t CommandNotSupported = 4084;
inline constexpr uint32_t ConnectFirst = 4085;
inline constexpr uint32_t SelectAccountToDelete = 4086;
inline constexpr uint32_t SelectAccountToEdit = 4087;
inline constexpr uint32_t SelectMailToDelete = 4088;
inline constexpr uint32_t SelectMailToEdit = 4089;
inline constexpr uint32_t TypePortNumber = 4090;
inline constexpr uint32_t NoDeviceProtocol = 4093;
inline constexpr uint32_t OpenControlFileFailed = 4094;
inline constexpr uint32_t PtzNumberInvalid = 4095;
inline constexpr uint32_t LoadAlarmAudioFailed = 4096;
inline constexpr uint32_t PtzWhileTriggerOn = 4097;
inline constexpr uint32_t PlayerStartFailed = 4098;
inline constexpr uint32_t CreateCommunicationFailed = 4099;
inline constexpr uint32_t CannotCallYourself = 4100;
inline constexpr uint32_t IPRecordNotPlainFile = 4101;
inline constexpr uint32_t ConfirmFirmwareUpgrade = 4102;
inline constexpr uint32_t TypeServerIP = 4103;
inline constexpr uint32_t TypeNetMask = 4104;
inline constexpr uint32_t TypeGateway = 4105;
inline constexpr uint32_t TypeDns = 4106;
inline constexpr uint32_t ServerIPZero = 4107;
inline constexpr uint32_t NetMaskZero = 4108;
} // namespace Msg
